#include "ModelLoader.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <limits>

namespace {

// Assimp's face lists are one allocation per face; the analysis wants one flat array.
// False when a face refers to a vertex the mesh does not have.
bool CopyFaces(const aiMesh& source, LoadedMesh* mesh)
{
    std::size_t triangles = 0;
    for (unsigned f = 0; f < source.mNumFaces; ++f)
        triangles += source.mFaces[f].mNumIndices == 3 ? 1 : 0;
    mesh->indices.reserve(3 * triangles);
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        for (unsigned i = 0; i < face.mNumIndices; ++i) {
            if (face.mIndices[i] >= source.mNumVertices)
                return false;
        }
        if (face.mNumIndices == 1)
            ++mesh->pointCount;
        else if (face.mNumIndices == 2)
            ++mesh->lineCount;
        else if (face.mNumIndices == 3)
            mesh->indices.insert(mesh->indices.end(), face.mIndices, face.mIndices + 3);
    }
    return true;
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

bool CopyMesh(const aiMesh& source, LoadedMesh* mesh, std::string* reason)
{
    mesh->name = source.mName.C_Str();
    // The analysis names welded points by 31-bit vertex indices.
    if (source.mNumVertices >= (1u << 31)) {
        *reason = "mesh \"" + mesh->name + "\" has too many vertices";
        return false;
    }
    if (source.mNumVertices > 0 && source.mVertices == nullptr) {
        *reason = "mesh \"" + mesh->name + "\" has no vertex positions";
        return false;
    }
    if (!CopyFaces(source, mesh)) {
        *reason = "mesh \"" + mesh->name + "\" has a face with a vertex index out of range";
        return false;
    }
    CopyVectors(source.mVertices, source.mNumVertices, &mesh->positions);
    if (source.mNormals != nullptr)
        CopyVectors(source.mNormals, source.mNumVertices, &mesh->normals);
    return true;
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

bool LoadModel(const std::string& path, LoadedModel* model, std::string* reason)
{
    model->meshes.clear();
    Assimp::Importer importer;
    const aiScene* scene
        = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
    if (scene == nullptr) {
        *reason = importer.GetErrorString();
        if (reason->empty())
            *reason = "the importer gave no reason";
        return false;
    }
    model->meshes.resize(scene->mNumMeshes);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        if (scene->mMeshes[m] == nullptr) {
            *reason = "the scene lacks a mesh it lists";
            model->meshes.clear();
            return false;
        }
        if (!CopyMesh(*scene->mMeshes[m], &model->meshes[m], reason)) {
            model->meshes.clear();
            return false;
        }
    }
    return true;
}
