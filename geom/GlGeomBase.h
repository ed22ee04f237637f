// Placeholder until the primitive lands.
#ifndef GL_GEOM_Base_H
#define GL_GEOM_Base_H
#endif
