// Placeholder until the primitive lands.
#ifndef GL_GEOM_Cylinder_H
#define GL_GEOM_Cylinder_H
#endif
