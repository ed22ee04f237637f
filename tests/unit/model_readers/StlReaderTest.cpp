/*
 * Checks the direct STL reader on binary and ASCII files built in memory, and the choice of a
 * reader from a path's extension. Binary files come from BinaryStl, ASCII ones are joined from
 * kTriangle and loose text, and both go through ReadStl, which gives status, model and reason
 * together. The tests keep apart files that are read, files that are Failed because they are cut
 * short or hold no usable solid, and ASCII shapes left to assimp as NotHandled.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DirectRead.h"
#include "ReadOutcome.h"

namespace {

using Read = ReadOutcome;

Read ReadStl(const std::string& bytes)
{
    return ReadWith(ReadStlBytes, bytes);
}

// Writes the floats in the host's byte order. Binary STL is little-endian, so the host has to be
// as well.
void AppendFloats(std::string* out, std::initializer_list<float> values)
{
    for (float value : values) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);
        out->append(bytes, 4);
    }
}

// A binary STL file of the given facets, each a normal and three corners; the header's
// first bytes are given, the rest of its 80 are spaces.
std::string BinaryStl(const std::string& headerStart, const std::vector<std::vector<float>>& facets)
{
    std::string file = headerStart;
    // Pads a short header and would cut a long one, so the facet count lies at bytes 80 to 83
    // whatever the header says.
    file.resize(80, ' ');
    const std::uint32_t count = static_cast<std::uint32_t>(facets.size());
    file.append(reinterpret_cast<const char*>(&count), 4);
    for (const std::vector<float>& facet : facets) {
        for (float value : facet)
            AppendFloats(&file, {value});
        // The length is given because the second byte is zero, where a plain C string would end.
        // These two bytes close a facet's record: 12 floats and 2 bytes make 50, so two facets
        // give a file of 84 + 100 = 184 bytes.
        file.append("\x07\x00", 2);
    }
    return file;
}

const std::vector<std::vector<float>> kTwoFacets = {
    {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
};

TEST(StlReader, ReadsBinaryFacetsWithTheirNormalOnEachCorner)
{
    // A header that starts with "solid" does not make a file of the binary size ASCII.
    for (const char* header : {"binary", "solid but binary"}) {
        SCOPED_TRACE(header);
        const Read read = ReadStl(BinaryStl(header, kTwoFacets));
        ASSERT_EQ(DirectReadStatus::Read, read.status) << read.reason;
        ASSERT_EQ(1u, read.model.meshes.size());
        const LoadedMesh& mesh = read.model.meshes[0];
        EXPECT_EQ("", mesh.name);
        // Corners are not merged: (1, 0, 0) and (0, 1, 0) occur in both facets and stay separate
        // vertices, which makes the indices simply 0 to 5.
        EXPECT_EQ((std::vector<float> {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}), mesh.positions);
        // The second facet's normal is zero in the file and stays zero; it is not worked out from
        // the corners.
        EXPECT_EQ((std::vector<float> {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), mesh.normals);
        EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 3, 4, 5}), mesh.indices);
    }
}

TEST(StlReader, FailsOnBinaryFilesWhoseSizeDoesNotMatchTheirCount)
{
    const std::string whole = BinaryStl("binary", kTwoFacets);
    // Header and count take 84 bytes: 83 cuts into the count, and 84 leaves a count of two with no
    // facets behind it. The last two sizes are one byte short and seven bytes too long, the added
    // bytes being zeros.
    for (std::size_t size : {std::size_t {0}, std::size_t {83}, std::size_t {84}, whole.size() - 1, whole.size() + 7}) {
        SCOPED_TRACE(size);
        std::string file = whole;
        file.resize(size, '\0');
        const Read read = ReadStl(file);
        EXPECT_EQ(DirectReadStatus::Failed, read.status);
        EXPECT_FALSE(read.reason.empty());
        EXPECT_TRUE(read.model.meshes.empty());
    }
    // A count that claims 2^32 - 1 facets in a small file.
    std::string lying = whole;
    // Four bytes of 0xff read as 4294967295 in either byte order. At 50 bytes a facet the size no
    // longer fits in 32 bits.
    std::memset(&lying[80], 0xff, 4);
    const Read read = ReadStl(lying);
    EXPECT_EQ(DirectReadStatus::Failed, read.status);
    EXPECT_NE(std::string::npos, read.reason.find("4294967295 facets")) << read.reason;
}

const char* const kTriangle = "  facet normal 0 0 1\n    outer loop\n      vertex 1 1 0\n      vertex -1 1 0\n"
                              "      vertex 0 -1 0\n    endloop\n  endfacet\n";

TEST(StlReader, ReadsEachAsciiSolidAsAMeshNamedByItsFirstWord)
{
    // The second solid has no facets but keeps its place as a mesh without vertices, so the third
    // is still meshes[2]. The first holds kTriangle twice and so has six vertices.
    const std::string file = std::string("  solid first part\n") + kTriangle + kTriangle + "endsolid first\r\n"
        + "solid\tsecond\nendsolid\nsolid third\n" + kTriangle + "endsolid third\n";
    const Read read = ReadStl(file);
    ASSERT_EQ(DirectReadStatus::Read, read.status) << read.reason;
    ASSERT_EQ(3u, read.model.meshes.size());
    EXPECT_EQ("first", read.model.meshes[0].name);
    EXPECT_EQ("second", read.model.meshes[1].name);
    EXPECT_EQ("third", read.model.meshes[2].name);
    EXPECT_EQ(6u, read.model.meshes[0].VertexCount());
    EXPECT_EQ(0u, read.model.meshes[1].VertexCount());
    EXPECT_FALSE(read.model.meshes[1].HasNormals());
    const LoadedMesh& third = read.model.meshes[2];
    EXPECT_EQ((std::vector<float> {1, 1, 0, -1, 1, 0, 0, -1, 0}), third.positions);
    EXPECT_EQ((std::vector<float> {0, 0, 1, 0, 0, 1, 0, 0, 1}), third.normals);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2}), third.indices);
}

TEST(StlReader, ReadsAsciiNumbersAsStrtofDoes)
{
    const char* const numbers[] = {
        "+1.5", "-2.5e-3", "1E+2", "0.333333333333333333333", "1e-45", "3.4028236e38", "1e39", "-0", "16777217", ".5"};
    std::string file = "solid numbers\n";
    // Each facet uses three numbers, in order for its normal and in reverse for its three corners,
    // so each of them is read after both words.
    for (std::size_t i = 0; i + 2 < std::size(numbers); i += 3) {
        file += std::string("facet normal ") + numbers[i] + " " + numbers[i + 1] + " " + numbers[i + 2]
            + "\nouter loop\n";
        for (int v = 0; v < 3; ++v)
            file += std::string("vertex ") + numbers[i + 2] + " " + numbers[i + 1] + " " + numbers[i] + "\n";
        file += "endloop\nendfacet\n";
    }
    const Read read = ReadStl(file);
    ASSERT_EQ(DirectReadStatus::Read, read.status) << read.reason;
    const LoadedMesh& mesh = read.model.meshes.at(0);
    for (std::size_t f = 0; f < 3; ++f) {
        for (int c = 0; c < 3; ++c) {
            // A facet fills nine floats of each array, and the index 2 - c undoes the reversed
            // order: for f = 1 and c = 0, numbers[5] is expected at positions[9]. 1e39 is too
            // large for a float and becomes infinity, and 16777217 rounds to 16777216.
            EXPECT_EQ(std::strtof(numbers[3 * f + c], nullptr), mesh.normals[9 * f + c]) << numbers[3 * f + c];
            EXPECT_EQ(std::strtof(numbers[3 * f + 2 - c], nullptr), mesh.positions[9 * f + c]);
        }
    }
}

TEST(StlReader, TellsAsciiFilesCutShortFromShapesItLeavesToAssimp)
{
    const std::string start = std::string("solid part\n") + kTriangle;
    // assimp takes a solid without its "endsolid" at the file's end.
    const Read unended = ReadStl(start);
    EXPECT_EQ(DirectReadStatus::Read, unended.status) << unended.reason;
    const std::string cut = start + "facet normal 0 0 1 outer loop vertex 1 1 0 vertex 2";
    EXPECT_EQ(DirectReadStatus::Failed, ReadStl(cut).status);
    // These facets are finished but have another shape: two corners, four corners, no normal, an
    // unknown word, and a letter for a number. The text cut above stops inside a vertex instead,
    // which is a failure.
    const char* const shapes[] = {
        "facet normal 0 0 1 outer loop vertex 1 1 0 vertex 2 2 0 endloop endfacet\n",
        "facet normal 0 0 1 outer loop vertex 1 1 0 vertex 2 2 0 vertex 3 3 0 vertex 4 4 0 endloop endfacet\n",
        "facet outer loop vertex 1 1 0 vertex 2 2 0 vertex 3 3 0 endloop endfacet\n",
        "color 1 0 0\n",
        "facet normal 0 0 x outer loop vertex 1 1 0 vertex 2 2 0 vertex 3 3 0 endloop endfacet\n",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        const Read read = ReadStl(start + shape + "endsolid\n");
        EXPECT_EQ(DirectReadStatus::NotHandled, read.status) << read.reason;
        EXPECT_TRUE(read.model.meshes.empty());
    }
    // An empty solid is accepted beside others that have facets, but a file with nothing else
    // fails.
    EXPECT_EQ(DirectReadStatus::Failed, ReadStl("solid empty\nendsolid empty\n").status);
    EXPECT_EQ(DirectReadStatus::Failed, ReadStl("not an stl").status);
    // Only spaces and tabs may come before the first "solid", as assimp tells ASCII files.
    EXPECT_EQ(DirectReadStatus::Failed, ReadStl("\n" + start + "endsolid\n").status);
    EXPECT_EQ(DirectReadStatus::Read, ReadStl(" \t" + start + "endsolid\n").status);
}

// Case does not matter and directories are passed over, but a bare "ply" without a dot is a name
// and not an extension.
TEST(DirectFormat, IsTakenFromTheExtension)
{
    EXPECT_EQ(DirectFormat::Ply, DirectFormatOfPath("scan.ply"));
    EXPECT_EQ(DirectFormat::Ply, DirectFormatOfPath("/a/b/SCAN.PLY"));
    EXPECT_EQ(DirectFormat::Stl, DirectFormatOfPath("part.Stl"));
    EXPECT_EQ(DirectFormat::None, DirectFormatOfPath("part.obj"));
    EXPECT_EQ(DirectFormat::None, DirectFormatOfPath("ply"));
    EXPECT_STREQ("PLY", DirectFormatName(DirectFormat::Ply));
}

} // namespace
