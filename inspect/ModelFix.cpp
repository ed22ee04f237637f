/*
 * Mends a model in one run: it imports the file, repairs triangles and normals in the importer's
 * own scene, exports into memory, commits the files and reads the result back for the report.
 * RunFix drives the steps and stops at the first that fails. The set of source files fills while
 * RecordingFiles watches the importer open them, so output paths can be checked against all of
 * them only after the import. The export stays in memory until that check has passed for each of
 * its files.
 */
#include "ModelFix.h"

#include "FileSetCommit.h"
#include "ImportDeadline.h"
#include "ImportLimits.h"
#include "MeshRepair.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "SceneWalk.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int statusCannotRun = 2;

// Output paths ----------------------------------------------------------------------

std::string Extension(const std::string& path)
{
    // A dot before the last slash belongs to a directory: "a.b/model" has no extension, while
    // "out/Part.STL" gives "stl".
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The exporter's id for the extension: where assimp has several, the one that keeps
// the most (binary STL, glTF 2 before glTF 1). PLY stays text: assimp's binary PLY of
// a mesh with vertex colours does not read back.
std::string ExportFormat(const Assimp::Exporter& exporter, const std::string& extension)
{
    // Only these extensions have a preference. Others take the first format the exporter lists for
    // them, and so do these if the preferred id is absent. An empty result means that no format
    // matches.
    static const std::map<std::string, std::string> preferred = {{"stl", "stlb"}, {"gltf", "gltf2"}, {"glb", "glb2"}};
    std::string first;
    for (std::size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* format = exporter.GetExportFormatDescription(i);
        if (format == nullptr || extension != format->fileExtension)
            continue;
        const auto wanted = preferred.find(extension);
        if (wanted != preferred.end() && wanted->second == format->id)
            return format->id;
        if (first.empty())
            first = format->id;
    }
    return first;
}

// The files of the model being mended, by device and inode: FILE, and whatever else
// the importer read (an .mtl, a .bin, textures).
using FileIds = std::set<std::pair<dev_t, ino_t>>;

// Uses stat, which follows symbolic links, so a link to a source file, hard or symbolic, has the
// source's identity whatever its name. On failure errno is left for the caller to report.
bool Identify(const std::string& path, std::pair<dev_t, ino_t>* id)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return false;
    *id = {info.st_dev, info.st_ino};
    return true;
}

// Uses lstat, unlike Identify, so that a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Empty when path may be written; otherwise why not.
std::string RefusedOutput(const std::string& path, const FileIds& sources, bool force)
{
    // The source check comes first and ignores force: --force may replace an unrelated file, but
    // not one the model was read from. A path that does not exist yet has no identity and passes
    // both tests.
    std::pair<dev_t, ino_t> id;
    if (Identify(path, &id) && sources.count(id) != 0)
        return "is a file of the model being mended; it is never overwritten";
    if (!force && Exists(path))
        return "exists; --force replaces it";
    return "";
}

// The importer's file system, noting every file it opens.
class RecordingFiles : public Assimp::DefaultIOSystem {
public:
    explicit RecordingFiles(FileIds* read)
        : read_(read)
    {
    }
    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        Assimp::IOStream* stream = DefaultIOSystem::Open(path, mode);
        std::pair<dev_t, ino_t> id;
        // Only files that did open are noted; importers also probe for names that are not there.
        // The lock keeps the set whole if streams are opened from more than one thread.
        if (stream != nullptr && Identify(path, &id)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            read_->insert(id);
        }
        return stream;
    }

private:
    // Not owned. The set must live as long as the importer that holds this object, which RunFix
    // arranges through the importer's deleter.
    FileIds* read_;
    std::mutex mutex_;
};

// Exporting into memory --------------------------------------------------------------

// A file the exporter writes, kept in memory.
class MemoryStream : public Assimp::IOStream {
public:
    explicit MemoryStream(std::string* bytes)
        : bytes_(bytes)
    {
    }
    size_t Read(void*, size_t, size_t) override { return 0; }
    size_t Write(const void* buffer, size_t size, size_t count) override
    {
        const std::size_t total = size * count;
        // The string grows only when the write passes its end, so going back to fill in a header
        // overwrites in place. After a seek past the end the gap is filled with zero bytes: 4
        // bytes held, position 10 and 8 written give 18 bytes, of which 4 to 9 are zero.
        if (position_ + total > bytes_->size())
            bytes_->resize(position_ + total);
        std::memcpy(&(*bytes_)[position_], buffer, total);
        position_ += total;
        return count;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        // Past the end is allowed, as in a file: some exporters write their headers
        // last, in front of the data they wrote first.
        const std::size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? position_ : bytes_->size();
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return bytes_->size(); }
    void Flush() override { }

private:
    // Points into the list of MemoryFiles, so the bytes remain there after the stream is closed
    // and deleted.
    std::string* bytes_;
    std::size_t position_ = 0;
};

// The files of one export, in the order the exporter opened them; a list, since the
// streams keep pointers to its strings.
class MemoryFiles : public Assimp::IOSystem {
public:
    bool Exists(const char* path) const override
    {
        return std::any_of(files_.begin(), files_.end(), [&](const auto& file) { return file.first == path; });
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode) override
    {
        // Only modes with a "w" are served; reading and appending get a null stream.
        if (std::strchr(mode, 'w') == nullptr)
            return nullptr;
        for (auto& file : files_) {
            if (file.first == path) {
                // Opening a name again empties it, as "w" does to a file on disk, and keeps its
                // first place in the order.
                file.second.clear();
                return new MemoryStream(&file.second);
            }
        }
        files_.emplace_back(path, std::string());
        return new MemoryStream(&files_.back().second);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }
    const std::list<std::pair<std::string, std::string>>& Files() const { return files_; }

private:
    std::list<std::pair<std::string, std::string>> files_;
};

// The files the export of the scene makes, the named one last (renamed last, so
// that it never refers to side files not yet in place).
bool ExportToMemory(
    const aiScene& scene, const std::string& format, const std::string& path, FileSet* files, std::string* reason)
{
    // The exporter owns the memory files and frees them when this function returns, which is why
    // they are copied into files before that.
    Assimp::Exporter exporter;
    auto* memory = new MemoryFiles; // the exporter's from here on
    exporter.SetIOHandler(memory);
    if (exporter.Export(&scene, format.c_str(), path.c_str(), 0u) != aiReturn_SUCCESS) {
        *reason = exporter.GetErrorString();
        if (reason->empty())
            *reason = "assimp's " + format + " exporter gave no reason";
        return false;
    }
    files->assign(memory->Files().begin(), memory->Files().end());
    const auto named = std::find_if(files->begin(), files->end(), [&](const auto& file) { return file.first == path; });
    // Moves the named file to the end and keeps the order of the others: a.obj, a.mtl becomes
    // a.mtl, a.obj.
    if (named != files->end())
        std::rotate(named, named + 1, files->end());
    return true;
}

// Mending the scene -------------------------------------------------------------------

// Every mesh as each node places it, with the node's world transform; meshes no node
// uses are placed as they are.
struct Placement {
    std::size_t mesh;
    aiMatrix4x4 transform;
};

// A mesh used by several nodes gets one placement for each use, so the result can be longer than
// the list of meshes, but no mesh is missing from it.
std::vector<Placement> PlaceMeshes(const aiScene& scene)
{
    std::vector<Placement> placements;
    std::vector<bool> placed(scene.mNumMeshes, false);
    WalkNodes(scene, [&](const aiNode& node, const aiMatrix4x4& world) {
        for (unsigned i = 0; i < node.mNumMeshes; ++i) {
            // An index outside the scene's meshes is skipped, as it would otherwise write past the
            // end of placed.
            if (node.mMeshes[i] < scene.mNumMeshes) {
                placements.push_back({node.mMeshes[i], world});
                placed[node.mMeshes[i]] = true;
            }
        }
        return true;
    });
    for (std::size_t m = 0; m < scene.mNumMeshes; ++m) {
        if (!placed[m])
            placements.push_back({m, aiMatrix4x4()});
    }
    // Groups the placements by mesh, and being stable keeps the walk's order within a mesh. If the
    // nodes use meshes 2, 0, 2 and none uses 1, the list 2, 0, 2, 1 becomes 0, 1, 2, 2.
    std::stable_sort(
        placements.begin(), placements.end(), [](const Placement& a, const Placement& b) { return a.mesh < b.mesh; });
    return placements;
}

// Puts the mended triangles and normals back into the scene's mesh: removed
// triangles' faces go, the others take the mended corners in order; other faces stay.
void StoreMesh(const LoadedMesh& mended, const meshcheck::MeshMending& mending, aiMesh* mesh)
{
    // A first pass counts the faces that stay, to size the new array. The removed flags are
    // indexed by triangle, not by face: for a triangle, a quad and a triangle with flags false,
    // true, the quad takes no flag and kept is 2.
    std::size_t kept = 0, triangle = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const bool isTriangle = mesh->mFaces[f].mNumIndices == 3;
        if (!isTriangle || !mending.removed[triangle])
            ++kept;
        triangle += isTriangle ? 1 : 0;
    }
    auto* faces = new aiFace[kept];
    std::size_t next = 0, mendedTriangle = 0;
    triangle = 0;
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        const bool isTriangle = face.mNumIndices == 3;
        // The counter moves on for removed triangles too, but not for other faces, which keeps it
        // in step with the flags.
        if (isTriangle && mending.removed[triangle++])
            continue;
        if (isTriangle) {
            // The mended indices hold only the triangles that stayed, hence the separate counter.
            // With flags true, false, the second triangle of the mesh takes indices 0 to 2.
            for (int k = 0; k < 3; ++k)
                face.mIndices[k] = mended.indices[3 * mendedTriangle + k];
            ++mendedTriangle;
        }
        // Swapping hands the index array over to the new face and leaves the old one with null, so
        // that deleting the old faces frees only the indices of removed triangles. Plain copying
        // of the pointer would leave both faces owning it.
        std::swap(faces[next].mNumIndices, face.mNumIndices);
        std::swap(faces[next].mIndices, face.mIndices);
        ++next;
    }
    delete[] mesh->mFaces;
    mesh->mFaces = faces;
    mesh->mNumFaces = static_cast<unsigned>(kept);
    // No mended normals means that the mesh keeps what it had, including none at all.
    if (mended.normals.empty())
        return;
    // The mesh owns this array and frees it. It has one entry per vertex, which fits because the
    // mending leaves the vertices in place; unused ones are dropped later in RunFix.
    if (mesh->mNormals == nullptr)
        mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v)
        mesh->mNormals[v] = aiVector3D(mended.normals[3 * v], mended.normals[3 * v + 1], mended.normals[3 * v + 2]);
}

// Some importers leave empty slots among a node's children, which the exporter's
// copy of the scene asserts on.
void DropEmptyChildren(aiNode* node)
{
    // A count without an array would send later walks through a null pointer, so it is set to
    // zero.
    if (node->mChildren == nullptr) {
        node->mNumChildren = 0;
        return;
    }
    unsigned kept = 0;
    for (unsigned c = 0; c < node->mNumChildren; ++c) {
        if (aiNode* child = node->mChildren[c]) {
            // Closes the gaps in place, which works because kept never passes c: children A, null,
            // B become A, B with a count of 2.
            node->mChildren[kept++] = child;
            DropEmptyChildren(child);
        }
    }
    node->mNumChildren = kept;
}

// Cameras and lights are placed by the node of their name; the exporter's steps
// assert that it exists.
template <typename Thing> void DropUnplaced(const aiNode* root, Thing** things, unsigned* count)
{
    // What is dropped is deleted here, since the scene frees only the entries its count covers.
    // Deleting a null entry does nothing, and without a root node everything goes.
    unsigned kept = 0;
    for (unsigned i = 0; i < *count; ++i) {
        if (things[i] != nullptr && root != nullptr && root->FindNode(things[i]->mName) != nullptr)
            things[kept++] = things[i];
        else
            delete things[i];
    }
    *count = kept;
}

// Returns the changes and the per-mesh results, and leaves the repaired triangles and normals in
// the scene itself. The empty children must go first, because the name lookups for cameras and
// lights walk the same tree.
meshcheck::MendResult MendScene(aiScene* scene, bool addNormals)
{
    if (scene->mRootNode != nullptr)
        DropEmptyChildren(scene->mRootNode);
    DropUnplaced(scene->mRootNode, scene->mCameras, &scene->mNumCameras);
    DropUnplaced(scene->mRootNode, scene->mLights, &scene->mNumLights);
    // Sized once and never grown, since meshes keeps pointers to the vectors inside each element.
    std::vector<LoadedMesh> arrays(scene->mNumMeshes);
    std::vector<meshcheck::MendableMesh> meshes;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        CopyMesh(*scene->mMeshes[m], &arrays[m]);
        meshes.push_back({arrays[m].positions.data(), arrays[m].VertexCount(), &arrays[m].normals, &arrays[m].indices});
    }
    const std::vector<Placement> placed = PlaceMeshes(*scene);
    std::vector<meshcheck::MendPlacement> placements;
    // Points at the first of the matrix's sixteen values, row by row, inside placed. That vector
    // must therefore outlive the call to MendModel.
    for (const Placement& placement : placed)
        placements.push_back({placement.mesh, &placement.transform.a1});
    meshcheck::MendOptions options;
    options.addNormals = addNormals;
    const meshcheck::MendResult result = meshcheck::MendModel(meshes, placements, options);
    // The mending has changed the normals and indices in arrays through the pointers given above,
    // and only now do they go back into the scene.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
        StoreMesh(arrays[m], result.meshes[m], scene->mMeshes[m]);
    return result;
}

// The changes in the report --------------------------------------------------------------

struct ChangeKind {
    const char* jsonName;
    const char* text;
    std::size_t meshcheck::MendChanges::*count;
};

// One table serves both reports, so a new kind of change added here appears in the text and in the
// JSON, in this order. The member pointer picks the counter out of the totals.
const ChangeKind kChangeKinds[] = {
    {"degenerate_triangles_removed", "degenerate triangles removed",
        &meshcheck::MendChanges::degenerateTrianglesRemoved},
    {"duplicate_triangles_removed", "duplicate triangles removed", &meshcheck::MendChanges::duplicateTrianglesRemoved},
    {"triangles_turned", "triangles turned to agree with their neighbours", &meshcheck::MendChanges::trianglesTurned},
    {"components_turned_outward", "closed components turned outward", &meshcheck::MendChanges::componentsTurnedOutward},
    {"triangles_turned_outward", "triangles turned with them", &meshcheck::MendChanges::trianglesTurnedOutward},
    {"normals_turned", "normals turned with their triangles", &meshcheck::MendChanges::normalsTurned},
    {"normals_renormalised", "non-unit normals renormalised", &meshcheck::MendChanges::normalsRenormalised},
    {"normals_replaced", "zero, non-finite or flipped normals replaced by their faces' normal",
        &meshcheck::MendChanges::normalsReplaced},
    {"normals_added", "normals added", &meshcheck::MendChanges::normalsAdded},
};

std::string MeshName(const aiScene& scene, std::size_t mesh)
{
    const std::string name = scene.mMeshes[mesh]->mName.C_Str();
    return "mesh " + std::to_string(mesh) + (name.empty() ? "" : " " + name);
}

void PrintChanges(const aiScene& scene, const meshcheck::MendResult& result)
{
    for (const ChangeKind& kind : kChangeKinds) {
        // Kinds with a count of zero are left out here, whereas the JSON lists each kind so that
        // its fields are the same for every model.
        if (const std::size_t count = result.changes.*kind.count)
            std::printf("%s: %zu\n", kind.text, count);
    }
    if (!result.changes.Any())
        std::printf("no changes\n");
    for (const meshcheck::MeshTriangle& at : result.nonOrientable)
        std::printf("left as it is: %s: the component of triangle %u cannot be oriented (a Moebius strip)\n",
            MeshName(scene, at.mesh).c_str(), at.triangle);
    for (const std::size_t mesh : result.conflictingMeshes)
        std::printf("left as it is: %s: its placements need different windings\n", MeshName(scene, mesh).c_str());
    std::printf("\n");
}

std::string JsonChanges(const meshcheck::MendResult& result)
{
    std::string json = "\"changes\": {";
    // The first entry is known by its address and gets no comma in front.
    for (const ChangeKind& kind : kChangeKinds)
        json += std::string(&kind == kChangeKinds ? "" : ", ") + "\"" + kind.jsonName
            + "\": " + std::to_string(result.changes.*kind.count);
    json += "}, \"left\": {\"non_orientable_components\": " + std::to_string(result.nonOrientable.size())
        + ", \"conflicting_meshes\": " + std::to_string(result.conflictingMeshes.size()) + "}";
    return json;
}

// The usual JSON report with the changes beside it, in the one object.
void PrintJson(const std::string& out, const LoadedModel& model, const ModelReport& report,
    const meshcheck::MendResult& result, std::size_t details)
{
    const std::string text = JsonReport(out, model, report, details);
    if (text.empty()) {
        std::perror("vellora-inspect");
        return;
    }
    // Both parts share one object: the report's own opening brace is cut off and a new one goes
    // before the changes, so {"a": 1} is printed as {"changes": {...}, "left": {...}, "a": 1}.
    std::printf("{%s, %s", JsonChanges(result).c_str(), text.substr(1).c_str());
}

int CannotRun(const std::string& path, const std::string& why)
{
    // Messages from the importer may hold line feeds; as spaces they keep each error on one line.
    std::string line = why;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "%s: error: %s\n", path.c_str(), line.c_str());
    return statusCannotRun;
}

// Imports FILE within its time limit into the importer; on a timeout the process ends.
bool ImportForFix(const std::string& file, const std::shared_ptr<Assimp::Importer>& importer, std::string* reason)
{
    // The callback ignores the LoadedModel it is given, as the scene has to stay in the importer
    // for MendScene to edit.
    LoadedModel unused;
    const ImportOutcome outcome = ImportWithin(file, ImportTimeLimit(FileBytes(file)), &unused,
        [importer](const std::string& path, LoadedModel*, std::string* why) {
            return ImportScene(importer.get(), path, why) != nullptr;
        });
    if (outcome.status == ImportOutcome::Status::TimedOut) {
        CannotRun(file, outcome.reason);
        // _Exit runs no destructors and flushes no streams, so the message is flushed by hand. An
        // ordinary return would go on to tear down state that the importing thread may still be
        // using.
        std::fflush(stderr);
        std::_Exit(statusCannotRun);
    }
    *reason = outcome.reason;
    return outcome.status == ImportOutcome::Status::Loaded;
}

} // namespace

int RunFix(const InspectOptions& options)
{
    // Checks that need no import come first: an unknown format, a missing input or a refused
    // output ends the run before any time goes into reading the model.
    const std::string& out = options.fixOutput;
    Assimp::Exporter exporter;
    const std::string format = ExportFormat(exporter, Extension(out));
    if (format.empty())
        return CannotRun(out, "assimp cannot export the format of extension \"" + Extension(out) + "\"");
    // Shared with the importer's thread, which a timeout leaves running.
    const auto sources = std::make_shared<FileIds>();
    std::pair<dev_t, ino_t> id;
    if (!Identify(options.file, &id))
        return CannotRun(options.file, std::strerror(errno));
    sources->insert(id);
    std::string refused = RefusedOutput(out, *sources, options.force);
    if (!refused.empty())
        return CannotRun(out, refused);

    // The deleter holds a copy of sources, because the importer's file system has only a bare
    // pointer to the set. The import callback holds the importer in turn, so both stay alive for
    // as long as that thread needs them.
    const std::shared_ptr<Assimp::Importer> importer(
        new Assimp::Importer, [sources](Assimp::Importer* gone) { delete gone; });
    importer->SetIOHandler(new RecordingFiles(sources.get()));
    std::string reason;
    if (!ImportForFix(options.file, importer, &reason))
        return CannotRun(options.file, reason);
    // Mended in the importer's hands, so that its joining step can then drop the
    // vertices that removed triangles leave unused, and join the identical ones.
    const meshcheck::MendResult result = MendScene(const_cast<aiScene*>(importer->GetScene()), options.addNormals);
    if (importer->ApplyPostProcessing(aiProcess_JoinIdenticalVertices) == nullptr)
        return CannotRun(
            options.file, std::string("the mended scene could not be tidied: ") + importer->GetErrorString());
    // Takes the scene out of the importer, which no longer frees it. It has to stay until the end,
    // as the text report looks up mesh names in it.
    const std::unique_ptr<aiScene> scene(importer->GetOrphanedScene());

    FileSet files;
    if (!ExportToMemory(*scene, format, out, &files, &reason))
        return CannotRun(out, "the export failed: " + reason);
    // The exporter may add side files next to the named one, and by now sources holds everything
    // the import opened. Each path is checked before the first is written, so one refusal leaves
    // all of them unwritten.
    for (const auto& file : files) {
        refused = RefusedOutput(file.first, *sources, options.force);
        if (!refused.empty())
            return CannotRun(file.first, refused);
    }
    if (!CommitFileSet(files, &reason)) {
        // The reason is split at its first ": " so that CannotRun can put its own wording between
        // the parts: "a.bin: disk full" is printed as "a.bin: error: disk full".
        const std::size_t colon = reason.find(": ");
        return CannotRun(reason.substr(0, colon), reason.substr(colon + 2));
    }

    LoadedModel mended;
    // The report describes the file as read back from disk, not the scene in memory, so it also
    // shows what the export changed or lost.
    const ImportOutcome outcome = LoadModelWithinDeadline(out, &mended);
    if (outcome.status != ImportOutcome::Status::Loaded) {
        CannotRun(out, "written, but it cannot be read back: " + outcome.reason);
        // After a timeout the loading thread may still run, so the process ends at once, as in
        // ImportForFix. The written files stay in either case.
        if (outcome.status == ImportOutcome::Status::TimedOut) {
            std::fflush(stderr);
            std::_Exit(statusCannotRun);
        }
        return statusCannotRun;
    }
    meshcheck::CheckOptions checkOptions;
    checkOptions.offenderLimit = options.details;
    const ModelReport report = AnalyseModel(mended, checkOptions);
    if (options.json) {
        PrintJson(out, mended, report, result, options.details);
    } else {
        PrintChanges(*scene, result);
        PrintTextReport(stdout, out, mended, report, options.details);
    }
    return ReportExitStatus(report, options.failOn);
}
