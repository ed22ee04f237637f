// Uses the installed Vellora libraries without a GL context: loads a shader file with
// the shader manager, writes a sphere mesh into its own memory and turns one of its
// points with a product of matrices. Prints every failed check; exits 0 when all hold, 1 otherwise.
//
//   package_consumer SHADER_FILE    the file must hold the viewer's four blocks
#include "GlGeomSphere.h"
#include "GlShaderMgr.h"
#include "LinearR4.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool holds, const std::string& what)
{
    if (!holds) {
        std::fprintf(stderr, "package_consumer: check failed: %s\n", what.c_str());
        failures++;
    }
}

bool Near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

void CheckShaderFile(const char* fileName)
{
    Check(GlShaderMgr::LoadShaderSource(fileName), std::string("loading ") + fileName);
    const struct {
        const char* name;
        const char* typeWord;
    } blocks[] = {{"vertexShader_PosColorOnly2", "vertexshader"}, {"fragmentShader_simple", "fragmentshader"},
        {"vertexShader_PosColorNormalInfo", "vertexshader"}, {"geomShaderNormals", "geometryshader"}};
    const std::vector<ShdrInfo>& list = GlShaderMgr::GetShdrInfoList();
    for (const auto& block : blocks) {
        const std::size_t position = GlShaderMgr::FindShdrInfo(block.name);
        if (position == list.size()) {
            Check(false, std::string("block ") + block.name + " registered");
            continue;
        }
        const ShdrInfo& info = list[position];
        Check(GlShaderMgr::shaderTypeNames[static_cast<std::size_t>(info.shaderType)] == block.typeWord,
            std::string("block ") + block.name + " is a " + block.typeWord);
        Check(info.sourceCode.rfind("#version", 0) == 0, std::string("block ") + block.name + " starts with #version");
        Check(info.shaderId == 0, std::string("block ") + block.name + " not compiled yet");
    }
}

void CheckSphere()
{
    const int slices = 6;
    const int stacks = 4;
    const GlGeomSphere sphere(slices, stacks);
    const int vertexCount = sphere.GetVertexCountUntextured();
    const int elementCount = sphere.GetNumElements();
    // Two poles and stacks - 1 levels per column; two triangles per cell, one at a pole.
    Check(vertexCount == 2 + slices * (stacks - 1), "sphere vertex count");
    Check(elementCount == 3 * 2 * slices * (stacks - 1), "sphere index count");
    if (vertexCount <= 0 || elementCount <= 0) {
        return;
    }

    const unsigned int stride = 6;
    std::vector<float> vertices(static_cast<std::size_t>(vertexCount) * stride, NAN);
    std::vector<unsigned int> indices(static_cast<std::size_t>(elementCount), ~0u);
    sphere.WriteMeshData(vertices.data(), indices.data(), 0, 3, -1, stride);

    for (int v = 0; v < vertexCount; v++) {
        const float* p = &vertices[static_cast<std::size_t>(v) * stride];
        const double length = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        Check(Near(length, 1.0), "vertex " + std::to_string(v) + " on the unit sphere");
        Check(p[3] == p[0] && p[4] == p[1] && p[5] == p[2], "vertex " + std::to_string(v) + " normal equals position");
    }
    Check(vertices[1] == -1.0f, "vertex 0 is the south pole");
    Check(vertices[stride + 1] == 1.0f, "vertex 1 is the north pole");
    for (unsigned int index : indices) {
        Check(index < static_cast<unsigned int>(vertexCount), "index " + std::to_string(index) + " within the mesh");
    }

    // Two quarter turns about +z, composed by the library's product, carry the north
    // pole to the south pole.
    MatrixR4 quarterTurn;
    quarterTurn.SetIdentity();
    quarterTurn.RotateOnRight(std::acos(-1.0) / 2.0, 0.0, 0.0, 1.0);
    MatrixR4 halfTurn = quarterTurn;
    halfTurn.MultiplyOnRight(quarterTurn);
    const double pole[3] = {vertices[stride], vertices[stride + 1], vertices[stride + 2]};
    double turned[3];
    for (int row = 0; row < 3; row++) {
        turned[row] = halfTurn.At(row, 0) * pole[0] + halfTurn.At(row, 1) * pole[1] + halfTurn.At(row, 2) * pole[2];
    }
    Check(Near(turned[0], 0.0) && Near(turned[1], -1.0) && Near(turned[2], 0.0),
        "the north pole turned by half a turn lies at the south pole");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: package_consumer SHADER_FILE\n");
        return 2;
    }
    CheckShaderFile(argv[1]);
    CheckSphere();
    if (failures == 0) {
        std::printf("package_consumer: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
