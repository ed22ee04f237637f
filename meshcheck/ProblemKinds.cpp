/*
 * Holds the table of problem kinds and turns a --fail-on list into a bit set that decides whether
 * a check's counts fail. A kind's position in the table is its bit in a KindSet, so parsing, the
 * default set and the final test all walk the same table. ParseFailOn splits the list and has each
 * item resolved as a severity word or a kind name; Fails then reads each chosen kind's count
 * through the member pointer in its row. Nothing here changes after start-up, so no order of calls
 * is needed beyond having a set before testing it.
 */
#include "ProblemKinds.h"

namespace meshcheck {

// The row order fixes both the bit numbers and the order of names in the error text. Rows 0 to 3
// are errors, 4 to 9 warnings, 10 and 11 notes. A new row needs a name that is not a severity
// word, since KindsNamed tries those first.
const ProblemKind kProblemKinds[] = {
    {"zero_normals", "zero or non-finite normals", Severity::Error,
        "these vertices have no direction to be lit from; they shade black or as noise", &MeshCounts::zeroNormals},
    {"flipped_normals", "flipped normals", Severity::Error,
        "normals that point into the surface light it from behind: lit sides look dark and dark sides lit",
        &MeshCounts::flippedNormals},
    {"inconsistent_edges", "inconsistent edges", Severity::Error,
        "neighbouring triangles wound in opposite directions: with back-face culling one of them vanishes",
        &MeshCounts::inconsistentEdges},
    {"inside_out", "inside-out components", Severity::Error,
        "closed parts wound consistently but facing inward (negative volume): culling shows their inside",
        &MeshCounts::insideOut},
    {"non_unit_normals", "non-unit normals", Severity::Warning,
        "normals of the wrong length make the light too bright or too dim unless the shader normalises them",
        &MeshCounts::nonUnitNormals},
    {"degenerate_triangles", "degenerate triangles", Severity::Warning,
        "triangles of zero area have no facing; they draw nothing and upset smoothing and normal generation",
        &MeshCounts::degenerateTriangles},
    {"duplicate_triangles", "duplicate triangles", Severity::Warning,
        "triangles stored twice (in either winding): they flicker as they fight over the same pixels",
        &MeshCounts::duplicateTriangles},
    {"non_manifold_edges", "non-manifold edges", Severity::Warning,
        "edges of three or more triangles (fins, inner walls): the surface has no clear inside and outside",
        &MeshCounts::nonManifoldEdges},
    {"non_manifold_vertices", "non-manifold vertices", Severity::Warning,
        "points where separate sheets touch only at a corner (bowties): no single surface passes through them",
        &MeshCounts::nonManifoldVertices},
    {"self_intersections", "self-intersections", Severity::Warning,
        "pairs of triangles that cut through or overlap each other: the surface passes through itself",
        &MeshCounts::selfIntersections},
    {"boundary_edges", "boundary edges", Severity::Note,
        "edges of one triangle: the surface has holes or open borders (expected for open sheets)",
        &MeshCounts::boundaryEdges},
    {"boundary_loops", "boundary loops", Severity::Note,
        "connected runs of boundary edges: each is a hole or an open border", &MeshCounts::boundaryLoops},
};

// Computed here because the header declares the array without a bound, so sizeof works only where
// the rows are visible.
const std::size_t kProblemKindCount = sizeof kProblemKinds / sizeof kProblemKinds[0];

// Shifting a 32-bit KindSet by 32 or more would be undefined, so the table may not outgrow it.
static_assert(sizeof kProblemKinds / sizeof kProblemKinds[0] <= 32, "a KindSet holds 32 kinds");

const char* SeverityName(Severity severity)
{
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        return "note";
    }
    // Reached only by a value that is none of the enumerators.
    return "note";
}

namespace {

// Relies on Severity being declared in ascending order. With the present table, Error gives 0xF,
// Warning 0x3FF and Note 0xFFF.
KindSet AtLeast(Severity severity)
{
    KindSet kinds = 0;
    for (std::size_t i = 0; i < kProblemKindCount; ++i) {
        if (kProblemKinds[i].severity >= severity)
            kinds |= KindSet(1) << i;
    }
    return kinds;
}

// The kinds one item of a --fail-on list names, or false.
bool KindsNamed(const std::string& item, KindSet* kinds)
{
    // Matching is exact: case counts and spaces are not trimmed. *kinds is overwritten, not added
    // to, and stays untouched when nothing matches.
    for (Severity severity : {Severity::Note, Severity::Warning, Severity::Error}) {
        if (item == SeverityName(severity)) {
            *kinds = AtLeast(severity);
            return true;
        }
    }
    for (std::size_t i = 0; i < kProblemKindCount; ++i) {
        if (item == kProblemKinds[i].name) {
            *kinds = KindSet(1) << i;
            return true;
        }
    }
    return false;
}

} // namespace

KindSet DefaultFailOn()
{
    return AtLeast(Severity::Error);
}

// *kinds is written only on success and *error only on failure, so a caller's earlier set survives
// a bad list. Items add up: "error,boundary_edges" gives 0xF | 0x400 = 0x40F.
bool ParseFailOn(const std::string& list, KindSet* kinds, std::string* error)
{
    KindSet chosen = 0;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = list.find(',', begin);
        const std::string item = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        KindSet named = 0;
        // Also catches an empty list and a trailing comma: after "error," begin equals the list's
        // length, where substr still yields an empty string.
        if (item.empty()) {
            *error = "--fail-on: empty item in '" + list + "'";
            return false;
        }
        if (!KindsNamed(item, &named)) {
            std::string known = "error, warning, note";
            for (std::size_t i = 0; i < kProblemKindCount; ++i)
                known += std::string(", ") + kProblemKinds[i].name;
            *error = "--fail-on: unknown kind '" + item + "' (known: " + known + ")";
            return false;
        }
        chosen |= named;
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    *kinds = chosen;
    return true;
}

bool Fails(const MeshCounts& counts, KindSet kinds)
{
    for (std::size_t i = 0; i < kProblemKindCount; ++i) {
        // The shift binds tighter than &, so this tests bit i. An empty set never fails.
        if ((kinds >> i & 1u) && counts.*kProblemKinds[i].count != 0)
            return true;
    }
    return false;
}

} // namespace meshcheck
