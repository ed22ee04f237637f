/*
 * Checks the direct PLY reader on files built in memory, many of them with the same content as
 * ASCII, little-endian and big-endian. A builder writes a header and then appends values in the
 * order the header declares them; nothing checks that the two agree, so they must be changed
 * together. The bytes go through ReadPly, and ReadMesh adds the check that exactly one mesh came
 * back. The tests tell three results apart: a file that is read, one left to assimp as NotHandled,
 * and one that is Failed because its data are short or contradict its header.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DirectRead.h"
#include "ReadOutcome.h"
#include "PlyBytes.h"

namespace {

const PlyBytesFormat kFormats[] = {PlyBytesFormat::Ascii, PlyBytesFormat::LittleEndian, PlyBytesFormat::BigEndian};

const char* const kScalarTypes[] = {"char", "int8", "uchar", "uint8", "short", "int16", "ushort", "uint16", "int",
    "int32", "uint", "uint32", "float", "float32", "double", "float64", "double64"};

// Six integer types, two of them also under a second name: int8 is char and uint32 is uint. Used
// for both count and index, the list gives 64 pairs for each format.
const char* const kIntegerTypes[] = {"char", "uchar", "short", "ushort", "int", "uint", "int8", "uint32"};

const std::string kXyz = "property float x\nproperty float y\nproperty float z\n";
const std::string kFaces = "element face 1\nproperty list uchar int vertex_indices\n";

bool IsSigned(const std::string& type)
{
    return type.find('u') == std::string::npos;
}

using Read = ReadOutcome;

Read ReadPly(const std::string& bytes)
{
    return ReadWith(ReadPlyBytes, bytes);
}

// Reads bytes and expects one mesh.
LoadedMesh ReadMesh(const std::string& bytes)
{
    Read read = ReadPly(bytes);
    EXPECT_EQ(DirectReadStatus::Read, read.status) << read.reason;
    // ASSERT macros return without a value, so they cannot stand in a function that returns a
    // mesh. The size is checked by hand instead, and the empty mesh lets the caller's own checks
    // go on without reading meshes[0] of an empty list.
    if (read.model.meshes.size() != 1) {
        ADD_FAILURE() << "expected one mesh, got " << read.model.meshes.size();
        return LoadedMesh();
    }
    return read.model.meshes[0];
}

// A triangle's vertices with positions and normals of one type, and faces of the
// given count and index types.
std::string TypedTriangle(PlyBytesFormat format, const std::string& valueType, const std::string& countType,
    const std::string& indexType, const std::vector<double>& positions, const std::vector<double>& normals)
{
    std::string file = std::string("ply\n") + PlyFormatLine(format) + "element vertex 3\n";
    // The names stand in the order in which the loops below write the values: position, then
    // normal, for each vertex. Both vectors need nine values, of which vertex v uses 3 * v to 3 *
    // v + 2.
    for (const char* name : {"x", "y", "z", "nx", "ny", "nz"})
        file += "property " + valueType + " " + name + "\n";
    file += "element face 1\nproperty list " + countType + " " + indexType + " vertex_indices\nend_header\n";
    for (int v = 0; v < 3; ++v) {
        for (int c = 0; c < 3; ++c)
            AppendValue(&file, valueType, positions[3 * v + c], format);
        for (int c = 0; c < 3; ++c)
            AppendValue(&file, valueType, normals[3 * v + c], format);
        EndInstance(&file, format);
    }
    AppendValue(&file, countType, 3, format);
    // Indices out of counting order show up a reader that numbers the corners itself instead of
    // reading the list.
    for (int i : {2, 0, 1})
        AppendValue(&file, indexType, i, format);
    EndInstance(&file, format);
    return file;
}

std::vector<float> Floats(const std::vector<double>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

TEST(PlyReader, ReadsPositionsAndNormalsOfEveryTypeInEveryFormat)
{
    for (PlyBytesFormat format : kFormats) {
        for (const std::string type : kScalarTypes) {
            SCOPED_TRACE(std::string(PlyFormatLine(format)) + type);
            // 127 is the largest value a signed eight-bit type holds, so the same nine numbers fit
            // each type in the list.
            std::vector<double> positions = {1, 2, 3, 4, 5, 6, 7, 8, 127};
            std::vector<double> normals = {0, 0, 1, 1, 0, 0, 0, 1, 0};
            // These are the first vertex's y and the first normal's z, so a negative number passes
            // through both arrays. Unsigned types keep 2 and 1, as they cannot hold -1.
            if (IsSigned(type))
                positions[1] = normals[2] = -1;
            // 0.1 has no exact binary form. A float column stores 0.1f, a double column the nearer
            // double, and ASCII the text 0.10000000000000001; each has to end as the same 0.1f
            // that Floats gives.
            if (type.find("float") != std::string::npos || type.find("double") != std::string::npos)
                positions[4] = 0.1; // its float, written as text or bytes of the type
            const LoadedMesh mesh = ReadMesh(TypedTriangle(format, type, "uchar", "int", positions, normals));
            EXPECT_EQ(Floats(positions), mesh.positions);
            EXPECT_EQ(Floats(normals), mesh.normals);
            EXPECT_EQ((std::vector<std::uint32_t> {2, 0, 1}), mesh.indices);
            EXPECT_EQ(0u, mesh.pointCount);
        }
    }
}

TEST(PlyReader, ReadsFaceListsOfEveryCountAndIndexType)
{
    const std::vector<double> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<double> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    for (PlyBytesFormat format : kFormats) {
        // The value type stays float so that only the face record varies. In binary that record
        // runs from 4 bytes, with a one-byte count and one-byte indices, to 16 bytes with
        // four-byte ones.
        for (const std::string countType : kIntegerTypes) {
            for (const std::string indexType : kIntegerTypes) {
                SCOPED_TRACE(std::string(PlyFormatLine(format)) + countType + " " + indexType);
                const LoadedMesh mesh
                    = ReadMesh(TypedTriangle(format, "float", countType, indexType, positions, normals));
                EXPECT_EQ((std::vector<std::uint32_t> {2, 0, 1}), mesh.indices);
            }
        }
    }
}

// Four corners in z = 0 and a face of them: (0,0) (2,0) (2,2) and a fourth corner.
std::string Quad(PlyBytesFormat format, double fourthX, double fourthY)
{
    std::string file = std::string("ply\n") + PlyFormatLine(format)
        + "element vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
          "element face 1\nproperty list uchar uint vertex_indices\nend_header\n";
    const double corners[4][2] = {{0, 0}, {2, 0}, {2, 2}, {fourthX, fourthY}};
    for (const auto& corner : corners) {
        for (double value : {corner[0], corner[1], 0.0})
            AppendValue(&file, "float", value, format);
        EndInstance(&file, format);
    }
    AppendValue(&file, "uchar", 4, format);
    for (int i = 0; i < 4; ++i)
        AppendValue(&file, "uint", i, format);
    EndInstance(&file, format);
    return file;
}

// With the fourth corner at (1, 0.5), the diagonal from corner 0 to corner 2 is the line y = x,
// and corners 1 and 3 both lie below it, so triangles 0 1 2 and 0 2 3 would overlap. The diagonal
// from 3 to 1 has corners 0 and 2 on opposite sides, which gives 3 0 1 and 3 1 2.
TEST(PlyReader, SplitsQuadrilateralsFromTheirConcaveCorner)
{
    for (PlyBytesFormat format : kFormats) {
        SCOPED_TRACE(PlyFormatLine(format));
        // Convex: from the first corner.
        EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 0, 2, 3}), ReadMesh(Quad(format, 0, 2)).indices);
        // The fourth corner (1, 0.5) is concave: the diagonal from it stays inside.
        EXPECT_EQ((std::vector<std::uint32_t> {3, 0, 1, 3, 1, 2}), ReadMesh(Quad(format, 1, 0.5)).indices);
    }
}

// The square (0,0) (2,0) (2,2) (0,2) in z = 0 and faces of its corners, as lists of
// a uchar count and indices of the given type.
std::string SquareFaces(
    PlyBytesFormat format, const std::string& indexType, const std::vector<std::vector<double>>& faces)
{
    std::string file = std::string("ply\n") + PlyFormatLine(format) + "element vertex 4\n" + kXyz + "element face "
        + std::to_string(faces.size()) + "\nproperty list uchar " + indexType + " vertex_indices\nend_header\n";
    const double corners[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    for (const auto& corner : corners) {
        for (double value : {corner[0], corner[1], 0.0})
            AppendValue(&file, "float", value, format);
        EndInstance(&file, format);
    }
    // Each face writes its own count, so triangles and quadrilaterals can be mixed in one element.
    // The indices are doubles, which lets a test ask for -1 or for a corner past the last one, 3.
    for (const std::vector<double>& face : faces) {
        AppendValue(&file, "uchar", static_cast<double>(face.size()), format);
        for (double index : face)
            AppendValue(&file, indexType, index, format);
        EndInstance(&file, format);
    }
    return file;
}

TEST(PlyReader, TurnsTrianglesRoundAsAssimpDoesToKeepPolygonsApart)
{
    // After a face whose first triangle starts at corner 0, a triangle or quadrilateral
    // that would start there too starts from its third corner; in a mesh of triangles
    // alone nothing turns. Binary triangles between quadrilaterals are read in runs.
    for (PlyBytesFormat format : kFormats) {
        for (const std::string indexType : {"int", "uint"}) {
            SCOPED_TRACE(std::string(PlyFormatLine(format)) + indexType);
            // The quadrilateral would start at 0 like the triangle before it, so it starts at its
            // third corner, 2, and gives 2 0 1 and 2 3 0. The triangle 2 3 1 would now start at 2
            // as well and becomes 1 2 3; for the same reason 1 3 0 becomes 0 1 3. Turning changes
            // only the starting corner, so the winding stays as it was.
            EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 2, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 3}),
                ReadMesh(SquareFaces(format, indexType, {{0, 1, 2}, {0, 1, 2, 3}, {2, 3, 1}, {1, 3, 0}})).indices);
            // Four triangles that share their first corner come out just as written, because no
            // quadrilateral is among them.
            EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2, 0, 2, 3, 0, 3, 1, 0, 1, 3}),
                ReadMesh(SquareFaces(format, indexType, {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {0, 1, 3}})).indices);
        }
    }
}

TEST(PlyReader, SkipsOtherElementsAndProperties)
{
    for (PlyBytesFormat format : kFormats) {
        SCOPED_TRACE(PlyFormatLine(format));
        // The camera's list comes before the vertices, so in a binary file the first vertex is
        // found only by stepping through both camera records. Inside a vertex the tags list lies
        // between z and x, and z is declared before x and y, so neither fixed offsets nor the
        // order of declaration can stand in for the property names.
        std::string file = std::string("ply\n") + PlyFormatLine(format)
            + "comment made by hand\nobj_info none\nelement nothing 0\n"
              "element camera 2\nproperty list uchar float view\nproperty double scale\n"
              "element vertex 3\nproperty uchar red\nproperty float z\nproperty list uchar int tags\n"
              "property float x\nproperty float y\nproperty ushort quality\n"
              "element face 1\nproperty uchar flags\nproperty list uchar int vertex_indices\nproperty float q\n"
              "element edge 1\nproperty int vertex1\nproperty int vertex2\nend_header\n";
        for (int camera = 0; camera < 2; ++camera) {
            AppendValue(&file, "uchar", 2, format);
            AppendValue(&file, "float", 1.5, format);
            AppendValue(&file, "float", 2.5, format);
            AppendValue(&file, "double", 3, format);
            EndInstance(&file, format);
        }
        for (int v = 0; v < 3; ++v) {
            AppendValue(&file, "uchar", 200, format);
            AppendValue(&file, "float", 10 + v, format);
            // Vertex v has v tags, so binary vertex records are 16, 20 and 24 bytes long and
            // cannot be read with one stride. The first has an empty list, which is still a count
            // of 0 in the file.
            AppendValue(&file, "uchar", static_cast<double>(v), format);
            for (int tag = 0; tag < v; ++tag)
                AppendValue(&file, "int", 7, format);
            AppendValue(&file, "float", v, format);
            AppendValue(&file, "float", -v, format);
            AppendValue(&file, "ushort", 9, format);
            EndInstance(&file, format);
        }
        AppendValue(&file, "uchar", 1, format);
        AppendValue(&file, "uchar", 3, format);
        for (int i = 0; i < 3; ++i)
            AppendValue(&file, "int", i, format);
        AppendValue(&file, "float", 0.5, format);
        EndInstance(&file, format);
        AppendValue(&file, "int", 0, format);
        AppendValue(&file, "int", 1, format);
        EndInstance(&file, format);
        const LoadedMesh mesh = ReadMesh(file);
        // x is v, y is -v and z is 10 + v, put back into x, y, z order.
        EXPECT_EQ((std::vector<float> {0, 0, 10, 1, -1, 11, 2, -2, 12}), mesh.positions);
        EXPECT_FALSE(mesh.HasNormals());
        EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2}), mesh.indices);
    }
}

TEST(PlyReader, PassesOverUnknownHeaderLinesAndValuesMissingAtALinesEnd)
{
    // As Blender writes: a comment without its keyword, and vertex lines without the
    // list the header declares last.
    const std::string file = "ply\nformat ascii 1.0\nCreated by hand\nelement vertex 3\n" + kXyz
        + "property list uchar int tags\nelement face 1\nproperty list uchar int vertex_indices\n"
          "property uchar flags\nelement note 1\nproperty int a\nproperty int b\nend_header\n"
          "0 0 0\n1 0 0 2 5 5\n0 1 0\n3 0 1 2\n7\n";
    // Only the second vertex line carries its tags, two of them. The face line ends before flags
    // and the note line before b. In ASCII each instance has its own line, so what is missing from
    // one must not be taken from the next.
    const LoadedMesh mesh = ReadMesh(file);
    EXPECT_EQ((std::vector<float> {0, 0, 0, 1, 0, 0, 0, 1, 0}), mesh.positions);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2}), mesh.indices);
}

TEST(PlyReader, ReadsVerticesWithoutFacesAsAPointCloud)
{
    for (PlyBytesFormat format : kFormats) {
        SCOPED_TRACE(PlyFormatLine(format));
        std::string file = std::string("ply\n") + PlyFormatLine(format)
            + "element vertex 2\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
        // Six values make two vertices; 3 and 6 are their z values, after which the ASCII line
        // ends.
        for (double value : {1, 2, 3, 4, 5, 6}) {
            AppendValue(&file, "float", value, format);
            if (value == 3 || value == 6)
                EndInstance(&file, format);
        }
        const LoadedMesh mesh = ReadMesh(file);
        EXPECT_EQ(2u, mesh.VertexCount());
        // Without faces each vertex counts as a point. A mesh with faces is expected to have a
        // pointCount of 0, as the test of every type checks.
        EXPECT_EQ(2u, mesh.pointCount);
        EXPECT_EQ(0u, mesh.TriangleCount());
    }
}

TEST(PlyReader, ReadsAsciiAsAssimpDoes)
{
    // Blank lines passed over, values beyond an element's ignored, CR LF line ends,
    // numbers with a sign, an exponent and many digits read as strtof reads them.
    const std::string file = "ply\r\nformat ascii 1.0\r\nelement vertex 3\r\nproperty float x\r\nproperty float y\r\n"
                             "property float z\r\nelement face 1\r\nproperty list uchar int vertex_indices\r\n"
                             "end_header\r\n"
                             "+1.5 -2e-3 0.100000001490116119384765625 extra\r\n\r\n"
                             "  3.4028235e38\t1e-45 -0\r\n"
                             "7 8 9\r\n"
                             "3 0 1 2 0.5\r\n";
    const LoadedMesh mesh = ReadMesh(file);
    // The long decimal is 0.1f written out in full, 3.4028235e38 is the largest finite float, and
    // 1e-45 rounds to the smallest one above zero. The word after the first position and the 0.5
    // after the face's indices are the values beyond the element's own.
    const std::vector<float> expected
        = {1.5f, std::strtof("-2e-3", nullptr), 0.1f, 3.4028235e38f, std::strtof("1e-45", nullptr), -0.0f, 7, 8, 9};
    EXPECT_EQ(expected, mesh.positions);
    EXPECT_EQ((std::vector<std::uint32_t> {0, 1, 2}), mesh.indices);
}

// A file the reader leaves to assimp, and a word of why it expects that.
struct Unhandled {
    const char* what;
    std::string file;
};

TEST(PlyReader, LeavesLayoutsItDoesNotKnowToAssimp)
{
    const std::string start = "ply\nformat ascii 1.0\nelement vertex 5\n";
    const std::string vertices = "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 2 0\n";
    // Each case departs from a readable file in one respect. A property line belongs to the
    // element declared above it, so text added after kFaces describes faces and text added after
    // kXyz describes vertices. Spare or missing values at a line's end do not matter by
    // themselves: with no z declared, the third number on each vertex line is merely extra. strtof
    // would take 0x1p3 as 8, yet the file is left to assimp.
    const Unhandled cases[] = {
        {"a pentagon", start + kXyz + kFaces + "end_header\n" + vertices + "5 0 1 2 3 4\n"},
        {"a line", start + kXyz + kFaces + "end_header\n" + vertices + "2 0 1\n"},
        {"triangle strips",
            start + kXyz + "element tristrips 1\nproperty list int int vertex_indices\nend_header\n" + vertices
                + "3 0 1 2\n"},
        {"no z", start + "property float x\nproperty float y\n" + kFaces + "end_header\n" + vertices + "3 0 1 2\n"},
        {"two x", start + kXyz + "property float x\n" + kFaces + "end_header\n" + vertices + "3 0 1 2\n"},
        {"nx without ny and nz",
            start + kXyz + "property float nx\n" + kFaces + "end_header\n0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n"
                + "0 2 0 1\n3 0 1 2\n"},
        {"materials per face",
            start + kXyz + kFaces + "property int material_index\nend_header\n" + vertices + "3 0 1 2 0\n"},
        {"texture coordinates per face",
            start + kXyz + kFaces + "property list uchar float texcoord\nend_header\n" + vertices + "3 0 1 2 0\n"},
        {"faces before vertices",
            "ply\nformat ascii 1.0\n" + kFaces + "element vertex 5\n" + kXyz + "end_header\n3 0 1 2\n" + vertices},
        {"an unknown type", start + "property float x\nproperty float y\nproperty half z\nend_header\n" + vertices},
        {"no format line", "ply\nelement vertex 5\n" + kXyz + "end_header\n" + vertices},
        {"not PLY", "plyx\nformat ascii 1.0\nelement vertex 5\n" + kXyz + "end_header\n" + vertices},
        {"a line short of a position", start + kXyz + "end_header\n0 0 0\n1 0\n1 1 0\n0 1 0\n0 2 0\n"},
        {"a line short of a face's indices", start + kXyz + kFaces + "end_header\n" + vertices + "3 0 1\n"},
        {"a hexadecimal number", start + kXyz + "end_header\n0 0 0\n1 0 0x1p3\n1 1 0\n0 1 0\n0 2 0\n"},
        {"an index that is not an integer", start + kXyz + kFaces + "end_header\n" + vertices + "3 0 1 2.5\n"},
        {"a value beyond its type",
            start + "property uchar x\nproperty uchar y\nproperty uchar z\nend_header\n"
                + "0 0 0\n1 0 0\n1 1 256\n0 1 0\n0 2 0\n"},
        {"a float list count",
            start + kXyz + "element face 1\nproperty list float int vertex_indices\nend_header\n" + vertices
                + "3 0 1 2\n"},
    };
    for (const Unhandled& unhandled : cases) {
        SCOPED_TRACE(unhandled.what);
        // A file left to assimp must come back with a reason and without a partly filled model.
        const Read read = ReadPly(unhandled.file);
        EXPECT_EQ(DirectReadStatus::NotHandled, read.status) << read.reason;
        EXPECT_FALSE(read.reason.empty());
        EXPECT_TRUE(read.model.meshes.empty());
    }
}

// The body is the same whatever the header claims: three vertices of 12 bytes and one face of 13,
// 49 bytes in all. Only 3 and 1 describe it truly; other counts make a file whose header claims
// more or less than it holds.
std::string BinaryTriangles(std::uint64_t claimedVertices, std::uint64_t claimedFaces)
{
    std::string file = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(claimedVertices) + "\n"
        + kXyz + "element face " + std::to_string(claimedFaces)
        + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (double value : {0, 0, 0, 1, 0, 0, 0, 1, 0})
        AppendValue(&file, "float", value, PlyBytesFormat::LittleEndian);
    file.push_back('\3');
    for (int i : {0, 1, 2})
        AppendValue(&file, "int", i, PlyBytesFormat::LittleEndian);
    return file;
}

TEST(PlyReader, FailsOnCountsTheFileCannotHold)
{
    // Ten vertices need 120 bytes where 49 are left. With three vertices read, 13 bytes remain,
    // too few for 14 faces even at one count byte each. The last pair claims 2^63 - 1 of both, and
    // that many 12-byte vertices is a size that does not fit in 64 bits, so the check must hold
    // without relying on that product.
    for (const auto& [vertices, faces] : std::vector<std::pair<std::uint64_t, std::uint64_t>> {
             {1ull << 40, 1}, {3, 1ull << 40}, {10, 1}, {3, 14}, {~0ull >> 1, ~0ull >> 1}}) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices, " + std::to_string(faces) + " faces");
        const Read read = ReadPly(BinaryTriangles(vertices, faces));
        EXPECT_EQ(DirectReadStatus::Failed, read.status);
        EXPECT_NE(std::string::npos, read.reason.find("more than the rest of the file")) << read.reason;
    }
    const Read ascii = ReadPly("ply\nformat ascii 1.0\nelement vertex 1099511627776\n" + kXyz + "end_header\n0 0 0\n");
    EXPECT_EQ(DirectReadStatus::Failed, ascii.status);
}

TEST(PlyReader, FailsOnEveryCutOfABinaryFile)
{
    const std::string whole = BinaryTriangles(3, 1);
    // Proves that the uncut file reads, so the failures below come from the cuts alone.
    ASSERT_EQ(DirectReadStatus::Read, ReadPly(whole).status);
    // 11 is the length of "end_header" with its line break, so body is the offset of the first
    // vertex byte. A cut exactly there keeps the full header and no data, and already has to be
    // Failed.
    const std::size_t body = whole.find("end_header\n") + 11;
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const Read read = ReadPly(whole.substr(0, size));
        // Cut within the header, a line may lose its shape and the file be left to
        // assimp; past it, the reader knows the file is short.
        if (size < body)
            EXPECT_NE(DirectReadStatus::Read, read.status);
        else
            EXPECT_EQ(DirectReadStatus::Failed, read.status) << read.reason;
        EXPECT_FALSE(read.reason.empty());
        EXPECT_TRUE(read.model.meshes.empty());
    }
}

TEST(PlyReader, FailsOnIndicesOutOfRange)
{
    for (PlyBytesFormat format : kFormats) {
        // The square has corners 0 to 3, so 4 is the first index past the end, -1 lies below the
        // range, and 9 sits in the fourth place of a quadrilateral, where a check of three corners
        // would miss it.
        for (const std::vector<double>& face : std::vector<std::vector<double>> {{0, 1, 4}, {0, -1, 2}, {0, 1, 2, 9}}) {
            SCOPED_TRACE(
                std::string(PlyFormatLine(format)) + std::to_string(face[1]) + " " + std::to_string(face.back()));
            // The bad face is third and faces are numbered from 0, so the reason names face 2.
            // Good triangles before and after it check that the number counts from the element's
            // start, also when triangles are read in runs.
            const Read read = ReadPly(SquareFaces(format, "int", {{0, 1, 2}, {0, 2, 3}, face, {0, 1, 3}}));
            EXPECT_EQ(DirectReadStatus::Failed, read.status);
            EXPECT_NE(std::string::npos, read.reason.find("face 2 has a vertex index out of range")) << read.reason;
            EXPECT_TRUE(read.model.meshes.empty());
        }
    }
}

TEST(PlyReader, FailsOnAsciiFilesCutShortAndFilesWithoutVertices)
{
    // Both vertex lines are complete, so the file ends where the third should begin. The reason
    // counts from 0 and calls it element 2 of 3.
    const Read cut = ReadPly("ply\nformat ascii 1.0\nelement vertex 3\n" + kXyz + kFaces
        + "end_header\n0 0 0\n1.000000 0.000000 0.000000\n");
    EXPECT_EQ(DirectReadStatus::Failed, cut.status);
    EXPECT_NE(std::string::npos, cut.reason.find("ends within \"vertex\" element 2 of 3")) << cut.reason;
    const Read noHeaderEnd = ReadPly("ply\nformat ascii 1.0\nelement vertex 3\n" + kXyz);
    EXPECT_EQ(DirectReadStatus::Failed, noHeaderEnd.status);
    // Nothing is cut off here: the header is complete and truly declares no vertices, but a model
    // without geometry still counts as a failure.
    const Read empty = ReadPly("ply\nformat ascii 1.0\nelement vertex 0\n" + kXyz + "end_header\n");
    EXPECT_EQ(DirectReadStatus::Failed, empty.status);
    EXPECT_EQ("the file holds no geometry", empty.reason);
}

} // namespace
