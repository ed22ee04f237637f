// The two meshes the application generates itself, at a resolution n of 3 to 80:
//
// - the floor: a flat 10 x 10 grid in the plane y = 0, centred on the origin, of n x n
//   cells. Vertex (row i, column j) is number i(n+1) + j at x = -5 + 10j/n,
//   z = -5 + 10i/n; 3 floats per vertex (position only).
// - the surface: a dome of revolution about the y axis, n spokes of n points each
//   around the centre vertex 0; the vertex of spoke i, step j (1..n) is number
//   1 + i*n + (j - 1); 6 floats per vertex (position, then the unit normal, which
//   points to the upper, outer side).
//
// Both are indexed triangle strips with 32-bit indices, n strips one after another:
// floor strip i pairs row i with row i+1 (2(n+1) indices), surface strip i runs from
// the centre between spoke i and the next spoke (2n+1 indices). The first triangle
// of every strip is counter-clockwise seen from above.
//
// Generate* fill memory the caller sized with the counts below; they need no GL
// context. Build* generate at meshResolution into temporary arrays and replace the
// data stores of the scene's existing buffers (the floor's or the surface's vertex
// array object stays bound); they need the current context.
#ifndef SCENE_MESHES_H
#define SCENE_MESHES_H

constexpr int floorFloatsPerVertex = 3;
constexpr int surfaceFloatsPerVertex = 6;

int FloorVertexCount(int n);
int FloorIndexCount(int n);
int SurfaceVertexCount(int n);
int SurfaceIndexCount(int n);

void GenerateFloorMesh(int n, float* vertices, unsigned int* indices);
void GenerateSurfaceMesh(int n, float* vertices, unsigned int* indices);

// The surface's normals are formed two at a time where the build has SSE2 (every
// x86-64 build), else one at a time. Both widths give the same bits;
// GenerateSurfaceMesh takes the widest the build supports.
int WidestSurfaceNormalBatch();
// GenerateSurfaceMesh with the given width: 1, or the widest supported.
void GenerateSurfaceMeshInBatches(int n, int batch, float* vertices, unsigned int* indices);

void BuildFloorMesh();
void BuildSurfaceMesh();

#endif
