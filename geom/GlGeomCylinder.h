// GlGeomCylinder: a closed cylinder of radius 1 around the y axis, from y = -1 to
// y = +1; the figure's bars are it, stretched.
//
// The side is sliceCount columns by stackCount bands; each end is a flat disc of
// capRingCount rings around a centre vertex. The caps do not share the side's rim
// vertices: a shared vertex could carry only one normal, and the rim would shade round
// instead of sharp. Storage, with r = capRingCount, t = stackCount and B = the
// sliceCount * r + 1 vertices of one cap:
//   bottom cap  0 is the centre, r * i + k the vertex of column i on ring k (1..r, r at the rim)
//   top cap     the bottom cap's numbers plus B, so every top vertex is B after the one below it
//   side        2 * B + (t + 1) * i + j, level j from 0 (y = -1) to t
// Column 0 faces -z and the columns turn counter-clockwise seen from +y. With texture
// coordinates only the side gets a seam column (a copy of column 0 at s = 1); the caps'
// coordinates are planar and need none. Faces wind counter-clockwise seen from outside.
//
// Remesh only records the counts and marks the buffers out of date, without a GL call,
// so the key handler may call it at any time; the next Draw refills them once.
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

    // Sets the counts: slices clamped to 3..255, stacks and rings to 1..255. The
    // arguments are compared with the stored counts before clamping, so only a call that
    // repeats the stored counts exactly leaves the buffers up to date.
    void Remesh(int slices, int stacks, int rings);

    // Rebuilds the buffers if out of date, then draws the cylinder with the current
    // program. InitializeAttribLocations must have been called.
    void Draw();

    // Whether the next Draw rebuilds the buffers.
    bool IsOutOfDate() const { return !BuffersReady(); }

    int GetSliceCount() const { return sliceCount; }
    int GetStackCount() const { return stackCount; }
    int GetCapRingCount() const { return capRingCount; }

private:
    int sliceCount;
    int stackCount;
    int capRingCount;
};

#endif
