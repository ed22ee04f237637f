/*
 * Reads a PLY file from memory into one LoadedMesh, with triangles split and ordered the way
 * assimp would give them. ReadPly runs the steps in a fixed order: parse the header, find the
 * wanted properties, check the claimed counts against the bytes left, then walk the body in the
 * order the header declares its elements. The body is read by BinaryBody or AsciiBody; both move
 * one pointer forward through the input and fill the same PlyMeshBuilder. A status of Read lets
 * the next step run, and another status is passed straight up with its reason: "not handled" for
 * shapes of file this reader declines, "failed" for files that are broken or too large.
 */
#include "PlyReader.h"
#include "DirectReadSupport.h"
#include "TextScan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// The integer types are at most 32 bits wide, so their values fit a long long and, exactly, a
// double; LoadInteger relies on that.
enum class PlyType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

// The two binary encodings are read by the same code, BinaryBody, which differs between them only
// in its Swap argument.
enum class PlyEncoding { Ascii, BinaryLittleEndian, BinaryBigEndian };

// A list is stored as a count of countType followed by that many items of type. For a plain value
// countType means nothing and keeps its default.
struct PlyProperty {
    std::string name;
    PlyType type = PlyType::Float32; // of the values; of the items for a list
    bool isList = false;
    PlyType countType = PlyType::UInt8;
};

// The properties stay in header order, which is also the order of the values in each instance.
// PlyLayout's indices and the byte offsets of fixed-size vertices depend on it.
struct PlyElement {
    std::string name;
    std::uint64_t count = 0;
    std::vector<PlyProperty> properties;
};

// The names are copies, but body points into the input's bytes, so a header is usable only while
// that input is.
struct PlyHeader {
    PlyEncoding encoding = PlyEncoding::Ascii;
    std::vector<PlyElement> elements;
    // The first byte after the end_header line; null until ParseHeader has succeeded.
    const char* body = nullptr;
};

// Unequal to any element or property index, so loops may compare their index with an absent entry
// and simply get false.
constexpr int kNone = -1;

// Where the reader finds what it reads: property indices within their element.
struct PlyLayout {
    // An index into PlyHeader::elements, like faceElement. FindLayout accepts no header without a
    // vertex element, so it is set whenever the body is read.
    int vertexElement = kNone;
    int position[3] = {kNone, kNone, kNone};
    int normal[3] = {kNone, kNone, kNone};
    int faceElement = kNone;
    int faceIndices = kNone;

    // One component can speak for all three because FindVertexProperties refuses a vertex that has
    // only one or two of them.
    bool HasNormals() const { return normal[0] != kNone; }
};

// The size is never 0 for a named type, which keeps the sizes summed from it usable as divisors
// for elements that have properties.
std::size_t TypeSize(PlyType type)
{
    switch (type) {
    case PlyType::Int8:
    case PlyType::UInt8:
        return 1;
    case PlyType::Int16:
    case PlyType::UInt16:
        return 2;
    case PlyType::Int32:
    case PlyType::UInt32:
    case PlyType::Float32:
        return 4;
    case PlyType::Float64:
        return 8;
    }
    return 0;
}

// Used to refuse floating-point list counts and vertex indices while the header is read, so the
// body readers need not consider them.
bool IsInteger(PlyType type)
{
    return type != PlyType::Float32 && type != PlyType::Float64;
}

// Matches the whole name, so "int" does not match "int32", and leaves *type untouched when the
// name is unknown.
bool TypeByName(std::string_view name, PlyType* type)
{
    static const std::pair<const char*, PlyType> kNames[]
        = {{"char", PlyType::Int8}, {"int8", PlyType::Int8}, {"uchar", PlyType::UInt8}, {"uint8", PlyType::UInt8},
            {"short", PlyType::Int16}, {"int16", PlyType::Int16}, {"ushort", PlyType::UInt16},
            {"uint16", PlyType::UInt16}, {"int", PlyType::Int32}, {"int32", PlyType::Int32}, {"uint", PlyType::UInt32},
            {"uint32", PlyType::UInt32}, {"float", PlyType::Float32}, {"float32", PlyType::Float32},
            {"double", PlyType::Float64}, {"float64", PlyType::Float64}, {"double64", PlyType::Float64}};
    for (const auto& [typeName, value] : kNames) {
        if (name == typeName) {
            *type = value;
            return true;
        }
    }
    return false;
}

// Needed for ASCII only, where a token can hold a number too big for its declared type: "300" as a
// uchar is refused. In binary the width of the field already bounds the value.
bool InRange(PlyType type, long long value)
{
    switch (type) {
    case PlyType::Int8:
        return value >= INT8_MIN && value <= INT8_MAX;
    case PlyType::UInt8:
        return value >= 0 && value <= UINT8_MAX;
    case PlyType::Int16:
        return value >= INT16_MIN && value <= INT16_MAX;
    case PlyType::UInt16:
        return value >= 0 && value <= UINT16_MAX;
    case PlyType::Int32:
        return value >= INT32_MIN && value <= INT32_MAX;
    case PlyType::UInt32:
        return value >= 0 && value <= static_cast<long long>(UINT32_MAX);
    // The floating-point types set no limit on an integer.
    default:
        return true;
    }
}

// ---- The header ----

// The tokens of one header line; a header line holds only a few.
std::vector<std::string_view> HeaderTokens(const char** position, const char* end)
{
    // The views point into the input and own nothing. A blank line gives an empty vector, which
    // callers must test before looking at the first token.
    std::vector<std::string_view> tokens;
    for (;;) {
        const std::string_view token = textscan::NextTokenOnLine(position, end);
        if (token.empty())
            break;
        tokens.push_back(token);
    }
    // Done even when every token was taken, so that the next call starts on the next line.
    textscan::SkipLine(position, end);
    return tokens;
}

// Takes the two shapes "property float x" and "property list uchar int vertex_indices", and
// appends to the element only once the whole line has been accepted.
DirectReadStatus ParseProperty(const std::vector<std::string_view>& tokens, PlyElement* element, std::string* reason)
{
    PlyProperty property;
    // The number of tokens counts as well as the word: "property list x" has three tokens, is
    // taken as a plain value of type "list", and is then refused as an unknown type.
    const bool list = tokens.size() == 5 && tokens[1] == "list";
    if (!list && tokens.size() != 3)
        return NotHandledBecause(reason, "a property line of another shape");
    property.isList = list;
    if (list && (!TypeByName(tokens[2], &property.countType) || !IsInteger(property.countType)))
        return NotHandledBecause(reason, "a list whose count is not of an integer type");
    // The value type stands just before the name in both shapes: token 1 of 3, or token 3 of 5.
    if (!TypeByName(tokens[tokens.size() - 2], &property.type))
        return NotHandledBecause(reason, "a property of an unknown type");
    property.name = std::string(tokens.back());
    element->properties.push_back(std::move(property));
    return DirectReadStatus::Read;
}

// Expects at least one token; ParseHeader passes over blank lines first. Read means the line was
// dealt with, which includes lines that were ignored.
DirectReadStatus ParseHeaderLine(
    const std::vector<std::string_view>& tokens, PlyHeader* header, bool* sawFormat, std::string* reason)
{
    const std::string_view keyword = tokens[0];
    if (keyword == "comment" || keyword == "obj_info")
        return DirectReadStatus::Read;
    if (keyword == "format") {
        if (tokens.size() != 3)
            return NotHandledBecause(reason, "a format line of another shape");
        if (tokens[1] == "ascii")
            header->encoding = PlyEncoding::Ascii;
        else if (tokens[1] == "binary_little_endian")
            header->encoding = PlyEncoding::BinaryLittleEndian;
        else if (tokens[1] == "binary_big_endian")
            header->encoding = PlyEncoding::BinaryBigEndian;
        else
            return NotHandledBecause(reason, "an unknown format");
        *sawFormat = true;
        return DirectReadStatus::Read;
    }
    if (keyword == "element") {
        PlyElement element;
        long long count = 0;
        // The sign is tested before the cast to unsigned below, where -1 would turn into an
        // enormous count.
        if (tokens.size() != 3 || !textscan::ParseInteger(tokens[2], &count) || count < 0)
            return NotHandledBecause(reason, "an element line of another shape");
        element.name = std::string(tokens[1]);
        element.count = static_cast<std::uint64_t>(count);
        header->elements.push_back(std::move(element));
        return DirectReadStatus::Read;
    }
    if (keyword == "property") {
        if (header->elements.empty())
            return NotHandledBecause(reason, "a property before any element");
        // A property belongs to the element declared last before it.
        return ParseProperty(tokens, &header->elements.back(), reason);
    }
    // assimp passes over lines it does not know, as Blender's exports have a comment
    // without its keyword.
    return DirectReadStatus::Read;
}

DirectReadStatus ParseHeader(const ReadInput& input, PlyHeader* header, std::string* reason)
{
    const char* p = input.begin;
    const std::vector<std::string_view> magic = HeaderTokens(&p, input.end);
    // The first line must be the single word "ply"; anything else is declined rather than failed,
    // as it may not be a PLY file at all.
    if (magic.size() != 1 || magic[0] != "ply")
        return NotHandledBecause(reason, "no \"ply\" line at the start");
    bool sawFormat = false;
    for (;;) {
        // Without this test a header lacking end_header would loop for ever: at the end of the
        // input each call gives no tokens and is passed over as a blank line.
        if (p == input.end)
            return FailedBecause(reason, "the PLY header ends before its end_header line");
        const std::vector<std::string_view> tokens = HeaderTokens(&p, input.end);
        if (tokens.empty())
            continue;
        if (tokens[0] == "end_header") {
            if (tokens.size() != 1)
                return NotHandledBecause(reason, "an end_header line of another shape");
            break;
        }
        const DirectReadStatus status = ParseHeaderLine(tokens, header, &sawFormat, reason);
        if (status != DirectReadStatus::Read)
            return status;
    }
    // The encoding defaults to ASCII, so without the flag a file with no format line would be read
    // as if it had asked for that.
    if (!sawFormat)
        return NotHandledBecause(reason, "a header without a format line");
    // HeaderTokens has already moved p past the end_header line, so p is at the first element's
    // data.
    header->body = p;
    return DirectReadStatus::Read;
}

// ---- What to read where ----

int FindProperty(const PlyElement& element, const char* name, bool* twice)
{
    // Gives the last property of that name, or kNone. *twice is only ever set, not cleared, so one
    // flag can collect the answer over several calls.
    int found = kNone;
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        if (element.properties[i].name == name) {
            *twice = *twice || found != kNone;
            found = static_cast<int>(i);
        }
    }
    return found;
}

// Positions are required and normals optional, but all three components or none. Other vertex
// properties are accepted whatever they are, lists included, and are stepped over in the body.
DirectReadStatus FindVertexProperties(const PlyElement& vertex, PlyLayout* layout, std::string* reason)
{
    static const char* const kPosition[3] = {"x", "y", "z"};
    static const char* const kNormal[3] = {"nx", "ny", "nz"};
    bool twice = false;
    int normals = 0;
    for (int c = 0; c < 3; ++c) {
        layout->position[c] = FindProperty(vertex, kPosition[c], &twice);
        layout->normal[c] = FindProperty(vertex, kNormal[c], &twice);
        // Counts the components found: nx and ny without nz give 2, which is refused below.
        normals += layout->normal[c] != kNone ? 1 : 0;
    }
    if (twice)
        return NotHandledBecause(reason, "a vertex property named twice");
    for (int c = 0; c < 3; ++c) {
        if (layout->position[c] == kNone)
            return NotHandledBecause(reason, "vertices without x, y and z");
    }
    if (normals != 0 && normals != 3)
        return NotHandledBecause(reason, "normals without all of nx, ny and nz");
    // The body readers store exactly one value per component, so none of these may be a list. The
    // position indices are known to be valid by now, and the normal ones are looked at only when
    // all three exist.
    for (int c = 0; c < 3; ++c) {
        if (vertex.properties[layout->position[c]].isList
            || (normals != 0 && vertex.properties[layout->normal[c]].isList))
            return NotHandledBecause(reason, "a vertex position or normal that is a list");
    }
    return DirectReadStatus::Read;
}

// Accepts a single index list, under either of its two names, among plain values. Because no
// second list can pass, ReadFaces may treat the bytes before and after the list as fixed sizes.
DirectReadStatus FindFaceProperties(const PlyElement& face, PlyLayout* layout, std::string* reason)
{
    for (std::size_t i = 0; i < face.properties.size(); ++i) {
        const PlyProperty& property = face.properties[i];
        if (property.name == "vertex_indices" || property.name == "vertex_index") {
            if (layout->faceIndices != kNone)
                return NotHandledBecause(reason, "two vertex index lists on a face");
            // An index list of floats, or a plain value under this name, is declined here, so the
            // readers can load every corner as an integer.
            if (!property.isList || !IsInteger(property.type))
                return NotHandledBecause(reason, "vertex indices that are not a list of integers");
            layout->faceIndices = static_cast<int>(i);
        } else if (property.isList || property.name == "material_index") {
            // assimp gives faces texture coordinates and materials of their own.
            return NotHandledBecause(reason, "a face property other than plain values");
        }
    }
    if (layout->faceIndices == kNone)
        return NotHandledBecause(reason, "faces without vertex indices");
    return DirectReadStatus::Read;
}

// Besides vertex and face, elements of other names are accepted and skipped in the body, except
// tristrips, which hold geometry this reader does not build.
DirectReadStatus FindLayout(const PlyHeader& header, PlyLayout* layout, std::string* reason)
{
    for (std::size_t e = 0; e < header.elements.size(); ++e) {
        const PlyElement& element = header.elements[e];
        // An instance without properties would take no bytes, and CheckCounts divides by an
        // instance's smallest size. With a count of 0 the element is harmless and passes.
        if (element.count != 0 && element.properties.empty())
            return NotHandledBecause(reason, "an element without properties");
        if (element.name == "tristrips")
            return NotHandledBecause(reason, "triangle strips");
        // Points at the layout entry this element fills, so that the check for a second element of
        // the same name is written once.
        int* slot = element.name == "vertex" ? &layout->vertexElement
            : element.name == "face"         ? &layout->faceElement
                                             : nullptr;
        if (slot == nullptr)
            continue;
        if (*slot != kNone)
            return NotHandledBecause(reason, "two " + element.name + " elements");
        *slot = static_cast<int>(e);
    }
    if (layout->vertexElement == kNone)
        return NotHandledBecause(reason, "no vertex element");
    // The quadrilaterals are split by their corners' positions, read by then.
    if (layout->faceElement != kNone && layout->faceElement < layout->vertexElement)
        return NotHandledBecause(reason, "faces before the vertices");
    const DirectReadStatus status = FindVertexProperties(header.elements[layout->vertexElement], layout, reason);
    // A file without a face element is complete at this point; ReadPly then gives its vertices as
    // points.
    if (status != DirectReadStatus::Read || layout->faceElement == kNone)
        return status;
    return FindFaceProperties(header.elements[layout->faceElement], layout, reason);
}

// The fewest bytes an instance of the element takes: binary, its values and list
// counts; ASCII, a character per value and a separator between them.
std::uint64_t SmallestInstance(const PlyElement& element, PlyEncoding encoding)
{
    // A list counts as empty here, with only its count. Three binary floats make 12 bytes, and a
    // uchar-counted list 1, whatever its items are.
    std::uint64_t bytes = 0;
    for (const PlyProperty& property : element.properties)
        bytes += encoding == PlyEncoding::Ascii ? 2 : TypeSize(property.isList ? property.countType : property.type);
    // The last value needs no separator: three values such as "1 2 3" take 2 + 2 + 2 - 1 = 5
    // characters. The element must have a property, or the subtraction would wrap around.
    return encoding == PlyEncoding::Ascii ? bytes - 1 : bytes;
}

// Counts beyond what the file can hold are refused before anything is allocated
// for them, so that a header's numbers never decide how much memory is taken.
DirectReadStatus CheckCounts(const PlyHeader& header, const PlyLayout& layout, const char* end, std::string* reason)
{
    // The bytes not yet spoken for. Each element takes off the least it can need, so the later
    // ones are measured against what is really left for them.
    std::uint64_t room = static_cast<std::uint64_t>(end - header.body);
    for (const PlyElement& element : header.elements) {
        if (element.count == 0)
            continue;
        const std::uint64_t smallest = SmallestInstance(element, header.encoding);
        // Dividing avoids the overflow that count * smallest could meet. With 1000 bytes of room
        // and 12-byte vertices, 1000 / 12 = 83, so a claim of 84 fails. A count that passes also
        // keeps the subtraction below from going under zero.
        if (element.count > room / smallest)
            return FailedBecause(reason,
                "the PLY header claims " + std::to_string(element.count) + " \"" + element.name
                    + "\" elements, more than the rest of the file (" + std::to_string(room) + " bytes) can hold");
        room -= element.count * smallest;
    }
    if (header.elements[layout.vertexElement].count > kMaxVertices)
        return FailedBecause(reason, "the file has too many vertices");
    return DirectReadStatus::Read;
}

// ---- The mesh being built ----

struct PlyMeshBuilder {
    // Borrowed from ReadPly, and must be set before a body reader runs.
    const PlyLayout* layout = nullptr;
    // Zero until StartVertices; AddFace checks every vertex index against it.
    std::size_t vertexCount = 0;
    // Three floats per vertex, sized once by StartVertices and then filled in place.
    std::vector<float> positions;
    // Laid out like positions, and left empty when the file has no normals.
    std::vector<float> normals;
    // Three per triangle, in file order; the two triangles of a quadrilateral are neighbours.
    std::vector<std::uint32_t> indices;
    // The first of the two triangles of each quadrilateral, in order.
    std::vector<std::size_t> quadTriangles;
    bool sawFaces = false;
};

// assimp's triangulation splits a quadrilateral along the diagonal from its concave
// corner, the first corner whose two angles to the opposite corner add up to more
// than pi, and from the first corner when none is. In single precision, in its
// order of operations, so that the same corner is found.
struct Vec3 {
    float x, y, z;
};

// The index must already be checked against the vertex count, as AddFace does before a
// quadrilateral is split.
Vec3 Corner(const std::vector<float>& positions, std::uint32_t index)
{
    return {positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]};
}

// The direction from b to a. Two corners in one place give the zero vector instead of a division
// by zero; its dot products are 0, which acos turns into a right angle.
Vec3 UnitDifference(Vec3 a, Vec3 b)
{
    Vec3 d {a.x - b.x, a.y - b.y, a.z - b.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        d = {d.x * inverse, d.y * inverse, d.z * inverse};
    }
    return d;
}

float Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Returns the position, 0 to 3, within the face. For the corners (-1,-1), (0,0), (1,-1), (0,2) in
// a plane, corner 0 has 72 + 45 = 117 degrees and is passed over; corner 1 has 135 + 135 = 270,
// more than 180, and is returned.
int QuadStartCorner(const std::vector<float>& positions, const std::uint32_t* corner)
{
    const float pi = 3.1415926538f;
    for (int i = 0; i < 4; ++i) {
        const Vec3 v = Corner(positions, corner[i]);
        const Vec3 left = UnitDifference(Corner(positions, corner[(i + 3) % 4]), v);
        const Vec3 diagonal = UnitDifference(Corner(positions, corner[(i + 2) % 4]), v);
        const Vec3 right = UnitDifference(Corner(positions, corner[(i + 1) % 4]), v);
        const float angle = std::acos(Dot(left, diagonal)) + std::acos(Dot(right, diagonal));
        // A comparison with NaN is false, so a corner whose angle cannot be computed, from a
        // position that is not finite or a dot product rounded past 1, is passed over and not
        // chosen.
        if (angle > pi)
            return i;
    }
    return 0;
}

// Takes 3 or 4 corners, already checked by AddFace. The positions must be read by now, since they
// decide how a quadrilateral is split.
void AddPolygon(PlyMeshBuilder* mesh, const std::uint32_t* corner, int corners)
{
    if (corners == 3) {
        mesh->indices.insert(mesh->indices.end(), corner, corner + 3);
        return;
    }
    const int s = QuadStartCorner(mesh->positions, corner);
    // Noted before the insertion, so it is the number of the first new triangle: with 15 indices
    // stored it is 5, and the quadrilateral becomes triangles 5 and 6.
    mesh->quadTriangles.push_back(mesh->indices.size() / 3);
    // Both triangles start at corner s and go round in the face's own direction, which keeps the
    // winding. With s = 1 they are corners (1, 2, 3) and (1, 3, 0).
    mesh->indices.insert(mesh->indices.end(),
        {corner[s], corner[(s + 1) % 4], corner[(s + 2) % 4], corner[s], corner[(s + 2) % 4], corner[(s + 3) % 4]});
}

// assimp's triangulation marks the triangles of one polygon by a common first corner
// and, in a mesh that had polygons, turns a triangle's corners round (keeping its
// winding) where it would otherwise seem to continue the polygon before it: a
// triangle, or both triangles of a quadrilateral, then start from their third corner.
void RotateAsAssimpMarksPolygons(PlyMeshBuilder* mesh)
{
    // Without a quadrilateral the mesh had triangles only, and their corners stay as the file gave
    // them.
    if (mesh->quadTriangles.empty())
        return;
    std::uint32_t* const indices = mesh->indices.data();
    const std::size_t triangles = mesh->indices.size() / 3;
    // Matches no vertex before the first polygon: an index could equal it only in a mesh of 2^32
    // vertices.
    std::uint32_t lastFirst = std::numeric_limits<std::uint32_t>::max();
    std::size_t nextQuad = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t* first = indices + 3 * t;
        // quadTriangles is in ascending order, so one cursor moving along with t finds them all.
        const bool quad = nextQuad < mesh->quadTriangles.size() && mesh->quadTriangles[nextQuad] == t;
        // Triangles (5, 1, 2) and (5, 2, 3) share their first corner, so the second becomes (3, 5,
        // 2).
        if (first[0] == lastFirst) {
            // (a, b, c) becomes (c, a, b); the quadrilateral's second (a, c, d) becomes (c, d, a).
            std::rotate(first, first + 2, first + 3);
            if (quad)
                std::rotate(first + 3, first + 4, first + 6);
        }
        // Taken after the turn, because the next polygon is compared with the corner this one now
        // starts from. After (3, 5, 2) that is 3, so a following triangle starting from 5 is left
        // alone.
        lastFirst = first[0];
        // The second triangle shares its first corner with the first on purpose, so it is stepped
        // over and not compared.
        if (quad) {
            ++nextQuad;
            ++t;
        }
    }
}

// Checks a face's corners and adds its triangles.
DirectReadStatus AddFace(
    PlyMeshBuilder* mesh, const long long* corner, long long corners, std::uint64_t face, std::string* reason)
{
    // Tested before corner is looked at: both body readers pass a bad count on to here without
    // having filled the array, to get the reason from one place.
    if (corners < 3 || corners > 4)
        return NotHandledBecause(reason, "a face of " + std::to_string(corners) + " corners");
    std::uint32_t checked[4];
    for (long long i = 0; i < corners; ++i) {
        // The sign is tested first, so the cast to unsigned sees no negative number. With 8
        // vertices, 7 passes and 8 fails.
        if (corner[i] < 0 || static_cast<unsigned long long>(corner[i]) >= mesh->vertexCount)
            return FailedBecause(reason,
                "face " + std::to_string(face) + " has a vertex index out of range (" + std::to_string(corner[i])
                    + " of " + std::to_string(mesh->vertexCount) + " vertices)");
        checked[i] = static_cast<std::uint32_t>(corner[i]);
    }
    // Only after every corner has passed, since splitting a quadrilateral looks up positions by
    // these indices.
    AddPolygon(mesh, checked, static_cast<int>(corners));
    // Tested after the face is added, so the array goes over the limit by one face at most before
    // reading stops.
    if (mesh->indices.size() > 3 * kMaxTriangles)
        return FailedBecause(reason, "the file has too many triangles");
    return DirectReadStatus::Read;
}

// CheckCounts must have bounded the count, as the full size is allocated here. The arrays are not
// resized afterwards, so the pointers Fields takes into them stay valid while the vertices are
// read.
void StartVertices(PlyMeshBuilder* mesh, std::uint64_t count)
{
    mesh->vertexCount = static_cast<std::size_t>(count);
    mesh->positions.resize(3 * mesh->vertexCount);
    if (mesh->layout->HasNormals())
        mesh->normals.resize(3 * mesh->vertexCount);
}

// Room for the triangles the rest of the file can hold, as faces of three corners
// each taking at least faceBytes.
void StartFaces(PlyMeshBuilder* mesh, std::uint64_t count, std::size_t roomBytes, std::size_t faceBytes)
{
    mesh->sawFaces = true;
    // faceBytes must not be 0; both callers pass at least the size of a count and three indices.
    const std::uint64_t fit = roomBytes / faceBytes;
    // This only reserves. A quadrilateral adds six indices where three were allowed for, so the
    // array may still grow.
    mesh->indices.reserve(3 * static_cast<std::size_t>(count < fit ? count : fit));
}

// The instance is counted from 0: a file that breaks off in the last of 8 vertices is reported as
// element 7 of 8.
std::string EndedWithin(const PlyElement& element, std::uint64_t instance)
{
    return "the file ends within \"" + element.name + "\" element " + std::to_string(instance) + " of "
        + std::to_string(element.count);
}

// ---- Binary ----

template <typename T, bool Swap> T Load(const char* p)
{
    // Copied through memcpy because values in the file need not be aligned for their type. The
    // caller must have checked that sizeof(T) bytes are left.
    T value;
    if constexpr (Swap && sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        // Puts the bytes in reverse order: a big-endian 16-bit 01 02 is copied as 02 01, which a
        // little-endian host reads as 258.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = static_cast<unsigned char>(p[sizeof(T) - 1 - i]);
        std::memcpy(&value, bytes, sizeof(T));
    } else {
        std::memcpy(&value, p, sizeof(T));
    }
    return value;
}

// The value as a double, exact for every type, so that its float is what a direct
// conversion gives.
template <bool Swap> double LoadAsDouble(PlyType type, const char* p)
{
    switch (type) {
    case PlyType::Int8:
        return Load<std::int8_t, Swap>(p);
    case PlyType::UInt8:
        return Load<std::uint8_t, Swap>(p);
    case PlyType::Int16:
        return Load<std::int16_t, Swap>(p);
    case PlyType::UInt16:
        return Load<std::uint16_t, Swap>(p);
    case PlyType::Int32:
        return Load<std::int32_t, Swap>(p);
    case PlyType::UInt32:
        return Load<std::uint32_t, Swap>(p);
    case PlyType::Float32:
        return Load<float, Swap>(p);
    case PlyType::Float64:
        return Load<double, Swap>(p);
    }
    return 0.0;
}

// An integer type's value (every one fits a double exactly).
template <bool Swap> long long LoadInteger(PlyType type, const char* p)
{
    // For integer types only; a floating-point value could lie outside long long. The header
    // checks keep list counts and vertex indices to integer types.
    return static_cast<long long>(LoadAsDouble<Swap>(type, p));
}

// A property's values of count fixed-size instances into every third float.
template <typename T, bool Swap> void Gather(const char* first, std::size_t stride, std::size_t count, float* out)
{
    // out points at one component of the first vertex: given positions.data() + 1, it fills the y
    // values at 1, 4, 7 and so on.
    for (std::size_t i = 0; i < count; ++i)
        out[3 * i] = static_cast<float>(Load<T, Swap>(first + i * stride));
}

// The type is chosen once per call and not once per value, so Gather's loop runs without a switch
// in it.
template <bool Swap> void GatherAs(PlyType type, const char* first, std::size_t stride, std::size_t count, float* out)
{
    switch (type) {
    case PlyType::Int8:
        return Gather<std::int8_t, Swap>(first, stride, count, out);
    case PlyType::UInt8:
        return Gather<std::uint8_t, Swap>(first, stride, count, out);
    case PlyType::Int16:
        return Gather<std::int16_t, Swap>(first, stride, count, out);
    case PlyType::UInt16:
        return Gather<std::uint16_t, Swap>(first, stride, count, out);
    case PlyType::Int32:
        return Gather<std::int32_t, Swap>(first, stride, count, out);
    case PlyType::UInt32:
        return Gather<std::uint32_t, Swap>(first, stride, count, out);
    case PlyType::Float32:
        return Gather<float, Swap>(first, stride, count, out);
    case PlyType::Float64:
        return Gather<double, Swap>(first, stride, count, out);
    }
}

// Swap says whether the file's byte order is the reverse of the host's. Each step checks the room
// left before it moves p, so p does not pass the end of the input.
template <bool Swap> class BinaryBody {
public:
    BinaryBody(const ReadInput& input, const PlyHeader& header, PlyMeshBuilder* mesh)
        : input(input)
        , header(header)
        , mesh(mesh)
        , p(header.body)
    {
    }

    // Binary data has nothing to mark where an element starts, so each of these calls must leave p
    // exactly at its element's end, or the next one would read from the wrong byte. Bytes after
    // the last element are not looked at.
    DirectReadStatus Read(std::string* reason)
    {
        for (std::size_t e = 0; e < header.elements.size(); ++e) {
            const PlyElement& element = header.elements[e];
            const int which = static_cast<int>(e);
            DirectReadStatus status = which == mesh->layout->vertexElement ? ReadVertices(element, reason)
                : which == mesh->layout->faceElement                       ? ReadFaces(element, reason)
                                                                           : Skip(element, reason);
            if (status != DirectReadStatus::Read)
                return status;
        }
        return DirectReadStatus::Read;
    }

private:
    std::size_t Room() const { return static_cast<std::size_t>(input.end - p); }

    // *bytes is the instance's size only when this returns true; when a list is met it holds a
    // partial sum.
    static bool FixedSize(const PlyElement& element, std::size_t* bytes)
    {
        *bytes = 0;
        for (const PlyProperty& property : element.properties) {
            if (property.isList)
                return false;
            *bytes += TypeSize(property.type);
        }
        return true;
    }

    // Past one instance of a property; false, with the status in *status, if the file
    // ends first or a list has a negative count.
    bool SkipProperty(const PlyElement& element, const PlyProperty& property, std::uint64_t instance,
        DirectReadStatus* status, std::string* reason)
    {
        // For a plain value this is the value itself, and the items that follow number 0. For a
        // list of 3 ints counted by a uchar it is 1, and the items add 12.
        const std::size_t countBytes = TypeSize(property.isList ? property.countType : property.type);
        if (Room() < countBytes) {
            *status = FailedBecause(reason, EndedWithin(element, instance));
            return false;
        }
        const long long items = property.isList ? LoadInteger<Swap>(property.countType, p) : 0;
        p += countBytes;
        if (items < 0) {
            *status = NotHandledBecause(reason, "a list of a negative count");
            return false;
        }
        // Cannot overflow: a count is below 2^32 and an item is at most 8 bytes.
        const std::uint64_t bytes = static_cast<std::uint64_t>(items) * TypeSize(property.type);
        if (Room() < bytes) {
            *status = FailedBecause(reason, EndedWithin(element, instance));
            return false;
        }
        p += bytes;
        return true;
    }

    // Fixed-size instances: CheckCounts has bounded the count, but lists before them
    // may have taken more than their fewest bytes.
    bool FitsFixed(const PlyElement& element, std::size_t stride) const
    {
        // The count is tested first because an element of count 0 may have no properties, and its
        // stride of 0 must not be divided by. Dividing also spares count * stride from overflow.
        return element.count == 0 || element.count <= Room() / stride;
    }

    DirectReadStatus Skip(const PlyElement& element, std::string* reason)
    {
        std::size_t stride = 0;
        if (FixedSize(element, &stride)) {
            // Room() / stride is how many whole instances are left, which is also the number,
            // counted from 0, of the one cut short.
            if (!FitsFixed(element, stride))
                return FailedBecause(reason, EndedWithin(element, Room() / stride));
            p += element.count * stride;
            return DirectReadStatus::Read;
        }
        DirectReadStatus status = DirectReadStatus::Read;
        // Each instance can have its own size, so the end is found only by walking through them
        // all.
        for (std::uint64_t i = 0; i < element.count; ++i) {
            for (const PlyProperty& property : element.properties) {
                if (!SkipProperty(element, property, i, &status, reason))
                    return status;
            }
            // p does not go back, so nothing before it is needed again.
            input.ReleaseBefore(p);
        }
        return DirectReadStatus::Read;
    }

    // The float fields of the vertex element: position and normal components, and
    // the offset of each within a fixed-size vertex.
    struct Field {
        int property;
        // Points at this component of vertex 0; that of vertex v is out[3 * v].
        float* out;
    };

    // Call after StartVertices: the pointers lead into arrays that must already have their full
    // size.
    std::vector<Field> Fields() const
    {
        std::vector<Field> fields;
        for (int c = 0; c < 3; ++c) {
            fields.push_back({mesh->layout->position[c], mesh->positions.data() + c});
            if (mesh->layout->HasNormals())
                fields.push_back({mesh->layout->normal[c], mesh->normals.data() + c});
        }
        return fields;
    }

    DirectReadStatus ReadVertices(const PlyElement& element, std::string* reason)
    {
        // Comes before either way of reading, as both write into arrays of the final size.
        StartVertices(mesh, element.count);
        std::size_t stride = 0;
        if (!FixedSize(element, &stride))
            return ReadListVertices(element, reason);
        if (!FitsFixed(element, stride))
            return FailedBecause(reason, EndedWithin(element, Room() / stride));
        ReadFixedVertices(element, stride);
        return DirectReadStatus::Read;
    }

    // Vertices of one size, read a block at a time so that a block's bytes stay in
    // cache while each field is gathered from them.
    void ReadFixedVertices(const PlyElement& element, std::size_t stride)
    {
        // Running sums of the property sizes: float x, y, z and a uchar give offsets 0, 4, 8 and
        // 12, and a stride of 13.
        std::vector<std::size_t> offsets(element.properties.size());
        std::size_t offset = 0;
        for (std::size_t i = 0; i < element.properties.size(); ++i) {
            offsets[i] = offset;
            offset += TypeSize(element.properties[i].type);
        }
        const std::vector<Field> fields = Fields();
        constexpr std::size_t kBlock = 4096;
        for (std::size_t first = 0; first < mesh->vertexCount; first += kBlock) {
            // The last block may be short: 10000 vertices are read as 4096, 4096 and 1808.
            const std::size_t count = std::min(kBlock, mesh->vertexCount - first);
            const char* block = p + first * stride;
            for (const Field& field : fields)
                GatherAs<Swap>(element.properties[field.property].type, block + offsets[field.property], stride, count,
                    field.out + 3 * first);
            input.ReleaseBefore(block);
        }
        // p stays at the element's start during the loop, as blocks are addressed from it, and
        // moves past all vertices at once. FitsFixed has already confirmed that they are there.
        p += mesh->vertexCount * stride;
    }

    // For vertices that carry a list: their sizes differ, so no offset can be worked out in
    // advance and each property is stepped over in turn.
    DirectReadStatus ReadListVertices(const PlyElement& element, std::string* reason)
    {
        const std::vector<Field> fields = Fields();
        // Indexed by property; null where the value is not wanted.
        std::vector<float*> target(element.properties.size(), nullptr);
        for (const Field& field : fields)
            target[field.property] = field.out;
        DirectReadStatus status = DirectReadStatus::Read;
        for (std::size_t v = 0; v < mesh->vertexCount; ++v) {
            for (std::size_t i = 0; i < element.properties.size(); ++i) {
                const PlyProperty& property = element.properties[i];
                // Loads without moving p; SkipProperty then steps over the value and reports a
                // file that ends here, so the room test need only guard the load. A property with
                // a target is not a list, as FindVertexProperties made sure.
                if (target[i] != nullptr && Room() >= TypeSize(property.type))
                    target[i][3 * v] = static_cast<float>(LoadAsDouble<Swap>(property.type, p));
                if (!SkipProperty(element, property, v, &status, reason))
                    return status;
            }
            input.ReleaseBefore(p);
        }
        return DirectReadStatus::Read;
    }

    DirectReadStatus ReadFaces(const PlyElement& element, std::string* reason)
    {
        const int list = mesh->layout->faceIndices;
        const PlyProperty& indices = element.properties[list];
        // The bytes of the plain properties on either side of the index list, the same for every
        // face.
        std::size_t before = 0, after = 0;
        for (int i = 0; i < static_cast<int>(element.properties.size()); ++i) {
            if (i != list)
                (i < list ? before : after) += TypeSize(element.properties[i].type);
        }
        const std::size_t countBytes = TypeSize(indices.countType), indexBytes = TypeSize(indices.type);
        StartFaces(mesh, element.count, Room(), before + countBytes + 3 * indexBytes + after);
        // A one-byte count may be signed or not; a 3 is the same byte in both.
        const bool plainTriangles = before == 0 && after == 0 && countBytes == 1
            && (indices.type == PlyType::Int32 || indices.type == PlyType::UInt32);
        long long corner[4];
        for (std::uint64_t f = 0; f < element.count; ++f) {
            // Tried again before each face, so a quadrilateral among triangles is read the general
            // way and the fast way then resumes after it.
            if (plainTriangles) {
                // f moves on by the faces just read and is then the number of the one that stopped
                // the run, which keeps the numbers in error messages right.
                f += ReadPlainTriangles(indices.type, element.count - f);
                if (f == element.count)
                    break;
            }
            if (Room() < before + countBytes)
                return FailedBecause(reason, EndedWithin(element, f));
            p += before;
            const long long corners = LoadInteger<Swap>(indices.countType, p);
            p += countBytes;
            // Returns before the count is used for a size or to fill the array of four; AddFace
            // refuses it and gives the reason.
            if (corners < 3 || corners > 4)
                return AddFace(mesh, corner, corners, f, reason);
            // Covers the corners and the values after them in one test, so the loads and steps
            // below need none of their own.
            if (Room() < static_cast<std::size_t>(corners) * indexBytes + after)
                return FailedBecause(reason, EndedWithin(element, f));
            for (long long i = 0; i < corners; ++i, p += indexBytes)
                corner[i] = LoadInteger<Swap>(indices.type, p);
            p += after;
            const DirectReadStatus status = AddFace(mesh, corner, corners, f, reason);
            if (status != DirectReadStatus::Read)
                return status;
            // Once in 65536 faces here; ReadPlainTriangles makes this call itself for each block.
            if ((f & 0xffff) == 0)
                input.ReleaseBefore(p);
        }
        return DirectReadStatus::Read;
    }

    // Faces of nothing but a one-byte count and 32-bit integer indices, as nearly every
    // binary PLY stores them: up to `count` of them read straight into the indices,
    // in blocks, for as long as they are triangles within the vertices, the file and
    // the triangle limit. Returns how many it read; the face it stops at is read the
    // general way, which also tells what is wrong with it.
    std::uint64_t ReadPlainTriangles(PlyType indexType, std::uint64_t count)
    {
        // A record is one count byte and three 4-byte indices: 1 + 3 * 4 = 13.
        constexpr std::size_t kRecord = 13, kBlock = 4096;
        std::vector<std::uint32_t>& indices = mesh->indices;
        // A negative int32 reads as an unsigned index of 2^31 or more.
        const std::uint64_t vertices = indexType == PlyType::Int32
            ? std::min<std::uint64_t>(mesh->vertexCount, std::uint64_t(1) << 31)
            : mesh->vertexCount;
        // The smallest of the faces asked for, the whole records left in the file and the
        // triangles left under the limit. The inner min keeps the subtraction from wrapping
        // around.
        const std::uint64_t room = std::min<std::uint64_t>(
            {count, Room() / kRecord, kMaxTriangles - std::min<std::uint64_t>(kMaxTriangles, indices.size() / 3)});
        std::uint64_t read = 0;
        while (read < room) {
            const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, room - read));
            const std::size_t at = indices.size();
            // Grown by a whole block first so that the indices can be written in place; the part
            // not used is cut off after the loop.
            indices.resize(at + 3 * block);
            std::size_t taken = 0;
            // A break skips the step of p, so p is left at the start of the record that was
            // refused, where the general way takes over.
            for (; taken < block; ++taken, p += kRecord) {
                if (static_cast<unsigned char>(*p) != 3)
                    break;
                std::uint32_t* out = indices.data() + at + 3 * taken;
                bool inRange = true;
                for (int i = 0; i < 3; ++i) {
                    out[i] = Load<std::uint32_t, Swap>(p + 1 + 4 * i);
                    inRange = inRange && out[i] < vertices;
                }
                if (!inRange)
                    break;
            }
            // Also drops what a refused record had already written, since taken does not count it.
            indices.resize(at + 3 * taken);
            read += taken;
            input.ReleaseBefore(p);
            // A block cut short means a record was refused, so going on would only meet it again.
            if (taken < block)
                break;
        }
        return read;
    }

    const ReadInput& input;
    const PlyHeader& header;
    PlyMeshBuilder* mesh;
    // The next byte to read.
    const char* p;
};

// ---- ASCII ----

// One instance per line, as assimp reads them: blank lines are passed over, values
// beyond the element's on a line are ignored.
class AsciiBody {
public:
    AsciiBody(const ReadInput& input, const PlyHeader& header, PlyMeshBuilder* mesh)
        : input(input)
        , header(header)
        , mesh(mesh)
        , p(header.body)
    {
    }

    // Each instance takes one line that is not blank. A face list therefore cannot run on into the
    // next line, and a file with too few lines fails at the first instance missing.
    DirectReadStatus Read(std::string* reason)
    {
        for (std::size_t e = 0; e < header.elements.size(); ++e) {
            const PlyElement& element = header.elements[e];
            const int which = static_cast<int>(e);
            if (which == mesh->layout->vertexElement)
                StartVertices(mesh, element.count);
            else if (which == mesh->layout->faceElement)
                // A face line "3 0 1 2" takes at least 8 bytes.
                StartFaces(mesh, element.count, static_cast<std::size_t>(input.end - p), 8);
            for (std::uint64_t i = 0; i < element.count; ++i) {
                if (!NextLine())
                    return FailedBecause(reason, EndedWithin(element, i));
                const DirectReadStatus status = which == mesh->layout->vertexElement ? ReadVertex(element, i, reason)
                    : which == mesh->layout->faceElement                             ? ReadFace(element, i, reason)
                                                                                     : SkipLine(element, reason);
                if (status != DirectReadStatus::Read)
                    return status;
                if ((i & 0xffff) == 0)
                    input.ReleaseBefore(p);
            }
        }
        return DirectReadStatus::Read;
    }

private:
    // Moves to the next line that holds anything; false at the file's end.
    bool NextLine()
    {
        // EndLine leaves p at the line's newline, so this loop also steps over the end of the line
        // before.
        while (p != input.end && textscan::IsSpace(*p))
            ++p;
        if (p == input.end)
            return false;
        lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(input.end - p)));
        // The last line of a file need not end with a newline.
        if (lineEnd == nullptr)
            lineEnd = input.end;
        return true;
    }

    // Empty once the line has no more values. It does not look past lineEnd, so NextLine must have
    // been called first.
    std::string_view Token() { return textscan::NextTokenOnLine(&p, lineEnd); }

    DirectReadStatus ShortLine(std::string* reason)
    {
        return NotHandledBecause(reason, "a line with fewer values than its element has");
    }

    // Whatever is left of the line is dropped here, which is how surplus values come to be
    // ignored.
    void EndLine() { p = lineEnd; }

    // A list's item count; false, with the status in *status, when it is not one.
    bool ListCount(const PlyProperty& property, long long* items, DirectReadStatus* status, std::string* reason)
    {
        const std::string_view token = Token();
        if (token.empty()) {
            *status = ShortLine(reason);
            return false;
        }
        // The order matters: *items is looked at only after it has been parsed. "300" counted by a
        // uchar is refused, as is "-1" by a char.
        if (!textscan::ParseInteger(token, items) || !InRange(property.countType, *items) || *items < 0) {
            *status = NotHandledBecause(reason, "a list count that is not a count");
            return false;
        }
        return true;
    }

    // A line may end before the values of properties that are not read: assimp takes
    // them as missing.
    bool LineEnded() const
    {
        // Looks ahead with a copy, so asking does not use up any of the line.
        const char* q = p;
        while (q != lineEnd && textscan::IsBlank(*q))
            ++q;
        return q == lineEnd;
    }

    DirectReadStatus SkipLine(const PlyElement& element, std::string* reason)
    {
        // A line may stop between properties but not inside one: for three plain values "1 2" is
        // accepted, while a list line "3 0 1" is short by an item.
        for (const PlyProperty& property : element.properties) {
            if (LineEnded())
                break;
            // A plain value is treated as a list of one item without a count.
            long long items = 1;
            DirectReadStatus status = DirectReadStatus::Read;
            if (property.isList && !ListCount(property, &items, &status, reason))
                return status;
            for (long long i = 0; i < items; ++i) {
                if (Token().empty())
                    return ShortLine(reason);
            }
        }
        EndLine();
        return DirectReadStatus::Read;
    }

    // Whether any of the properties from first on is one the reader reads.
    bool ReadsFrom(const PlyElement& element, int first, bool face) const
    {
        // The face flag picks which of the layout's indices to compare with, as a property index
        // has a meaning only within its own element.
        const PlyLayout& layout = *mesh->layout;
        for (int i = first; i < static_cast<int>(element.properties.size()); ++i) {
            for (int c = 0; c < 3; ++c) {
                if (!face && (i == layout.position[c] || i == layout.normal[c]))
                    return true;
            }
            if (face && i == layout.faceIndices)
                return true;
        }
        return false;
    }

    bool ParseValue(PlyType type, std::string_view token, float* value)
    {
        // Parsed as a float directly, since going through a double could round twice.
        if (type == PlyType::Float32)
            return textscan::ParseFloat(token, value);
        if (type == PlyType::Float64) {
            // Parsed in full width and then narrowed, as the binary reader does with its doubles.
            double wide = 0.0;
            const bool ok = textscan::ParseDouble(token, &wide);
            *value = static_cast<float>(wide);
            return ok;
        }
        long long integer = 0;
        // The declared type limits the value even though a float is stored: "300" as a uchar is
        // refused. *value is written in that case too, so callers must heed the result.
        const bool ok = textscan::ParseInteger(token, &integer) && InRange(type, integer);
        *value = static_cast<float>(integer);
        return ok;
    }

    DirectReadStatus ReadVertex(const PlyElement& element, std::uint64_t v, std::string* reason)
    {
        const PlyLayout& layout = *mesh->layout;
        for (int i = 0; i < static_cast<int>(element.properties.size()); ++i) {
            // With x y z red green blue, the line "1 2 3" is complete. With x y z nx ny nz it is
            // not: the loop goes on, finds no token, and reports a short line.
            if (LineEnded() && !ReadsFrom(element, i, false))
                break;
            const PlyProperty& property = element.properties[i];
            // Stays null for properties the mesh does not keep; their tokens are taken from the
            // line but not parsed, so they need not be numbers.
            float* target = nullptr;
            for (int c = 0; c < 3; ++c) {
                if (i == layout.position[c])
                    target = &mesh->positions[3 * v + c];
                else if (i == layout.normal[c])
                    target = &mesh->normals[3 * v + c];
            }
            long long items = 1;
            DirectReadStatus status = DirectReadStatus::Read;
            if (property.isList && !ListCount(property, &items, &status, reason))
                return status;
            for (long long item = 0; item < items; ++item) {
                const std::string_view token = Token();
                if (token.empty())
                    return ShortLine(reason);
                if (target != nullptr && !ParseValue(property.type, token, target))
                    return NotHandledBecause(reason, "a vertex value that is not a number of its type");
            }
        }
        EndLine();
        return DirectReadStatus::Read;
    }

    DirectReadStatus ReadFace(const PlyElement& element, std::uint64_t f, std::string* reason)
    {
        long long corner[4] = {};
        long long corners = 0;
        for (int i = 0; i < static_cast<int>(element.properties.size()); ++i) {
            if (LineEnded() && !ReadsFrom(element, i, true))
                break;
            const PlyProperty& property = element.properties[i];
            // FindFaceProperties let no other list through, so a property besides the indices is
            // exactly one token.
            if (i != mesh->layout->faceIndices) {
                if (Token().empty())
                    return ShortLine(reason);
                continue;
            }
            DirectReadStatus status = DirectReadStatus::Read;
            if (!ListCount(property, &corners, &status, reason))
                return status;
            // Must come before the loop below, which would write past the array of four for a
            // larger count.
            if (corners < 3 || corners > 4)
                return AddFace(mesh, corner, corners, f, reason);
            for (long long c = 0; c < corners; ++c) {
                const std::string_view token = Token();
                if (token.empty())
                    return ShortLine(reason);
                // Checks the token against its type only: "-1" in a list of ints passes here, and
                // AddFace then fails it as out of range.
                if (!textscan::ParseInteger(token, &corner[c]) || !InRange(property.type, corner[c]))
                    return NotHandledBecause(reason, "a vertex index that is not an integer of its type");
            }
        }
        EndLine();
        // Added only when the whole line has been read, so a line that turns out short leaves no
        // triangle behind.
        return AddFace(mesh, corner, corners, f, reason);
    }

    const ReadInput& input;
    const PlyHeader& header;
    PlyMeshBuilder* mesh;
    const char* p;
    // The current line's newline or the end of the input; set by NextLine for each instance.
    const char* lineEnd = nullptr;
};

// Swap is true for big-endian files only, which is right because the host is little-endian, as
// asserted below. The reader lives just for this call, so the references it keeps stay valid.
DirectReadStatus ReadBody(const ReadInput& input, const PlyHeader& header, PlyMeshBuilder* mesh, std::string* reason)
{
    switch (header.encoding) {
    case PlyEncoding::Ascii:
        return AsciiBody(input, header, mesh).Read(reason);
    case PlyEncoding::BinaryLittleEndian:
        return BinaryBody<false>(input, header, mesh).Read(reason);
    case PlyEncoding::BinaryBigEndian:
        return BinaryBody<true>(input, header, mesh).Read(reason);
    }
    return NotHandledBecause(reason, "an unknown format");
}

} // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the binary readers assume a little-endian host");

DirectReadStatus ReadPly(const ReadInput& input, LoadedModel* model, std::string* reason)
{
    // Cleared first, and filled only at the very end, so a read that does not succeed leaves the
    // model without meshes.
    model->meshes.clear();
    PlyHeader header;
    PlyLayout layout;
    DirectReadStatus status = ParseHeader(input, &header, reason);
    // Each step needs what the one before it filled in, so it runs only after a status of Read.
    if (status == DirectReadStatus::Read)
        status = FindLayout(header, &layout, reason);
    if (status == DirectReadStatus::Read)
        status = CheckCounts(header, layout, input.end, reason);
    if (status != DirectReadStatus::Read)
        return status;
    if (header.elements[layout.vertexElement].count == 0)
        return FailedBecause(reason, "the file holds no geometry");
    PlyMeshBuilder built;
    // The builder only borrows the layout; both are locals here, so it stays valid for the whole
    // read.
    built.layout = &layout;
    status = ReadBody(input, header, &built, reason);
    if (status != DirectReadStatus::Read)
        return status;
    // Waits for the complete list of faces: each polygon is compared with the one before it, and a
    // quadrilateral anywhere in the file makes the earlier triangles subject to the turning too.
    RotateAsAssimpMarksPolygons(&built);
    LoadedMesh mesh;
    // Moved first of all, so that the vertex count asked for below is taken from a mesh that has
    // its positions.
    mesh.positions = std::move(built.positions);
    mesh.normals = std::move(built.normals);
    mesh.indices = std::move(built.indices);
    // Without faces assimp gives the vertices as a point cloud.
    if (mesh.indices.empty())
        mesh.pointCount = mesh.VertexCount();
    model->meshes.push_back(std::move(mesh));
    return DirectReadStatus::Read;
}
