// GlGeomTorus: a ring-shaped tube, the figure's ring. Its centre circle has radius 1 and
// lies in the plane y = 0 around the y axis; the tube around that circle has radius
// tubeRadius.
//
// The mesh is a grid of ringCount steps around the centre circle by sideCount steps
// around the tube, stored ring after ring: vertex (ring i, tube step j) is number
// i * rowLength + j, where rowLength is sideCount, or sideCount + 1 with texture
// coordinates. Texture coordinates need a seam in both directions, so they add one
// more step around the tube and one more ring, copies of step 0 and ring 0 that carry
// the coordinate 1.0. Ring 0 faces -z and the rings turn counter-clockwise seen from
// +y, like the sphere's columns. Tube step 0 is on the inner equator, facing the axis;
// the steps go down around the tube first. Normals are unit length; faces wind
// counter-clockwise seen from outside the tube.
//
// Remesh only records the values and marks the buffers out of date, without a GL call;
// the next Draw refills them once.
#ifndef GL_GEOM_TORUS_H
#define GL_GEOM_TORUS_H

#include "GlGeomBase.h"

class GlGeomTorus final : public GlGeomBase {
public:
    // Stores the counts and the tube radius unchanged.
    GlGeomTorus(int sides, int rings, float tubeRadius);

    int GetNumElements() const override;
    int GetVertexCountTextured() const override;
    int GetVertexCountUntextured() const override;
    void WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset, int vertNormalOffset,
        int vertTexCoordOffset, unsigned int stride) const override;

    // Sets the counts, each clamped to 3..255, and the tube radius (not limited). A call
    // that repeats the stored values exactly leaves the buffers up to date.
    void Remesh(int sides, int rings, float tubeRadius);

    // Rebuilds the buffers if out of date, then draws the torus with the current program.
    // InitializeAttribLocations must have been called.
    void Draw();

    // Whether the next Draw rebuilds the buffers.
    bool IsOutOfDate() const { return !BuffersReady(); }

    int GetSideCount() const { return sideCount; }
    int GetRingCount() const { return ringCount; }
    float GetTubeRadius() const { return tubeRadius; }

private:
    int sideCount;
    int ringCount;
    float tubeRadius;
};

#endif
