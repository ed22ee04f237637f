// GlGeomTorus: a tube of radius tubeRadius swept around a centre circle of radius 1 in
// the plane y = 0, centred at the origin; the torus's axis is the y axis.
//
// The mesh is a grid of ringCount rings around the centre circle and sideCount tube
// positions around the tube. Vertex (ring i, tube position j) is number i * n' + j, with
// n' = sideCount without texture coordinates and sideCount + 1 with them; with texture
// coordinates ring ringCount and tube position sideCount are seam copies of ring 0 and
// tube position 0 (texture coordinates 1.0 there).
// Ring 0 lies toward -z and the rings advance counter-clockwise seen from +y. Tube
// position 0 is the inner equator (normal toward the axis); the tube positions then move
// downward, reaching the bottom of the tube (y = -tubeRadius) a quarter turn later.
// Normals are unit length. Triangles are counter-clockwise seen from outside the tube.
//
// The torus rebuilds its buffers in Draw while buffersReady is false; Remesh clears it,
// InitializeAttribLocations sets it once the buffers are filled.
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
    void InitializeAttribLocations(int posLoc, int normalLoc, int texCoordLoc) override;

    // Sets the counts, each clamped to 3..255, and the tube radius (not limited).
    // Arguments equal to the stored values change nothing; any other call marks the
    // buffers out of date. Makes no GL call.
    void Remesh(int sides, int rings, float tubeRadius);

    // Rebuilds the buffers if out of date, then draws the torus with the current program.
    // InitializeAttribLocations must have been called.
    void Draw();

    // Whether the next Draw rebuilds the buffers.
    bool IsOutOfDate() const { return !buffersReady; }

    int GetSideCount() const { return sideCount; }
    int GetRingCount() const { return ringCount; }
    float GetTubeRadius() const { return tubeRadius; }

private:
    int sideCount;
    int ringCount;
    float tubeRadius;
    bool buffersReady = false;
};

#endif
