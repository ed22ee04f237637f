// Placeholder until the primitive lands.
#ifndef GL_GEOM_Torus_H
#define GL_GEOM_Torus_H
#endif
