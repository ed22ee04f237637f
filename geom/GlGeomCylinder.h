// GlGeomCylinder: the closed cylinder of radius 1 around the y axis, from y = -1 to
// y = +1, with a flat cap at each end.
//
// The side is a grid of sliceCount columns and stackCount bands; each cap is a disc of
// capRingCount concentric rings around a centre vertex. Caps and side have their own
// vertices (cap normals are (0, -1, 0) and (0, 1, 0), side normals are horizontal), so
// the rim stays sharp. With B = sliceCount * capRingCount + 1 vertices per cap:
//   0                        bottom centre
//   r*i + k                  bottom cap, column i, ring k = 1..r (r = the rim)
//   B                        top centre
//   B + r*i + k              top cap, column i, ring k
//   2*B + (t + 1)*i + j      side, column i, level j = 0..t (0 at y = -1)
// Column 0 points toward -z and the columns advance counter-clockwise seen from +y. With
// texture coordinates the side has a seam column s that repeats column 0; the caps never
// do. Triangles are counter-clockwise seen from outside.
//
// The cylinder rebuilds its buffers in Draw while buffersReady is false; Remesh clears
// it, InitializeAttribLocations sets it once the buffers are filled.
#ifndef GL_GEOM_CYLINDER_H
#define GL_GEOM_CYLINDER_H

#include "GlGeomBase.h"

class GlGeomCylinder final : public GlGeomBase {
public:
    // Stores the counts unchanged.
    GlGeomCylinder(int slices, int stacks, int rings);

    int GetNumElements() const override;
    int GetVertexCountTextured() const override;
    int GetVertexCountUntextured() const override;
    void WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset, int vertNormalOffset,
        int vertTexCoordOffset, unsigned int stride) const override;
    void InitializeAttribLocations(int posLoc, int normalLoc, int texCoordLoc) override;

    // Sets the counts: slices clamped to 3..255, stacks and rings to 1..255. Arguments
    // equal to the stored counts change nothing; any other call marks the buffers out of
    // date. Makes no GL call.
    void Remesh(int slices, int stacks, int rings);

    // Rebuilds the buffers if out of date, then draws the cylinder with the current
    // program. InitializeAttribLocations must have been called.
    void Draw();

    // Whether the next Draw rebuilds the buffers.
    bool IsOutOfDate() const { return !buffersReady; }

    int GetSliceCount() const { return sliceCount; }
    int GetStackCount() const { return stackCount; }
    int GetCapRingCount() const { return capRingCount; }

private:
    int sliceCount;
    int stackCount;
    int capRingCount;
    bool buffersReady = false;
};

#endif
