// Placeholder until the primitive lands.
#ifndef GL_GEOM_Sphere_H
#define GL_GEOM_Sphere_H
#endif
