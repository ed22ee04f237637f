#include "ModelLoader.h"
#include "DirectRead.h"
#include "ImportLimits.h"
#include "SceneWalk.h"

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <utility>

namespace {

// Vertices are not joined: the analysis joins what its counts need, and assimp's
// joining would take most of the import's time and memory.
const unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_SortByPType;

std::string MeshName(const aiMesh& mesh)
{
    return "mesh \"" + std::string(mesh.mName.C_Str()) + "\"";
}

// What the post-processing steps read without checking: vertex arrays present, faces
// present and within the vertices, bone weights on existing vertices, and morph targets
// of the mesh's size. Importers given a truncated or damaged file can break any of
// these, and the steps would then read out of bounds. Assimp's own validation step
// is stricter than this and rejects many files that load well.
bool MeshIsSound(const aiMesh& mesh, std::string* reason)
{
    const std::string name = MeshName(mesh);
    // The analysis names welded points by 31-bit vertex indices.
    if (mesh.mNumVertices >= (1u << 31)) {
        *reason = name + " has too many vertices";
        return false;
    }
    // It counts the sides of the triangles in 32 bits.
    if (mesh.mNumFaces > std::numeric_limits<std::uint32_t>::max() / 3) {
        *reason = name + " has too many faces";
        return false;
    }
    if (mesh.mNumVertices > 0 && mesh.mVertices == nullptr) {
        *reason = name + " has no vertex positions";
        return false;
    }
    if (mesh.mNumFaces > 0 && mesh.mFaces == nullptr) {
        *reason = name + " has no face list";
        return false;
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 0 || face.mIndices == nullptr) {
            *reason = name + " has a face without vertices";
            return false;
        }
        for (unsigned i = 0; i < face.mNumIndices; ++i) {
            if (face.mIndices[i] >= mesh.mNumVertices) {
                *reason = name + " has a face with a vertex index out of range";
                return false;
            }
        }
    }
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones != nullptr ? mesh.mBones[b] : nullptr;
        if (bone == nullptr || (bone->mNumWeights > 0 && bone->mWeights == nullptr)) {
            *reason = name + " has a broken bone";
            return false;
        }
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            if (bone->mWeights[w].mVertexId >= mesh.mNumVertices) {
                *reason = name + " has a bone weight on a vertex it does not have";
                return false;
            }
        }
    }
    for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a) {
        const aiAnimMesh* target = mesh.mAnimMeshes != nullptr ? mesh.mAnimMeshes[a] : nullptr;
        if (target == nullptr || target->mNumVertices != mesh.mNumVertices) {
            *reason = name + " has a morph target of another size";
            return false;
        }
    }
    return true;
}

bool SceneIsSound(const aiScene& scene, std::string* reason)
{
    bool hasGeometry = false;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes != nullptr ? scene.mMeshes[m] : nullptr;
        if (mesh == nullptr) {
            *reason = "the scene lacks a mesh it lists";
            return false;
        }
        if (!MeshIsSound(*mesh, reason))
            return false;
        hasGeometry = hasGeometry || mesh->mNumVertices != 0;
    }
    // Some importers take a foreign file for an empty scene; with nothing to check,
    // saying "no problems" would pass a broken file.
    if (!hasGeometry) {
        *reason = "the file holds no geometry";
        return false;
    }
    return true;
}

// Assimp's face lists are one allocation per face; the analysis wants one flat array.
void CopyFaces(const aiMesh& source, LoadedMesh* mesh)
{
    std::size_t triangles = 0;
    for (unsigned f = 0; f < source.mNumFaces; ++f)
        triangles += source.mFaces[f].mNumIndices == 3 ? 1 : 0;
    mesh->indices.reserve(3 * triangles);
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices == 1)
            ++mesh->pointCount;
        else if (face.mNumIndices == 2)
            ++mesh->lineCount;
        else if (face.mNumIndices == 3)
            mesh->indices.insert(mesh->indices.end(), face.mIndices, face.mIndices + 3);
    }
    // A point cloud has vertices but no faces.
    if (source.mNumFaces == 0)
        mesh->pointCount = source.mNumVertices;
}

void CopyVectors(const aiVector3D* source, unsigned count, std::vector<float>* target)
{
    target->resize(3 * static_cast<std::size_t>(count));
    for (unsigned v = 0; v < count; ++v) {
        (*target)[3 * v] = source[v].x;
        (*target)[3 * v + 1] = source[v].y;
        (*target)[3 * v + 2] = source[v].z;
    }
}

} // namespace

void CopyMesh(const aiMesh& source, LoadedMesh* mesh)
{
    mesh->name = source.mName.C_Str();
    CopyFaces(source, mesh);
    CopyVectors(source.mVertices, source.mNumVertices, &mesh->positions);
    if (source.mNormals != nullptr)
        CopyVectors(source.mNormals, source.mNumVertices, &mesh->normals);
}

namespace {

bool NodeIsSound(const aiNode& node, unsigned meshCount, std::string* reason)
{
    if ((node.mNumMeshes > 0 && node.mMeshes == nullptr) || (node.mNumChildren > 0 && node.mChildren == nullptr)) {
        *reason = "the scene has a broken node";
        return false;
    }
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] >= meshCount) {
            *reason = "a node of the scene names a mesh the scene lacks";
            return false;
        }
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
        if (node.mChildren[c] == nullptr) {
            *reason = "the scene has a broken node";
            return false;
        }
    }
    return true;
}

LoadedPlacement Placement(unsigned mesh, const aiMatrix4x4& transform)
{
    LoadedPlacement placement;
    placement.mesh = mesh;
    std::memcpy(placement.transform, &transform.a1, sizeof placement.transform);
    return placement;
}

// Whether the placements stay within what the analysis numbers in 32 bits: vertices
// below 2^31, triangle sides at most 2^32 - 1.
bool PlacementsFit(const LoadedModel& model, std::size_t* vertices, std::size_t* triangles, std::size_t mesh)
{
    *vertices += model.meshes[mesh].VertexCount();
    *triangles += model.meshes[mesh].TriangleCount();
    return *vertices < (std::size_t(1) << 31) && *triangles <= std::numeric_limits<std::uint32_t>::max() / 3;
}

// Places each node's meshes by the product of the transforms from the root down to it.
bool PlaceMeshes(const aiScene& scene, LoadedModel* model, std::string* reason)
{
    std::size_t vertices = 0, triangles = 0;
    return WalkNodes(scene, [&](const aiNode& node, const aiMatrix4x4& world) {
        if (!NodeIsSound(node, scene.mNumMeshes, reason))
            return false;
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            const unsigned mesh = node.mMeshes[i];
            model->placements.push_back(Placement(mesh, world));
            // Also ends a walk that a broken importer's cycle of nodes would make endless.
            if (!PlacementsFit(*model, &vertices, &triangles, mesh)) {
                *reason = "the scene places its meshes more often than can be checked";
                return false;
            }
        }
        return true;
    });
}

// Some importers write remarks of their own to the standard streams, which would
// break the report's JSON or the one-line diagnostic; the importer's reason is what
// counts. Sanitizer reports write to the file descriptor and stay visible.
class StreamSilence {
public:
    StreamSilence()
    {
        for (int i = 0; i < 3; ++i)
            saved[i] = streams[i]->rdbuf(nullptr);
    }
    ~StreamSilence()
    {
        for (int i = 0; i < 3; ++i) {
            streams[i]->rdbuf(saved[i]);
            streams[i]->clear();
        }
    }
    StreamSilence(const StreamSilence&) = delete;
    StreamSilence& operator=(const StreamSilence&) = delete;

private:
    std::ostream* const streams[3] = {&std::cout, &std::cerr, &std::clog};
    std::streambuf* saved[3] = {};
};

class ProgressForwarder : public Assimp::ProgressHandler {
public:
    explicit ProgressForwarder(ImportProgress progress)
        : progress(std::move(progress))
    {
    }

    bool Update(float fraction) override
    {
        if (fraction >= 0.0f)
            progress(std::min(fraction, 1.0f));
        return true; // go on
    }

private:
    ImportProgress progress;
};

std::string ImporterError(const Assimp::Importer& importer)
{
    const std::string error = importer.GetErrorString();
    return error.empty() ? "the importer gave no reason" : error;
}

// What the analysis needs of a directly read model, which the readers bound by the
// file's size only: some geometry, and counts within the analysis's limits.
bool DirectModelIsUsable(const LoadedModel& model, std::string* reason)
{
    std::size_t vertices = 0, triangles = 0;
    for (const LoadedMesh& mesh : model.meshes) {
        vertices += mesh.VertexCount();
        triangles += mesh.TriangleCount();
    }
    if (vertices == 0) {
        *reason = "the file holds no geometry";
        return false;
    }
    if (vertices >= (1u << 31) || triangles > std::numeric_limits<std::uint32_t>::max() / 3) {
        *reason = "the file has too many vertices or triangles";
        return false;
    }
    return true;
}

// Reads the file with the direct reader of its format, within the import's memory;
// NotHandled (also for formats without one) leaves the file to assimp.
DirectReadStatus ReadWithDirectReader(const std::string& path, LoadedModel* model, std::string* reason)
{
    const DirectFormat format = DirectFormatOfPath(path);
    if (format == DirectFormat::None)
        return DirectReadStatus::NotHandled;
    std::string why;
    DirectReadStatus status;
    {
        const AddressSpaceLimit memoryLimit(ImportAddressSpaceLimit(FileBytes(path)));
        status = ReadModelDirectly(path, format, model, &why);
    }
    if (status == DirectReadStatus::Read && !DirectModelIsUsable(*model, &why)) {
        model->meshes.clear();
        status = DirectReadStatus::Failed;
    }
    if (status == DirectReadStatus::Failed)
        *reason = why;
    if (status == DirectReadStatus::Read)
        model->reader = DirectFormatName(format);
    return status;
}

} // namespace

meshcheck::MeshView LoadedMesh::View() const
{
    meshcheck::MeshView view;
    view.positions = positions.data();
    view.normals = HasNormals() ? normals.data() : nullptr;
    view.vertexCount = VertexCount();
    view.indices = indices.data();
    view.triangleCount = TriangleCount();
    return view;
}

namespace {

// Reads the file with assimp and the given steps into the importer, whose scene it
// returns; nullptr with the reason when the file cannot be read or its scene is broken.
const aiScene* ImportSceneWith(
    Assimp::Importer* importer, const std::string& path, unsigned postProcessing, std::string* reason)
{
    const aiScene* scene = nullptr;
    {
        const AddressSpaceLimit memoryLimit(ImportAddressSpaceLimit(FileBytes(path)));
        const StreamSilence silence;
        // Imported bare first, so that the scene is checked before any step reads it.
        scene = importer->ReadFile(path, 0);
        if (scene == nullptr) {
            *reason = ImporterError(*importer);
            return nullptr;
        }
        if (!SceneIsSound(*scene, reason))
            return nullptr;
        scene = importer->ApplyPostProcessing(postProcessing);
        if (scene == nullptr) {
            *reason = ImporterError(*importer);
            return nullptr;
        }
    }
    // The steps keep faces within their meshes; checked again all the same, since the
    // copies rely on it.
    return SceneIsSound(*scene, reason) ? scene : nullptr;
}

// The arrays and placements of an imported scene; false, with *model empty, when its
// nodes cannot be followed.
bool CopyScene(const aiScene& scene, LoadedModel* model, std::string* reason)
{
    model->reader = "assimp";
    model->meshes.resize(scene.mNumMeshes);
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        CopyMesh(*scene.mMeshes[m], &model->meshes[m]);
    if (!PlaceMeshes(scene, model, reason)) {
        *model = LoadedModel();
        return false;
    }
    return true;
}

} // namespace

const aiScene* ImportScene(Assimp::Importer* importer, const std::string& path, std::string* reason)
{
    return ImportSceneWith(importer, path, kPostProcessing, reason);
}

bool LoadModelThroughAssimp(const std::string& path, unsigned postProcessing, LoadedModel* model, std::string* reason)
{
    *model = LoadedModel();
    Assimp::Importer importer;
    const aiScene* scene = ImportSceneWith(&importer, path, postProcessing, reason);
    return scene != nullptr && CopyScene(*scene, model, reason);
}

bool LoadModel(const std::string& path, LoadedModel* model, std::string* reason)
{
    return LoadModelWithProgress(path, model, reason, ImportProgress());
}

bool LoadModelWithProgress(
    const std::string& path, LoadedModel* model, std::string* reason, const ImportProgress& progress)
{
    *model = LoadedModel();
    switch (ReadWithDirectReader(path, model, reason)) {
    case DirectReadStatus::Read:
        return true;
    case DirectReadStatus::Failed:
        return false;
    case DirectReadStatus::NotHandled:
        break;
    }
    Assimp::Importer importer;
    if (progress) {
        // The importer owns its handler and deletes it.
        importer.SetProgressHandler(new ProgressForwarder(progress));
    }
    const aiScene* scene = ImportScene(&importer, path, reason);
    return scene != nullptr && CopyScene(*scene, model, reason);
}

std::vector<meshcheck::MeshPlacement> TrianglePlacements(const LoadedModel& model, std::vector<std::size_t>* meshOf)
{
    std::vector<meshcheck::MeshPlacement> placements;
    std::vector<bool> placed(model.meshes.size(), false);
    const auto place = [&](std::size_t mesh, const float* transform) {
        if (model.meshes[mesh].TriangleCount() == 0)
            return;
        placements.push_back({model.meshes[mesh].View(), transform});
        placed[mesh] = true;
        if (meshOf != nullptr)
            meshOf->push_back(mesh);
    };
    for (const LoadedPlacement& placement : model.placements)
        place(placement.mesh, placement.transform);
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        if (!placed[m])
            place(m, nullptr);
    }
    return placements;
}
