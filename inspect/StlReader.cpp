/*
 * Decides from the file's size, then from its first word, whether the bytes are binary or ASCII
 * STL, and fills the model with meshes that share no vertices between facets. ReadStl does the
 * choosing and hands over to ReadBinary or AsciiStl. Both end in AddFacetIndices, and both report
 * malformed data as failed; forms left to another reader come back as NotHandled with a reason.
 * Helpers may leave finished meshes behind when they stop early, so ReadStl empties the model
 * unless the status is Read.
 */
#include "StlReader.h"
#include "DirectReadSupport.h"
#include "TextScan.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kBinaryHeaderBytes = 84;
constexpr std::size_t kBinaryFacetBytes = 50;

std::uint32_t BinaryFacetCount(const ReadInput& input)
{
    // Reads bytes 80 to 83, so the caller must have checked for 84 bytes, as ReadStl does before
    // both calls. The copy avoids an unaligned read and takes the count in the machine's own byte
    // order.
    std::uint32_t count = 0;
    std::memcpy(&count, input.begin + 80, sizeof(count));
    return count;
}

void AddFacetIndices(LoadedMesh* mesh, std::size_t facets)
{
    // Numbers the corners in stored order: two facets give 0 to 5.
    mesh->indices.resize(3 * facets);
    for (std::size_t i = 0; i < mesh->indices.size(); ++i)
        mesh->indices[i] = static_cast<std::uint32_t>(i);
}

DirectReadStatus ReadBinary(const ReadInput& input, std::size_t facets, LoadedModel* model, std::string* reason)
{
    if (facets == 0)
        return FailedBecause(reason, "the binary STL file holds no facets");
    // Checked before the arrays are sized. One facet is three vertices, hence nine position and
    // nine normal floats.
    if (3 * facets > kMaxVertices)
        return FailedBecause(reason, "the file has too many vertices");
    LoadedMesh mesh;
    mesh.positions.resize(9 * facets);
    mesh.normals.resize(9 * facets);
    const char* p = input.begin + kBinaryHeaderBytes;
    // A record is 12 bytes of normal, 36 of corners and 2 more that the stride of 50 passes over
    // unread.
    for (std::size_t f = 0; f < facets; ++f, p += kBinaryFacetBytes) {
        float* normal = &mesh.normals[9 * f];
        std::memcpy(normal, p, 3 * sizeof(float));
        std::memcpy(normal + 3, normal, 3 * sizeof(float));
        std::memcpy(normal + 6, normal, 3 * sizeof(float));
        std::memcpy(&mesh.positions[9 * f], p + 3 * sizeof(float), 9 * sizeof(float));
        // Every 65536 facets (3276800 bytes) the input is told that the bytes before p are done
        // with; the current facet has been copied by then.
        if ((f & 0xffff) == 0)
            input.ReleaseBefore(p);
    }
    AddFacetIndices(&mesh, facets);
    model->meshes.push_back(std::move(mesh));
    return DirectReadStatus::Read;
}

// ---- ASCII ----

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// At least "solid" and one more character from p on, after spaces and tabs (and line
// ends, after a first solid): how assimp tells whether a solid follows.
bool SolidFollows(const char* p, const char* end, bool crossLines)
{
    while (p != end && (*p == ' ' || *p == '\t' || (crossLines && textscan::IsSpace(*p))))
        ++p;
    // The comparison is strict, so a file ending in a bare "solid" has none, while "solid" and a
    // line end does. Only the prefix counts: "solidcube" passes too.
    return end - p > 5 && std::memcmp(p, "solid", 5) == 0;
}

// Parses in one forward pass: Read goes from solid to solid, ReadSolid from facet to facet, and
// all of them advance the one cursor p. It keeps a reference to the input, which must outlive it.
class AsciiStl {
public:
    explicit AsciiStl(const ReadInput& input)
        : input(input)
        , p(input.begin)
    {
    }

    DirectReadStatus Read(LoadedModel* model, std::string* reason)
    {
        // Line ends may come before a solid only once a mesh has been stored, so this relies on
        // ReadStl having cleared the model.
        while (SolidFollows(p, input.end, !model->meshes.empty())) {
            LoadedMesh mesh;
            const DirectReadStatus status = ReadSolid(&mesh, reason);
            if (status != DirectReadStatus::Read)
                return status;
            model->meshes.push_back(std::move(mesh));
        }
        // A solid without facets stays as an empty mesh when another has vertices; the file fails
        // only when all are empty.
        for (const LoadedMesh& mesh : model->meshes) {
            if (mesh.VertexCount() != 0)
                return DirectReadStatus::Read;
        }
        return FailedBecause(reason, "the file holds no geometry");
    }

private:
    // The solid's name is the word right after "solid", as assimp takes it; the rest
    // of that line is passed over, which assimp does too unless it holds keywords.
    DirectReadStatus ReadName(LoadedMesh* mesh, std::string* reason)
    {
        // Needs no test for the end: SolidFollows has just found "solid" ahead, and the caller
        // must keep that order.
        while (textscan::IsSpace(*p))
            ++p;
        p += 5;
        // Stops at a line end, so "solid" alone on its line gives an empty name instead of taking
        // the next line's first word. "solid left wheel" gives "left".
        while (p != input.end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* name = p;
        while (p != input.end && !textscan::IsSpace(*p))
            ++p;
        mesh->name.assign(name, static_cast<std::size_t>(p - name));
        for (;;) {
            const std::string_view word = textscan::NextTokenOnLine(&p, input.end);
            if (word.empty())
                break;
            if (word == "facet" || word == "vertex" || StartsWith(word, "endsolid"))
                return NotHandledBecause(reason, "keywords on a solid's first line");
        }
        return DirectReadStatus::Read;
    }

    std::string_view Token() { return textscan::NextToken(&p, input.end); }

    // The next token is the word; false at the file's end (then *ended) or another word.
    bool Expect(std::string_view word, bool* ended)
    {
        const std::string_view token = Token();
        *ended = token.empty();
        return token == word;
    }

    // Leaves *ended telling whether the last token asked for was missing; an empty token also
    // fails ParseFloat, so the file's end always gives false.
    bool ReadVector(float* out, bool* ended)
    {
        for (int c = 0; c < 3; ++c) {
            const std::string_view token = Token();
            *ended = token.empty();
            if (!textscan::ParseFloat(token, &out[c]))
                return false;
        }
        return true;
    }

    DirectReadStatus Unexpected(bool ended, std::string* reason)
    {
        if (ended)
            return FailedBecause(reason, "the file ends within a facet");
        return NotHandledBecause(reason, "an STL facet of another shape");
    }

    // After "facet": normal, loop of three vertices, end of loop and facet.
    DirectReadStatus ReadFacet(LoadedMesh* mesh, std::string* reason)
    {
        bool ended = false;
        float normal[3];
        // The chain stops at the first mismatch, so ended still describes the token that failed
        // when Unexpected chooses between failure and NotHandled.
        if (!Expect("normal", &ended) || !ReadVector(normal, &ended) || !Expect("outer", &ended)
            || !Expect("loop", &ended))
            return Unexpected(ended, reason);
        // Corners wait here until "endfacet" has been read, so a broken facet adds nothing and
        // positions and normals stay equally long.
        float corners[9];
        for (int v = 0; v < 3; ++v) {
            if (!Expect("vertex", &ended) || !ReadVector(corners + 3 * v, &ended))
                return Unexpected(ended, reason);
        }
        if (!Expect("endloop", &ended) || !Expect("endfacet", &ended))
            return Unexpected(ended, reason);
        mesh->positions.insert(mesh->positions.end(), corners, corners + 9);
        for (int v = 0; v < 3; ++v)
            mesh->normals.insert(mesh->normals.end(), normal, normal + 3);
        return DirectReadStatus::Read;
    }

    DirectReadStatus ReadSolid(LoadedMesh* mesh, std::string* reason)
    {
        DirectReadStatus status = ReadName(mesh, reason);
        // A facet takes at least "facet normal 0 0 0 outer loop", three "vertex 0 0 0"
        // and "endloop endfacet": some 80 bytes for 9 + 9 floats.
        const std::size_t facets = static_cast<std::size_t>(input.end - p) / 80;
        // With 8000 bytes left this reserves for 100 facets, 900 floats in each array. Every solid
        // reserves for the whole rest of the file, which is why the arrays are shrunk at the end.
        mesh->positions.reserve(9 * facets);
        mesh->normals.reserve(9 * facets);
        while (status == DirectReadStatus::Read) {
            const std::string_view token = Token();
            // assimp takes a solid that runs to the file's end without "endsolid".
            if (token.empty())
                break;
            if (StartsWith(token, "endsolid")) {
                // The name after "endsolid" must be skipped, or the search for the next solid
                // would stop at it.
                textscan::SkipLine(&p, input.end);
                break;
            }
            if (token != "facet")
                return NotHandledBecause(reason, "an STL line of another kind");
            status = ReadFacet(mesh, reason);
            // Positions hold three floats a vertex, so the limit is tripled. Testing after each
            // facet bounds the growth to one facet past it.
            if (mesh->positions.size() > 3 * kMaxVertices)
                return FailedBecause(reason, "the file has too many vertices");
            // The tokens are views into the input, but none is used after this point, and the
            // solid's name was copied.
            input.ReleaseBefore(p);
        }
        if (status != DirectReadStatus::Read)
            return status;
        mesh->positions.shrink_to_fit();
        mesh->normals.shrink_to_fit();
        AddFacetIndices(mesh, mesh->positions.size() / 9);
        return DirectReadStatus::Read;
    }

    const ReadInput& input;
    const char* p;
};

} // namespace

DirectReadStatus ReadStl(const ReadInput& input, LoadedModel* model, std::string* reason)
{
    model->meshes.clear();
    const std::size_t size = input.Size();
    if (size >= kBinaryHeaderBytes) {
        const std::uint64_t facets = BinaryFacetCount(input);
        // Computed in 64 bits so that it cannot wrap. A count of 85899346 takes 4294967384 bytes,
        // which in 32 bits is 88, the size of a tiny file; the second test below catches that.
        const std::uint64_t expected = kBinaryHeaderBytes + kBinaryFacetBytes * facets;
        // Tested before the text, because a binary header may itself begin with "solid".
        if (expected == size)
            return ReadBinary(input, static_cast<std::size_t>(facets), model, reason);
        // assimp compares the sizes in 32 bits, where a wrapped count can pass.
        if (static_cast<std::uint32_t>(expected) == static_cast<std::uint32_t>(size))
            return NotHandledBecause(reason, "a binary STL facet count that passes only in 32 bits");
    }
    DirectReadStatus status = DirectReadStatus::NotHandled;
    if (SolidFollows(input.begin, input.end, false))
        status = AsciiStl(input).Read(model, reason);
    else if (size >= kBinaryHeaderBytes)
        status = FailedBecause(reason,
            "the binary STL header counts " + std::to_string(BinaryFacetCount(input)) + " facets, which take "
                + std::to_string(kBinaryHeaderBytes + kBinaryFacetBytes * std::uint64_t {BinaryFacetCount(input)})
                + " bytes, but the file has " + std::to_string(size));
    else
        status = FailedBecause(reason, "the file is too short for an STL file");
    // Drops solids that were read before a later one failed.
    if (status != DirectReadStatus::Read)
        model->meshes.clear();
    return status;
}
