#include "InspectGeometry.h"

#include <cassert>

namespace {

void AppendTriangles(InspectGeometry& geometry, const LoadedMesh& mesh)
{
    const std::uint32_t base = static_cast<std::uint32_t>(geometry.positions.size() / 3);
    geometry.positions.insert(geometry.positions.end(), mesh.positions.begin(), mesh.positions.end());
    for (const std::uint32_t index : mesh.indices) {
        geometry.triangles.push_back(base + index);
    }
}

} // namespace

meshcheck::CheckOptions InspectCheckOptions()
{
    meshcheck::CheckOptions options;
    options.wantNormalFlags = true;
    return options;
}

InspectGeometry BuildInspectGeometry(const LoadedModel& model, const ModelReport& report)
{
    InspectGeometry geometry;
    std::size_t floats = 0;
    std::size_t indices = 0;
    for (const AnalysedMesh& analysed : report.meshes) {
        floats += model.meshes[analysed.meshIndex].positions.size();
        indices += model.meshes[analysed.meshIndex].indices.size();
    }
    geometry.positions.reserve(floats);
    geometry.triangles.reserve(indices);

    // Kept alive until the lines are built; only meshes that need them get any.
    std::vector<std::vector<float>> faceNormals(report.meshes.size());
    std::vector<NormalLinesInput> inputs(report.meshes.size());
    for (std::size_t m = 0; m < report.meshes.size(); m++) {
        const AnalysedMesh& analysed = report.meshes[m];
        const LoadedMesh& mesh = model.meshes[analysed.meshIndex];
        AppendTriangles(geometry, mesh);
        NormalLinesInput& input = inputs[m];
        input.positions = mesh.positions.data();
        input.vertexCount = mesh.VertexCount();
        if (mesh.HasNormals()) {
            assert(analysed.check.normalFlags.size() == mesh.VertexCount());
            input.normals = mesh.normals.data();
            input.normalFlags = analysed.check.normalFlags.data();
        }
        if (!mesh.HasNormals() || analysed.check.counts.zeroNormals != 0) {
            faceNormals[m] = meshcheck::ComputeFaceNormals(mesh.View());
            input.faceNormals = faceNormals[m].data();
        }
        const meshcheck::MeshOffenders& offenders = analysed.check.offenders;
        input.badEdges[0] = {offenders.inconsistentEdges.data(), offenders.inconsistentEdges.size()};
        input.badEdges[1] = {offenders.nonManifoldEdges.data(), offenders.nonManifoldEdges.size()};
    }
    geometry.lines = BuildNormalLines(inputs);
    geometry.sphere = FitBoundingSphere(geometry.positions.data(), geometry.positions.size() / 3);
    return geometry;
}
