// GlGeomSphere: the unit sphere (radius 1, centre at the origin, poles on the y axis) as
// a latitude-longitude grid of sliceCount columns and stackCount latitude bands, with one
// shared vertex at each pole.
//
// Vertex numbering: 0 is the south pole (y = -1), 1 the north pole, then the columns one
// after another, each with its stackCount - 1 inner levels from south to north. Column 0
// points toward -z and the columns advance counter-clockwise seen from +y. With texture
// coordinates an extra seam column repeats column 0's positions with s-coordinate 1.
// Normals equal the positions. Triangles are counter-clockwise seen from outside.
//
// The sphere rebuilds its buffers in Draw whenever its counts differ from those of the
// last rebuild that Draw made, so the first Draw always rebuilds.
#ifndef GL_GEOM_SPHERE_H
#define GL_GEOM_SPHERE_H

#include "GlGeomBase.h"

class GlGeomSphere final : public GlGeomBase {
public:
    // Stores the counts unchanged.
    GlGeomSphere(int slices, int stacks);

    int GetNumElements() const override;
    int GetVertexCountTextured() const override;
    int GetVertexCountUntextured() const override;
    void WriteMeshData(float* VBOdataBuffer, unsigned int* EBOdataBuffer, int vertPosOffset, int vertNormalOffset,
        int vertTexCoordOffset, unsigned int stride) const override;

    // Sets the counts, each clamped to 3..255; arguments equal to the stored counts change
    // nothing. Makes no GL call.
    void Remesh(int slices, int stacks);

    // Rebuilds the buffers if out of date, then draws the sphere with the current program.
    // InitializeAttribLocations must have been called.
    void Draw();

    // Whether the next Draw rebuilds the buffers.
    bool IsOutOfDate() const;

    int GetSliceCount() const { return sliceCount; }
    int GetStackCount() const { return stackCount; }

    // The vertex number of column i (0..sliceCount) and level j (0..stackCount).
    int VertexIndex(int i, int j, bool textured) const;

private:
    int sliceCount;
    int stackCount;
    int builtSliceCount = 0;
    int builtStackCount = 0;
};

#endif
