#include "IsolatedLoad.h"
#include "BatchRun.h"
#include "ProgressLine.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

const char kLoadedTag = 'L';
const char kFailedTag = 'F';

void PutCount(std::string* bytes, std::uint64_t count)
{
    bytes->append(reinterpret_cast<const char*>(&count), sizeof count);
}

template <typename T> void PutArray(std::string* bytes, const std::vector<T>& values)
{
    PutCount(bytes, values.size());
    if (!values.empty())
        bytes->append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Reads the serialised form front to back; every read checks the bytes left.
class Reader {
public:
    explicit Reader(const std::string& bytes)
        : bytes(bytes)
    {
    }

    bool Count(std::uint64_t* count)
    {
        if (bytes.size() - at < sizeof *count)
            return false;
        std::memcpy(count, bytes.data() + at, sizeof *count);
        at += sizeof *count;
        return true;
    }

    bool Text(std::string* text)
    {
        std::uint64_t size = 0;
        if (!Count(&size) || size > bytes.size() - at)
            return false;
        text->assign(bytes, at, size);
        at += size;
        return true;
    }

    template <typename T> bool Array(std::vector<T>* values)
    {
        std::uint64_t count = 0;
        if (!Count(&count) || count > (bytes.size() - at) / sizeof(T))
            return false;
        values->resize(count);
        if (count > 0) // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(values->data(), bytes.data() + at, count * sizeof(T));
        at += count * sizeof(T);
        return true;
    }

    bool AtEnd() const { return at == bytes.size(); }

private:
    const std::string& bytes;
    std::size_t at = 1; // after the tag
};

bool ReadMesh(Reader* reader, LoadedMesh* mesh)
{
    std::uint64_t points = 0;
    std::uint64_t lines = 0;
    if (!reader->Text(&mesh->name) || !reader->Array(&mesh->positions) || !reader->Array(&mesh->normals)
        || !reader->Array(&mesh->indices) || !reader->Count(&points) || !reader->Count(&lines))
        return false;
    mesh->pointCount = static_cast<std::size_t>(points);
    mesh->lineCount = static_cast<std::size_t>(lines);
    if (mesh->positions.size() % 3 != 0 || mesh->indices.size() % 3 != 0)
        return false;
    if (!mesh->normals.empty() && mesh->normals.size() != mesh->positions.size())
        return false;
    for (const std::uint32_t index : mesh->indices) {
        if (index >= mesh->VertexCount())
            return false;
    }
    return true;
}

bool ReadPlacement(Reader* reader, std::size_t meshCount, LoadedPlacement* placement)
{
    std::uint64_t mesh = 0;
    std::vector<float> transform;
    if (!reader->Count(&mesh) || mesh >= meshCount || !reader->Array(&transform) || transform.size() != 16)
        return false;
    placement->mesh = static_cast<std::size_t>(mesh);
    std::memcpy(placement->transform, transform.data(), sizeof placement->transform);
    return true;
}

using Clock = std::chrono::steady_clock;

// The import's progress on the terminal, not more often than the eye follows.
class ImportProgressLine {
public:
    ImportProgressLine(int fd, const std::string& path)
        : line(fd)
        , path(path)
    {
    }

    void Update(float fraction)
    {
        const Clock::time_point now = Clock::now();
        if (now - lastShown < std::chrono::milliseconds(100))
            return;
        lastShown = now;
        line.ShowPercent(static_cast<int>(fraction * 100.0f), path, std::chrono::duration<double>(now - start).count());
    }

private:
    ProgressLine line; // erased when the load is done
    std::string path;
    Clock::time_point start = Clock::now();
    Clock::time_point lastShown;
};

std::string LoadInChild(const std::string& path, int progressFd)
{
    LoadedModel model;
    std::string reason;
    bool loaded = false;
    if (progressFd >= 0) {
        ImportProgressLine line(progressFd, path);
        loaded = LoadModelWithProgress(path, &model, &reason, [&line](float fraction) { line.Update(fraction); });
    } else {
        loaded = LoadModel(path, &model, &reason);
    }
    return loaded ? SerialisedModel(model) : kFailedTag + reason;
}

} // namespace

namespace {

template <typename T> std::size_t ArrayBytes(const std::vector<T>& values)
{
    return sizeof(std::uint64_t) + values.size() * sizeof(T);
}

// What SerialisedModel writes, so that the bytes are placed once rather than copied
// each time the string grows.
std::size_t SerialisedSize(const LoadedModel& model)
{
    std::size_t size = 1 + 2 * sizeof(std::uint64_t) + model.reader.size();
    for (const LoadedMesh& mesh : model.meshes) {
        size += 3 * sizeof(std::uint64_t) + mesh.name.size() + ArrayBytes(mesh.positions) + ArrayBytes(mesh.normals)
            + ArrayBytes(mesh.indices);
    }
    size += sizeof(std::uint64_t) + model.placements.size() * (2 * sizeof(std::uint64_t) + 16 * sizeof(float));
    return size;
}

} // namespace

std::string SerialisedModel(const LoadedModel& model)
{
    std::string bytes;
    bytes.reserve(SerialisedSize(model));
    bytes.push_back(kLoadedTag);
    PutCount(&bytes, model.reader.size());
    bytes += model.reader;
    PutCount(&bytes, model.meshes.size());
    for (const LoadedMesh& mesh : model.meshes) {
        PutCount(&bytes, mesh.name.size());
        bytes += mesh.name;
        PutArray(&bytes, mesh.positions);
        PutArray(&bytes, mesh.normals);
        PutArray(&bytes, mesh.indices);
        PutCount(&bytes, mesh.pointCount);
        PutCount(&bytes, mesh.lineCount);
    }
    PutCount(&bytes, model.placements.size());
    for (const LoadedPlacement& placement : model.placements) {
        PutCount(&bytes, placement.mesh);
        PutArray(&bytes, std::vector<float>(placement.transform, placement.transform + 16));
    }
    return bytes;
}

bool ReadSerialisedModel(const std::string& bytes, LoadedModel* model, std::string* why)
{
    *model = LoadedModel();
    Reader reader(bytes);
    std::uint64_t meshes = 0;
    bool sound = !bytes.empty() && bytes[0] == kLoadedTag && reader.Text(&model->reader) && reader.Count(&meshes);
    // Each mesh takes at least its seven counts.
    sound = sound && meshes <= bytes.size() / (7 * sizeof(std::uint64_t));
    if (sound)
        model->meshes.resize(static_cast<std::size_t>(meshes));
    for (std::size_t m = 0; sound && m < model->meshes.size(); ++m)
        sound = ReadMesh(&reader, &model->meshes[m]);
    std::uint64_t placements = 0;
    // Each placement takes at least its mesh, its transform's count and 16 floats.
    sound = sound && reader.Count(&placements)
        && placements <= bytes.size() / (2 * sizeof(std::uint64_t) + 16 * sizeof(float));
    if (sound)
        model->placements.resize(static_cast<std::size_t>(placements));
    for (std::size_t p = 0; sound && p < model->placements.size(); ++p)
        sound = ReadPlacement(&reader, model->meshes.size(), &model->placements[p]);
    if (sound && reader.AtEnd())
        return true;
    *model = LoadedModel();
    *why = "import's result is not readable";
    return false;
}

namespace {

IsolationLimits LimitsOf(const std::string& path)
{
    ListedFile file;
    file.path = path;
    return ImportIsolationLimits(file);
}

// The child's standard error goes to the parent; its progress goes to a copy of the
// terminal's descriptor.
int ProgressDescriptor(bool showProgress)
{
    return showProgress ? dup(STDERR_FILENO) : -1;
}

} // namespace

StartedModelLoad::StartedModelLoad(const std::string& path, bool showProgress)
    : StartedModelLoad(path, LimitsOf(path), showProgress)
{
}

StartedModelLoad::StartedModelLoad(const std::string& file, const IsolationLimits& limits, bool showProgress)
    : path(file)
    , progressFd(ProgressDescriptor(showProgress))
    , run([this] { return LoadInChild(path, progressFd); }, limits)
{
}

StartedModelLoad::~StartedModelLoad()
{
    if (progressFd >= 0)
        close(progressFd);
}

bool StartedModelLoad::Finish(LoadedModel* model, std::string* reason)
{
    *model = LoadedModel();
    IsolatedOutcome outcome = run.Wait();
    if (progressFd >= 0) {
        // Whatever the child left on the line (it may have crashed while showing it).
        ProgressLine line(progressFd);
        line.ShowPercent(100, path, outcome.seconds);
        line.Clear();
        close(progressFd);
        progressFd = -1;
    }
    if (!outcome.ok) {
        *reason = outcome.reason;
        return false;
    }
    if (!outcome.result.empty() && outcome.result[0] == kFailedTag) {
        *reason = outcome.result.substr(1);
        return false;
    }
    return ReadSerialisedModel(outcome.result, model, reason);
}

bool LoadModelIsolatedWithin(
    const std::string& path, const IsolationLimits& limits, LoadedModel* model, std::string* reason, bool showProgress)
{
    return StartedModelLoad(path, limits, showProgress).Finish(model, reason);
}

bool LoadModelIsolated(const std::string& path, LoadedModel* model, std::string* reason, bool showProgress)
{
    return StartedModelLoad(path, showProgress).Finish(model, reason);
}
