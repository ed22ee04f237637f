// The mending runs the analysis's own placing, welding and topology passes on the
// model as it stands after each step, so that it mends exactly what the checks count.
#include "MeshRepair.h"

#include "PlacedModel.h"

#include <cmath>
#include <set>

namespace meshcheck {
namespace {

// The model placed, welded and with its topology, rebuilt from the meshes' arrays.
struct PlacedState {
    // Each view borrows the positions and index array of its mesh. Swapping indices in place shows
    // through it, and the triangle counts stay those of the moment of analysis.
    std::vector<MeshPlacement> views;
    std::vector<std::size_t> triangleBase; // per placement, its first model triangle
    WorldCopy copy;
    PlacedModel model;
    MeshReport report;
    ModelTopology topology;
};

// Expects a fresh state, since views and bases are appended to it. The steps each call it anew
// because an edit of the index arrays makes the twins, components and volumes of an earlier
// analysis obsolete.
void Analyse(const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements,
    const MendOptions& options, PlacedState* state)
{
    std::size_t base = 0;
    for (const MendPlacement& placement : placements) {
        const MendableMesh& mesh = meshes[placement.mesh];
        MeshView view;
        // The normals stay unset: this analysis serves the triangles alone, and MendNormals judges
        // normals from the mesh arrays later.
        view.positions = mesh.positions;
        view.vertexCount = mesh.vertexCount;
        view.indices = mesh.indices->data();
        view.triangleCount = mesh.indices->size() / 3;
        state->views.push_back({view, placement.transform});
        // Base of the placement in the model's numbering. With meshes of 12 and 20 triangles
        // placed in that order, the bases are 0 and 12, so triangle 3 of the second is model
        // triangle 15.
        state->triangleBase.push_back(base);
        base += view.triangleCount;
    }
    state->model = PlaceModel(state->views, &state->copy);
    // The offender limit stays at its default, the largest size_t, so the lists are complete. The
    // steps read their work from these lists, and a lower limit would leave triangles unmended.
    CheckOptions check;
    // The costliest check, and no mending step uses its result.
    check.findSelfIntersections = false;
    check.threads = options.threads;
    MarkDegenerates(&state->model, ThreadCount(check, state->model.triangleCount));
    WeldModel(&state->model, ThreadCount(check, state->model.triangleCount));
    NumberPoints(&state->model, ThreadCount(check, state->model.triangleCount));
    CheckTopology(state->model, check, &state->report, &state->topology);
}

// Calls visit(placement, model triangle, mesh triangle) for every placed triangle.
template <typename Visit> void ForEachPlacedTriangle(const PlacedState& state, Visit visit)
{
    for (std::size_t p = 0; p < state.views.size(); ++p) {
        for (std::size_t i = 0; i < state.views[p].mesh.triangleCount; ++i)
            visit(p, state.triangleBase[p] + i, i);
    }
}

// Per mesh, per triangle: one byte of state.
std::vector<std::vector<std::uint8_t>> PerTriangle(const std::vector<MendableMesh>& meshes)
{
    std::vector<std::vector<std::uint8_t>> table(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m)
        table[m].assign(meshes[m].indices->size() / 3, 0);
    return table;
}

std::vector<std::size_t> PlacementCounts(
    const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements)
{
    // A mesh that is never placed keeps 0 here, which the callers test for to leave it alone.
    std::vector<std::size_t> counts(meshes.size(), 0);
    for (const MendPlacement& placement : placements)
        ++counts[placement.mesh];
    return counts;
}

// Step 1: a triangle goes when every placement of it is degenerate or a duplicate.
void RemoveTriangles(const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements,
    const MendOptions& options, MendResult* result)
{
    PlacedState state;
    Analyse(meshes, placements, options, &state);
    std::vector<bool> goes(state.model.triangleCount, false);
    // Only the later triangle of a pair is marked, so the earliest one with those points stays.
    for (const TrianglePair& pair : state.report.offenders.duplicateTriangles)
        goes[pair.second] = true;
    std::vector<std::vector<std::uint32_t>> votes(meshes.size());
    for (std::size_t m = 0; m < meshes.size(); ++m)
        votes[m].assign(meshes[m].indices->size() / 3, 0);
    std::vector<std::vector<std::uint8_t>> degenerate = PerTriangle(meshes);
    ForEachPlacedTriangle(state, [&](std::size_t p, std::size_t t, std::size_t i) {
        const std::size_t m = placements[p].mesh;
        // One vote per placement, even where the triangle is both degenerate and a duplicate. A
        // mesh placed twice at the same spot gets 1 vote of 2 for its sound triangles, as only the
        // second placement's are the duplicates, so they stay.
        votes[m][i] += state.model.degenerate[t] || goes[t] ? 1 : 0;
        // Degenerate in a single placement is enough to have the removal counted as a degenerate
        // one, whatever the other placements voted.
        degenerate[m][i] |= state.model.degenerate[t] ? 1 : 0;
    });
    const std::vector<std::size_t> placed = PlacementCounts(meshes, placements);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        std::vector<std::uint32_t>& indices = *meshes[m].indices;
        MeshMending& mending = result->meshes[m];
        // Indexed by the triangle numbers before the removal, and all false for a mesh that the
        // test below passes over.
        mending.removed.assign(indices.size() / 3, false);
        std::size_t kept = 0, going = 0;
        for (std::size_t i = 0; i < indices.size() / 3; ++i)
            going += placed[m] != 0 && votes[m][i] == placed[m] ? 1 : 0;
        // A mesh is never emptied: file formats and their readers take a mesh without
        // triangles for a broken one.
        if (going == indices.size() / 3)
            continue;
        for (std::size_t i = 0; i < indices.size() / 3; ++i) {
            // Without the test for placements, an unplaced mesh would match with 0 votes of 0 and
            // lose all its triangles.
            if (placed[m] != 0 && votes[m][i] == placed[m]) {
                mending.removed[i] = true;
                ++(degenerate[m][i] ? mending.changes.degenerateTrianglesRemoved
                                    : mending.changes.duplicateTrianglesRemoved);
                continue;
            }
            for (int k = 0; k < 3; ++k)
                indices[3 * kept + k] = indices[3 * i + k];
            // Compacting in place works because kept never exceeds i: a triangle is written to its
            // own slot or an earlier one that has already been read.
            ++kept;
        }
        indices.resize(3 * kept);
    }
}

// The model triangles of each component, in ascending order.
std::vector<std::vector<std::uint32_t>> ComponentTriangles(const ModelTopology& topology)
{
    std::vector<std::vector<std::uint32_t>> triangles(topology.closed.size());
    for (std::size_t t = 0; t < topology.component.size(); ++t) {
        // A triangle without a component is left out, so it never gets a wish from the steps that
        // walk these lists.
        if (topology.component[t] != kNoNumber)
            triangles[topology.component[t]].push_back(static_cast<std::uint32_t>(t));
    }
    return triangles;
}

// Turns the mesh triangles whose placements wish it. Where the placements of one mesh
// triangle disagree, every component of those placements loses its wishes, until no
// triangle's placements disagree. Returns the turned count per mesh.
std::vector<std::size_t> TurnWished(const std::vector<MendableMesh>& meshes,
    const std::vector<MendPlacement>& placements, const PlacedState& state,
    const std::vector<std::vector<std::uint32_t>>& components, std::vector<bool>* wish,
    std::vector<std::vector<std::uint8_t>>* turned, std::set<std::size_t>* conflicting)
{
    // The values are bits: Keep | Turn is 1 | 2 = 3 = Both, so OR-ing the wishes of all placements
    // reveals a disagreement. Unseen remains for the triangles of unplaced meshes.
    enum : std::uint8_t { Unseen = 0, Keep = 1, Turn = 2, Both = 3 };
    std::vector<std::vector<std::uint8_t>> need = PerTriangle(meshes);
    // Clearing a component can make other triangles of it disagree with their other placements,
    // hence the repetition. It ends because wishes only go from true to false, and a triangle at
    // Both has at least one true wish to clear.
    for (bool settled = false; !settled;) {
        need = PerTriangle(meshes);
        ForEachPlacedTriangle(state, [&](std::size_t p, std::size_t t, std::size_t i) {
            need[placements[p].mesh][i] |= (*wish)[t] ? Turn : Keep;
        });
        settled = true;
        ForEachPlacedTriangle(state, [&](std::size_t p, std::size_t t, std::size_t i) {
            const std::size_t m = placements[p].mesh;
            if (need[m][i] != Both)
                return;
            settled = false;
            conflicting->insert(m);
            const std::uint32_t component = state.topology.component[t];
            if (component == kNoNumber) {
                (*wish)[t] = false;
                return;
            }
            // The whole component gives up, not just this triangle: turning only a part of it
            // would create inconsistent edges inside it.
            for (const std::uint32_t member : components[component])
                (*wish)[member] = false;
        });
    }
    std::vector<std::size_t> counts(meshes.size(), 0);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        std::vector<std::uint32_t>& indices = *meshes[m].indices;
        for (std::size_t i = 0; i < need[m].size(); ++i) {
            // The last round found no Both, so here Turn means that every placement wishes it.
            if (need[m][i] != Turn)
                continue;
            // Exchanging the second and third corner negates the face vector (p1 - p0) x (p2 - p0)
            // and keeps the first corner in place.
            std::swap(indices[3 * i + 1], indices[3 * i + 2]);
            (*turned)[m][i] ^= 1;
            ++counts[m];
        }
    }
    return counts;
}

// Winds one patch from its lowest triangle, setting each triangle's parity (1: to be
// turned) through the manifold edges; false when the patch cannot be wound so.
bool WindPatch(const PlacedModel& model, const ThreadFilled<std::uint32_t>& twin, std::uint32_t start,
    std::vector<std::uint8_t>* parity, std::vector<std::uint32_t>* patch)
{
    const std::uint8_t unseen = 2;
    bool orientable = true;
    // The patch doubles as the queue of the search: triangles are appended while the loop walks
    // it, so the loop goes by index and copies each entry before the vector can grow.
    patch->assign(1, start);
    (*parity)[start] = 0;
    for (std::size_t next = 0; next < patch->size(); ++next) {
        const std::uint32_t t = (*patch)[next];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t across = twin[3 * t + k];
            if (across == kNoNumber)
                continue;
            // A twin is a side number, 3 * triangle + side, so 17 is side 2 of triangle 5.
            const std::uint32_t other = across / 3;
            // Two triangles sharing an edge run along it in the same direction when their sides
            // start at the same point. With t = (A, B, C), a neighbour (A, B, D) starts at A too
            // and needs the opposite parity, while (B, A, D) starts at B and keeps the parity of
            // t.
            const bool sameDirection = model.Point(t, k) == model.Point(other, static_cast<int>(across % 3));
            const auto wanted = static_cast<std::uint8_t>((*parity)[t] ^ (sameDirection ? 1 : 0));
            if ((*parity)[other] == unseen) {
                (*parity)[other] = wanted;
                patch->push_back(other);
            } else if ((*parity)[other] != wanted) {
                // The search goes on after a contradiction, as on a Moebius strip, so that every
                // triangle of the patch still gets its parity and the caller does not start from
                // it again.
                orientable = false;
            }
        }
    }
    return orientable;
}

// Step 2: the wish of every triangle to be turned so that its patch agrees.
void OrientPatches(const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements,
    const MendOptions& options, std::vector<std::vector<std::uint8_t>>* turned, std::set<std::size_t>* conflicting,
    MendResult* result)
{
    PlacedState state;
    Analyse(meshes, placements, options, &state);
    const std::vector<std::vector<std::uint32_t>> components = ComponentTriangles(state.topology);
    // The 2 must match WindPatch's value for an unseen triangle.
    std::vector<std::uint8_t> parity(state.model.triangleCount, 2);
    std::vector<bool> wish(state.model.triangleCount, false);
    std::set<std::pair<std::size_t, std::uint32_t>> named;
    std::vector<std::uint32_t> patch;
    // A component also connects across non-manifold edges, which winding does not cross, so it can
    // hold several patches. Each is wound on its own from its lowest unseen triangle.
    for (const std::vector<std::uint32_t>& members : components) {
        bool orientable = true;
        for (const std::uint32_t t : members) {
            if (parity[t] != 2)
                continue;
            // WindPatch stands first in the condition so that it still runs after an earlier patch
            // has failed.
            orientable = WindPatch(state.model, state.topology.twin, t, &parity, &patch) && orientable;
            std::size_t odd = 0;
            for (const std::uint32_t member : patch)
                odd += parity[member];
            // The smaller side is turned. In a patch of 10 with 7 odd, 14 > 10, so the 3 even ones
            // turn; with 5 odd, 10 <= 10 and the odd ones turn, which leaves the starting triangle
            // as it is. A consistent patch has 0 odd and wishes nothing.
            const bool turnOdd = 2 * odd <= patch.size();
            for (const std::uint32_t member : patch)
                wish[member] = (parity[member] == 1) == turnOdd;
        }
        if (orientable)
            continue;
        // One patch that cannot be wound withdraws the wishes of the whole component, its sound
        // patches included.
        for (const std::uint32_t t : members)
            wish[t] = false;
        // The members ascend, so the front is the lowest triangle. Its index counts the triangles
        // left after the removal step. The set keeps a mesh placed several times from being named
        // once per placement.
        const Location at = LocateTriangle(state.views, members.front());
        if (named.insert({placements[at.placement].mesh, at.index}).second)
            result->nonOrientable.push_back({placements[at.placement].mesh, at.index});
    }
    const std::vector<std::size_t> counts
        = TurnWished(meshes, placements, state, components, &wish, turned, conflicting);
    for (std::size_t m = 0; m < meshes.size(); ++m)
        result->meshes[m].changes.trianglesTurned += counts[m];
}

// Step 3: the inside-out closed components turned whole.
void TurnOutward(const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements,
    const MendOptions& options, std::vector<std::vector<std::uint8_t>>* turned, std::set<std::size_t>* conflicting,
    MendResult* result)
{
    PlacedState state;
    // A new analysis is needed because a component with inconsistent edges is never reported
    // inside out: some qualify only now that their patches have been wound.
    Analyse(meshes, placements, options, &state);
    const std::vector<std::vector<std::uint32_t>> components = ComponentTriangles(state.topology);
    std::vector<bool> wish(state.model.triangleCount, false);
    for (const std::uint32_t lowest : state.report.offenders.insideOut) {
        for (const std::uint32_t t : components[state.topology.component[lowest]])
            wish[t] = true;
    }
    const std::vector<std::size_t> counts
        = TurnWished(meshes, placements, state, components, &wish, turned, conflicting);
    for (const std::uint32_t lowest : state.report.offenders.insideOut) {
        // TurnWished may have withdrawn the wish, and it does so for whole components, so the
        // lowest triangle speaks for all. A component that spans several meshes is counted for the
        // mesh of its lowest triangle.
        if (wish[lowest]) {
            const Location at = LocateTriangle(state.views, lowest);
            ++result->meshes[placements[at.placement].mesh].changes.componentsTurnedOutward;
        }
    }
    for (std::size_t m = 0; m < meshes.size(); ++m)
        result->meshes[m].changes.trianglesTurnedOutward += counts[m];
}

// The indices are passed separately so that the same vertices and normals can be viewed with the
// windings before or after the turns.
MeshView ViewOf(const MendableMesh& mesh, const std::vector<std::uint32_t>& indices)
{
    MeshView view;
    view.positions = mesh.positions;
    view.vertexCount = mesh.vertexCount;
    view.normals = mesh.normals->empty() ? nullptr : mesh.normals->data();
    view.indices = indices.data();
    view.triangleCount = indices.size() / 3;
    return view;
}

// Per vertex: whether a triangle uses it and every triangle that does was turned.
std::vector<bool> AllTrianglesTurned(const MendableMesh& mesh, const std::vector<std::uint8_t>& turned)
{
    std::vector<std::uint8_t> state(mesh.vertexCount, 0); // bit 1: used, bit 2: by an unturned one
    const std::vector<std::uint32_t>& indices = *mesh.indices;
    for (std::size_t i = 0; i < indices.size() / 3; ++i) {
        // A turned triangle sets 1 and an unturned one 3, so a vertex used by both ends at 3, an
        // unused one stays 0, and only 1 means that all its triangles were turned.
        for (int k = 0; k < 3; ++k)
            state[indices[3 * i + k]] |= static_cast<std::uint8_t>(turned[i] ? 1 : 3);
    }
    std::vector<bool> all(mesh.vertexCount);
    for (std::size_t v = 0; v < mesh.vertexCount; ++v)
        all[v] = state[v] == 1;
    return all;
}

// Writes the unit vector only on success; on false the normal keeps its old value, and the caller
// counts no change.
bool Normalise(const double* sum, float* normal)
{
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // The negated comparison also catches a NaN length, which is not greater than 0; the second
    // test catches an overflow to infinity.
    if (!(length > 0.0) || !std::isfinite(length))
        return false;
    for (int k = 0; k < 3; ++k)
        normal[k] = static_cast<float>(sum[k] / length);
    return true;
}

// Step 4, for one mesh; `before` is its index array before the turns.
void MendNormals(const MendableMesh& mesh, const std::vector<std::uint32_t>& before,
    const std::vector<std::uint8_t>& turned, const MendOptions& options, MendChanges* changes)
{
    std::vector<float>& normals = *mesh.normals;
    const MeshView after = ViewOf(mesh, *mesh.indices);
    if (normals.empty() || AllNormalsZero(after)) {
        if (options.addNormals) {
            // This may replace the storage that `after` points to for its normals, so that view
            // must not be read for them afterwards. Vertices without a usable face sum get (0, 0,
            // 0) and are counted as added all the same.
            normals = ComputeFaceNormals(after);
            changes->normalsAdded += mesh.vertexCount;
        }
        return;
    }
    std::vector<double> sumsBefore, sumsAfter;
    std::vector<std::uint8_t> use, useAfter;
    // Both index arrays hold the same triangles in the same order and differ only in winding,
    // which is why the use found for the first serves for both.
    SumFaces(ViewOf(mesh, before), &sumsBefore, &use);
    SumFaces(after, &sumsAfter, &useAfter);
    const std::vector<bool> allTurned = AllTrianglesTurned(mesh, turned);
    for (std::size_t v = 0; v < mesh.vertexCount; ++v) {
        if (use[v] == UsedByTriangle)
            continue;
        float* normal = normals.data() + 3 * v;
        // Normal (0, 0, 1) with face sum (0, 0, 2) is sound; once all its triangles turn, the sum
        // is (0, 0, -2) and the normal is negated along with it. A normal (0, 0, -1) was flipped
        // before and agrees after the turn, so negating it would spoil it.
        const bool soundBefore
            = (ClassifyNormal(normal, sumsBefore.data() + 3 * v) & (ZeroNormal | FlippedNormal)) == 0;
        if (allTurned[v] && soundBefore) {
            for (int k = 0; k < 3; ++k)
                normal[k] = -normal[k];
            ++changes->normalsTurned;
        }
        // Judged after the negation, so a normal can count both as turned and as renormalised.
        const std::uint8_t flags = ClassifyNormal(normal, sumsAfter.data() + 3 * v);
        if (flags & (ZeroNormal | FlippedNormal)) {
            // The replacement has unit length already, so no length check follows. Where the face
            // sum is zero or not finite, the bad normal stays.
            changes->normalsReplaced += Normalise(sumsAfter.data() + 3 * v, normal) ? 1 : 0;
        } else if (flags & NonUnitNormal) {
            // Keeps the direction and mends the length alone: (0, 0, 2) becomes (0, 0, 1).
            const double sum[3] = {normal[0], normal[1], normal[2]};
            changes->normalsRenormalised += Normalise(sum, normal) ? 1 : 0;
        }
    }
}

} // namespace

// MendModel builds its totals with this, so a counter missing here would be missing from the
// model's sum.
MendChanges& MendChanges::operator+=(const MendChanges& other)
{
    degenerateTrianglesRemoved += other.degenerateTrianglesRemoved;
    duplicateTrianglesRemoved += other.duplicateTrianglesRemoved;
    trianglesTurned += other.trianglesTurned;
    componentsTurnedOutward += other.componentsTurnedOutward;
    trianglesTurnedOutward += other.trianglesTurnedOutward;
    normalsTurned += other.normalsTurned;
    normalsRenormalised += other.normalsRenormalised;
    normalsReplaced += other.normalsReplaced;
    normalsAdded += other.normalsAdded;
    return *this;
}

bool MendChanges::Any() const
{
    return degenerateTrianglesRemoved != 0 || duplicateTrianglesRemoved != 0 || trianglesTurned != 0
        || componentsTurnedOutward != 0 || normalsTurned != 0 || normalsRenormalised != 0 || normalsReplaced != 0
        || normalsAdded != 0;
}

// Works in place on the index and normal arrays that the meshes point to, although the list itself
// is const. Positions are only read.
MendResult MendModel(
    const std::vector<MendableMesh>& meshes, const std::vector<MendPlacement>& placements, const MendOptions& options)
{
    MendResult result;
    result.meshes.resize(meshes.size());
    // Removal comes first because a duplicate adds a third use to an edge two triangles share,
    // which makes it non-manifold and stops the winding there.
    RemoveTriangles(meshes, placements, options, &result);
    std::vector<std::vector<std::uint32_t>> before;
    // Copied after the removal, so that triangle i here is triangle i in `turned` and in the
    // current indices.
    for (const MendableMesh& mesh : meshes)
        before.push_back(*mesh.indices);
    // Shared by both turning steps, which toggle it: a triangle turned by each is back to its
    // first winding and counts as unturned for the normals.
    std::vector<std::vector<std::uint8_t>> turned = PerTriangle(meshes);
    std::set<std::size_t> conflicting;
    OrientPatches(meshes, placements, options, &turned, &conflicting, &result);
    TurnOutward(meshes, placements, options, &turned, &conflicting, &result);
    const std::vector<std::size_t> placed = PlacementCounts(meshes, placements);
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (placed[m] != 0)
            MendNormals(meshes[m], before[m], turned[m], options, &result.meshes[m].changes);
        result.changes += result.meshes[m].changes;
    }
    // The set makes the list ascending and names a mesh once even if both steps met a conflict in
    // it.
    result.conflictingMeshes.assign(conflicting.begin(), conflicting.end());
    return result;
}

// With a single placement no triangle can get opposing wishes, so conflictingMeshes stays empty.
MendResult MendMesh(const MendableMesh& mesh, const MendOptions& options)
{
    return MendModel({mesh}, {MendPlacement {0, nullptr}}, options);
}

} // namespace meshcheck
