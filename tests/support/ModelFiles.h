// Writers of triangle meshes as PLY and STL files in each of their encodings, for the
// tests and benchmarks of the model readers. PLY files hold float positions, float
// normals when there are any, and faces of a uchar count and uint indices; STL
// files hold each triangle as a facet whose normal is its unit face normal (zero for
// a degenerate one). Text is written with nine significant digits, so that every
// float reads back as itself.
#ifndef MODEL_FILES_H
#define MODEL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

enum class ModelFileFormat { PlyAscii, PlyLittleEndian, PlyBigEndian, StlAscii, StlBinary };

// The format's usual extension with its encoding, e.g. "_ascii.ply".
std::string ModelFileSuffix(ModelFileFormat format);

// False, with a reason in *error, when the file cannot be written.
bool WriteModelFile(const std::string& path, ModelFileFormat format, const std::vector<float>& positions,
    const std::vector<float>& normals, const std::vector<std::uint32_t>& indices, std::string* error);

// The large models of the benchmarks of reading and inspecting files (and of the test
// that the direct readers and assimp count them alike): spheres of MakeSphere(slices,
// stacks), 2 * slices * (stacks - 1) triangles, in the format their name says.
struct LargeModelFile {
    const char* name; // e.g. "ply_binary_1M"
    ModelFileFormat format;
    int slices, stacks;
};
const std::vector<LargeModelFile>& LargeModelFiles();

#endif
