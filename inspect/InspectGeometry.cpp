/*
 * Gathers a loaded model and its analysis into the arrays the window draws. Faces come first: the
 * meshes with triangles are appended one after another, each once, however often it is placed. The
 * model check numbers vertices and triangles across all placements, so its marks pass through
 * ModelNumbers to reach that single copy. This works only when the report stems from the same
 * model and lists its meshes in the order the faces were appended. Normal lines are built with the
 * marks or ahead of the analysis, and LinesAsDrawnAhead tells whether the early ones can stay.
 */
#include "InspectGeometry.h"

#include <algorithm>
#include <cassert>

namespace {

void AppendTriangles(InspectGeometry& geometry, const LoadedMesh& mesh)
{
    // Taken before the mesh's own positions go in, so it counts the vertices already there: with
    // 12 floats present, base is 4 and the mesh's index 2 becomes 6.
    const std::uint32_t base = static_cast<std::uint32_t>(geometry.positions.size() / 3);
    geometry.positions.insert(geometry.positions.end(), mesh.positions.begin(), mesh.positions.end());
    for (const std::uint32_t index : mesh.indices) {
        geometry.triangles.push_back(base + index);
    }
}

// Where the model's numbers of one kind (vertices or triangles) start for each
// placement, and which analysed mesh each placement shows; turns a model number into
// a number of the geometry, which holds each analysed mesh once.
class ModelNumbers {
public:
    // count picks what is added up, vertexCount or triangleCount, and meshStart must hold starts
    // of the same kind, one per analysed mesh.
    ModelNumbers(
        const ModelReport& report, std::size_t meshcheck::MeshView::*count, const std::vector<std::size_t>& meshStart)
    {
        // Every placed mesh has triangles, so it is analysed; the analysed meshes are in
        // the scene's order.
        std::vector<std::size_t> analysedOf(report.meshes.empty() ? 0 : report.meshes.back().meshIndex + 1);
        // Inverts the report's list, from a mesh's index in the model to its place among the
        // analysed ones. With meshes 0 and 2 analysed, entry 2 becomes 1, and entry 1 stays an
        // unused 0.
        for (std::size_t m = 0; m < report.meshes.size(); m++) {
            if (report.meshes[m].meshIndex < analysedOf.size()) {
                analysedOf[report.meshes[m].meshIndex] = m;
            }
        }
        std::size_t start = 0;
        // Two placements of one mesh get different starts but the same geometry start, which is
        // how their numbers meet on one copy.
        for (std::size_t p = 0; p < report.placements.size(); p++) {
            starts.push_back(start);
            geometryStarts.push_back(meshStart[analysedOf[report.placementMesh[p]]]);
            start += report.placements[p].mesh.*count;
        }
    }

    std::size_t InGeometry(std::size_t number) const
    {
        // Finds the last placement starting at or before number, which must lie below the model's
        // total. Placements of 4, 4 and 6 vertices start at 0, 4 and 8, so number 5 is in
        // placement 1 at offset 1. Where a placement adds nothing and starts repeat, the last of
        // them is the one that holds the number.
        const std::size_t p
            = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), number) - starts.begin()) - 1;
        return geometryStarts[p] + (number - starts[p]);
    }

private:
    std::vector<std::size_t> starts;
    std::vector<std::size_t> geometryStarts;
};

// Copies the marked triangles of the geometry, each once.
std::vector<std::uint32_t> MarkedTriangles(const InspectGeometry& geometry, const std::vector<bool>& marked)
{
    std::vector<std::uint32_t> copies;
    for (std::size_t t = 0; t < marked.size(); t++) {
        if (marked[t]) {
            copies.insert(copies.end(), geometry.triangles.begin() + 3 * t, geometry.triangles.begin() + 3 * t + 3);
        }
    }
    return copies;
}

// The self-intersecting and inside-out triangles the model check found, in the
// geometry's numbers.
void MarkModelTriangles(
    InspectGeometry& geometry, const ModelReport& report, const std::vector<std::size_t>& firstTriangle)
{
    const meshcheck::MeshReport& check = report.Model();
    const ModelNumbers numbers(report, &meshcheck::MeshView::triangleCount, firstTriangle);
    const std::size_t triangles = geometry.triangles.size() / 3;
    // Most models mark nothing, and their triangles are not scanned for marks.
    if (!check.offenders.selfIntersections.empty()) {
        // One flag per geometry triangle, so that a triangle found in several pairs, or through
        // several placements, is still copied once.
        std::vector<bool> intersecting(triangles, false);
        for (const meshcheck::TrianglePair& pair : check.offenders.selfIntersections) {
            intersecting[numbers.InGeometry(pair.first)] = true;
            intersecting[numbers.InGeometry(pair.second)] = true;
        }
        geometry.intersecting = MarkedTriangles(geometry, intersecting);
    }
    if (check.counts.insideOut != 0) {
        std::vector<bool> insideOut(triangles, false);
        // Here t runs over the model's triangles, placements repeated, so different values of t
        // can set the same flag.
        for (std::size_t t = 0; t < check.insideOutTriangles.size(); t++) {
            if (check.insideOutTriangles[t]) {
                insideOut[numbers.InGeometry(t)] = true;
            }
        }
        geometry.insideOut = MarkedTriangles(geometry, insideOut);
    }
}

// The bad edges (inconsistent, non-manifold) and points (non-manifold vertices) the
// model check found, in the geometry's vertex numbers.
struct ModelMarks {
    std::vector<meshcheck::EdgeOffender> edges[2];
    std::vector<std::uint32_t> points;
};

ModelMarks MarksOf(const ModelReport& report, const std::vector<std::size_t>& firstVertex)
{
    const ModelNumbers numbers(report, &meshcheck::MeshView::vertexCount, firstVertex);
    const auto inGeometry
        = [&](std::uint32_t vertex) { return static_cast<std::uint32_t>(numbers.InGeometry(vertex)); };
    const meshcheck::MeshOffenders& offenders = report.Model().offenders;
    ModelMarks marks;
    const std::vector<meshcheck::EdgeOffender>* lists[2] = {&offenders.inconsistentEdges, &offenders.nonManifoldEdges};
    // k is 0 for inconsistent and 1 for non-manifold edges, the order AddInspectMarks keeps in
    // badEdges. Unlike triangles, an edge reached through two placements can be listed twice.
    for (int k = 0; k < 2; k++) {
        for (const meshcheck::EdgeOffender& edge : *lists[k]) {
            marks.edges[k].push_back({inGeometry(edge.first), inGeometry(edge.second)});
        }
    }
    for (const std::uint32_t vertex : offenders.nonManifoldVertices) {
        marks.points.push_back(inGeometry(vertex));
    }
    return marks;
}

} // namespace

meshcheck::CheckOptions InspectCheckOptions()
{
    meshcheck::CheckOptions options;
    // Without these flags LinesAsDrawnAhead answers false for a mesh that stores normals, and
    // AddInspectMarks fails its assert on their count.
    options.wantNormalFlags = true;
    options.wantInsideOutTriangles = true;
    return options;
}

namespace {

// Where each analysed mesh's vertices and triangles start in the geometry.
struct MeshStarts {
    std::vector<std::size_t> vertex;
    std::vector<std::size_t> triangle;
};

// Adds up sizes in the report's order, which must match the order BuildInspectFaces appends in, or
// marks land on another mesh. Meshes of 4 vertices and 2 triangles, then 8 and 12, give vertex
// starts 0 and 4 and triangle starts 0 and 2.
MeshStarts StartsOf(const LoadedModel& model, const ModelReport& report)
{
    MeshStarts starts;
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    for (const AnalysedMesh& analysed : report.meshes) {
        starts.vertex.push_back(vertices);
        starts.triangle.push_back(triangles);
        vertices += model.meshes[analysed.meshIndex].VertexCount();
        triangles += model.meshes[analysed.meshIndex].TriangleCount();
    }
    return starts;
}

} // namespace

InspectGeometry BuildInspectFaces(const LoadedModel& model)
{
    InspectGeometry geometry;
    std::size_t floats = 0;
    std::size_t indices = 0;
    for (const LoadedMesh& mesh : model.meshes) {
        if (mesh.TriangleCount() != 0) {
            floats += mesh.positions.size();
            indices += mesh.indices.size();
        }
    }
    geometry.positions.reserve(floats);
    geometry.triangles.reserve(indices);
    for (const LoadedMesh& mesh : model.meshes) {
        // A mesh without triangles must take up no vertex numbers here, because StartsOf counts
        // only the analysed meshes.
        if (mesh.TriangleCount() != 0) {
            AppendTriangles(geometry, mesh);
        }
    }
    // With nothing appended, the sphere falls back to radius 1 around the origin.
    geometry.sphere = FitBoundingSphere(geometry.positions.data(), geometry.positions.size() / 3);
    return geometry;
}

void AddMarkedTriangles(const LoadedModel& model, const ModelReport& report, InspectGeometry* geometry)
{
    MarkModelTriangles(*geometry, report, StartsOf(model, report).triangle);
}

bool LinesAsDrawnAhead(const LoadedModel& model, const ModelReport& report)
{
    // Lines drawn ahead carry no marked edges or points, so a single offender of these kinds
    // settles the answer.
    const meshcheck::MeshOffenders& offenders = report.Model().offenders;
    if (!offenders.inconsistentEdges.empty() || !offenders.nonManifoldEdges.empty()
        || !offenders.nonManifoldVertices.empty()) {
        return false;
    }
    // The analysed meshes are the meshes with triangles, in order, as drawn ahead.
    std::size_t next = 0;
    for (const AnalysedMesh& analysed : report.meshes) {
        while (next < model.meshes.size() && model.meshes[next].TriangleCount() == 0) {
            next++;
        }
        // The increment moves past the matched mesh. With triangle counts 12, 0 and 5, the report
        // must name mesh 0, then mesh 2, which leaves next at 3, the model's size.
        if (analysed.meshIndex != next++) {
            return false;
        }
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        // Face directions are used both ahead and after the analysis here, so there are no flags
        // to look at.
        if (!mesh.HasNormals()) {
            continue;
        }
        // Normals stored as all zeros are shown as none, not as drawn ahead.
        if (analysed.StoresZeroNormals() || analysed.check.normalFlags.size() != mesh.VertexCount()) {
            return false;
        }
        for (const std::uint8_t flags : analysed.check.normalFlags) {
            if ((flags & (meshcheck::ZeroNormal | meshcheck::FlippedNormal)) != 0) {
                return false;
            }
        }
    }
    // Trailing meshes without triangles do not matter, but one with triangles left over was drawn
    // ahead and not analysed, which makes the answer false.
    while (next < model.meshes.size() && model.meshes[next].TriangleCount() == 0) {
        next++;
    }
    return next == model.meshes.size();
}

void AddInspectMarks(const LoadedModel& model, const ModelReport& report, InspectGeometry* geometry)
{
    const MeshStarts starts = StartsOf(model, report);
    // Kept alive until the lines are built; only meshes that need them get any.
    std::vector<std::vector<float>> faceNormals(report.meshes.size());
    // One input per mesh for its normals, and one over all the geometry for the marks
    // of the whole model.
    std::vector<NormalLinesInput> inputs(report.meshes.size() + 1);
    for (std::size_t m = 0; m < report.meshes.size(); m++) {
        const AnalysedMesh& analysed = report.meshes[m];
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        NormalLinesInput& input = inputs[m];
        input.positions = mesh.positions.data();
        input.vertexCount = mesh.VertexCount();
        // Normals stored as all zeros were judged as none, and are shown as none.
        const bool hasNormals = mesh.HasNormals() && !analysed.StoresZeroNormals();
        if (hasNormals) {
            assert(analysed.check.normalFlags.size() == mesh.VertexCount());
            input.normals = mesh.normals.data();
            input.normalFlags = analysed.check.normalFlags.data();
        }
        // A mesh that stores normals needs face directions too as soon as one of its normals
        // counts as zero.
        if (!hasNormals || analysed.check.counts.zeroNormals != 0) {
            faceNormals[m] = meshcheck::ComputeFaceNormals(mesh.View());
            input.faceNormals = faceNormals[m].data();
        }
    }
    const ModelMarks marks = MarksOf(report, starts.vertex);
    // The marks use the geometry's vertex numbers, so this input points at the joined positions,
    // not at one mesh's. It also points into marks, which therefore has to live until
    // BuildNormalLines returns.
    NormalLinesInput& whole = inputs.back();
    whole.positions = geometry->positions.data();
    for (int k = 0; k < 2; k++) {
        whole.badEdges[k] = {marks.edges[k].data(), marks.edges[k].size()};
    }
    whole.badPoints = marks.points.data();
    whole.badPointCount = marks.points.size();
    // Writes only the triangle copies, so the pointer to the positions taken above stays valid.
    MarkModelTriangles(*geometry, report, starts.triangle);
    geometry->lines = BuildNormalLines(inputs);
}

ProvisionalLinesInput ProvisionalNormalLinesInput(const LoadedModel& model)
{
    ProvisionalLinesInput input;
    // Sized before the loop so that pointers into the inner arrays hold. These are indexed by the
    // model's mesh number, while meshes skips those without triangles.
    input.faceNormals.resize(model.meshes.size());
    input.noFlags.resize(model.meshes.size());
    for (std::size_t m = 0; m < model.meshes.size(); m++) {
        const LoadedMesh& mesh = model.meshes[m];
        if (mesh.TriangleCount() == 0) {
            continue;
        }
        NormalLinesInput lines;
        lines.positions = mesh.positions.data();
        lines.vertexCount = mesh.VertexCount();
        if (mesh.HasNormals()) {
            // Zero has neither the ZeroNormal nor the FlippedNormal bit, so every stored normal
            // passes as sound.
            input.noFlags[m].assign(mesh.VertexCount(), 0);
            lines.normals = mesh.normals.data();
            lines.normalFlags = input.noFlags[m].data();
        } else {
            input.faceNormals[m] = meshcheck::ComputeFaceNormals(mesh.View());
            lines.faceNormals = input.faceNormals[m].data();
        }
        input.meshes.push_back(lines);
    }
    // Moving the result leaves the inner arrays in place and the pointers in meshes valid; a
    // copy's pointers would still refer to the original's arrays.
    return input;
}

NormalLines ProvisionalNormalLines(const LoadedModel& model)
{
    // The temporary lives until the call has returned, and with it the arrays its meshes point
    // into.
    return BuildNormalLines(ProvisionalNormalLinesInput(model).meshes);
}

InspectGeometry BuildInspectGeometry(const LoadedModel& model, const ModelReport& report)
{
    // Faces must come first: the marks copy triangles from them and refer to their positions.
    InspectGeometry geometry = BuildInspectFaces(model);
    AddInspectMarks(model, report, &geometry);
    return geometry;
}
