#include "IsolatedLoad.h"
#include "BatchRun.h"
#include "ProgressLine.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

const char kLoadedTag = 'L';
const char kFailedTag = 'F';
const char kUsedTag = 'U'; // what the caller's use made of the model follows
const char kSharedTag = 'S'; // the serialised model is in the shared file, of the size that follows

// Where the serialised form goes: a string that grows, or a buffer of the size
// SerialisedSize gives, which Put never overruns.
class Sink {
public:
    explicit Sink(std::string* bytes)
        : bytes(bytes)
    {
    }
    Sink(char* buffer, std::size_t size)
        : buffer(buffer)
        , left(size)
    {
    }

    void Put(const void* data, std::size_t size)
    {
        if (size == 0) // an empty vector's data() may be null, which memcpy must not get
            return;
        if (bytes != nullptr) {
            bytes->append(static_cast<const char*>(data), size);
        } else if (size <= left) {
            std::memcpy(buffer, data, size);
            buffer += size;
            left -= size;
        } else {
            overrun = true;
        }
    }

    // Whether a buffer was filled exactly.
    bool Filled() const { return !overrun && left == 0; }

private:
    std::string* bytes = nullptr;
    char* buffer = nullptr;
    std::size_t left = 0;
    bool overrun = false;
};

void PutCount(Sink* bytes, std::uint64_t count)
{
    bytes->Put(&count, sizeof count);
}

void PutText(Sink* bytes, const std::string& text)
{
    PutCount(bytes, text.size());
    bytes->Put(text.data(), text.size());
}

template <typename T> void PutArray(Sink* bytes, const std::vector<T>& values)
{
    PutCount(bytes, values.size());
    bytes->Put(values.data(), values.size() * sizeof(T));
}

// Reads the serialised form front to back; every read checks the bytes left.
class Reader {
public:
    Reader(const char* data, std::size_t size)
        : data(data)
        , size(size)
    {
    }

    bool Count(std::uint64_t* count)
    {
        if (size - at < sizeof *count)
            return false;
        std::memcpy(count, data + at, sizeof *count);
        at += sizeof *count;
        return true;
    }

    bool Text(std::string* text)
    {
        std::uint64_t length = 0;
        if (!Count(&length) || length > size - at)
            return false;
        text->assign(data + at, length);
        at += length;
        return true;
    }

    template <typename T> bool Array(std::vector<T>* values)
    {
        std::uint64_t count = 0;
        if (!Count(&count) || count > (size - at) / sizeof(T))
            return false;
        values->resize(count);
        if (count > 0) // an empty vector's data() may be null, which memcpy must not get
            std::memcpy(values->data(), data + at, count * sizeof(T));
        at += count * sizeof(T);
        return true;
    }

    bool AtEnd() const { return at == size; }

private:
    const char* data;
    std::size_t size;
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

namespace {

void WriteModel(Sink* bytes, const LoadedModel& model)
{
    bytes->Put(&kLoadedTag, 1);
    PutText(bytes, model.reader);
    PutCount(bytes, model.meshes.size());
    for (const LoadedMesh& mesh : model.meshes) {
        PutText(bytes, mesh.name);
        PutArray(bytes, mesh.positions);
        PutArray(bytes, mesh.normals);
        PutArray(bytes, mesh.indices);
        PutCount(bytes, mesh.pointCount);
        PutCount(bytes, mesh.lineCount);
    }
    PutCount(bytes, model.placements.size());
    for (const LoadedPlacement& placement : model.placements) {
        PutCount(bytes, placement.mesh);
        PutArray(bytes, std::vector<float>(placement.transform, placement.transform + 16));
    }
}

bool ReadModel(const char* bytes, std::size_t size, LoadedModel* model, std::string* why)
{
    *model = LoadedModel();
    Reader reader(bytes, size);
    std::uint64_t meshes = 0;
    bool sound = size != 0 && bytes[0] == kLoadedTag && reader.Text(&model->reader) && reader.Count(&meshes);
    // Each mesh takes at least its seven counts.
    sound = sound && meshes <= size / (7 * sizeof(std::uint64_t));
    if (sound)
        model->meshes.resize(static_cast<std::size_t>(meshes));
    for (std::size_t m = 0; sound && m < model->meshes.size(); ++m)
        sound = ReadMesh(&reader, &model->meshes[m]);
    std::uint64_t placements = 0;
    // Each placement takes at least its mesh, its transform's count and 16 floats.
    sound = sound && reader.Count(&placements) && placements <= size / (2 * sizeof(std::uint64_t) + 16 * sizeof(float));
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

// In the child: the serialised model written into the shared file, and the short
// record that says so; empty when the file cannot take it.
std::string SharedRecord(const LoadedModel& model, int sharedFd)
{
    const std::uint64_t size = SerialisedSize(model);
    if (sharedFd < 0 || ftruncate(sharedFd, static_cast<off_t>(size)) != 0)
        return "";
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd, 0);
    if (mapped == MAP_FAILED)
        return "";
    Sink sink(static_cast<char*>(mapped), size);
    WriteModel(&sink, model);
    munmap(mapped, size);
    if (!sink.Filled())
        return "";
    std::string record(1, kSharedTag);
    record.append(reinterpret_cast<const char*>(&size), sizeof size);
    return record;
}

// In the parent: the model from the shared file the record names.
bool ReadSharedRecord(const std::string& record, int sharedFd, LoadedModel* model, std::string* why)
{
    *why = "import's result is not readable";
    std::uint64_t size = 0;
    struct stat status { };
    if (record.size() != 1 + sizeof size || sharedFd < 0 || fstat(sharedFd, &status) != 0)
        return false;
    std::memcpy(&size, record.data() + 1, sizeof size);
    if (size == 0 || size > static_cast<std::uint64_t>(status.st_size))
        return false;
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, sharedFd, 0);
    if (mapped == MAP_FAILED)
        return false;
    const bool read = ReadModel(static_cast<const char*>(mapped), size, model, why);
    munmap(mapped, size);
    return read;
}

// The child's result: the shared file's record when it took the model, else the
// serialised model itself, or the reason.
// In the child: loads the file, its progress shown on progressFd unless it is -1.
bool LoadForChild(const std::string& path, int progressFd, LoadedModel* model, std::string* reason)
{
    if (progressFd < 0)
        return LoadModel(path, model, reason);
    ImportProgressLine line(progressFd, path);
    return LoadModelWithProgress(path, model, reason, [&line](float fraction) { line.Update(fraction); });
}

std::string LoadInChild(const std::string& path, int progressFd, int sharedFd)
{
    LoadedModel model;
    std::string reason;
    if (!LoadForChild(path, progressFd, &model, &reason))
        return kFailedTag + reason;
    std::string record = SharedRecord(model, sharedFd);
    return record.empty() ? SerialisedModel(model) : record;
}

// The child's result when it uses the model itself: the used tag and use's bytes.
std::string UseInChild(const std::string& path, int progressFd, const ModelUse& use)
{
    LoadedModel model;
    std::string reason;
    if (!LoadForChild(path, progressFd, &model, &reason))
        return kFailedTag + reason;
    return kUsedTag + use(model);
}

// Whether the child ended with a result and loaded the file; otherwise false with the
// reason: how the child ended, or why the load failed.
bool ChildLoaded(const IsolatedOutcome& outcome, std::string* reason)
{
    if (!outcome.ok) {
        *reason = outcome.reason;
        return false;
    }
    if (!outcome.result.empty() && outcome.result[0] == kFailedTag) {
        *reason = outcome.result.substr(1);
        return false;
    }
    return true;
}

// Erases whatever the child left on the progress line (it may have crashed while
// showing it) and closes the line's descriptor.
void EndProgress(int progressFd, const std::string& path, double seconds)
{
    ProgressLine line(progressFd);
    line.ShowPercent(100, path, seconds);
    line.Clear();
    close(progressFd);
}

} // namespace

std::string SerialisedModel(const LoadedModel& model)
{
    std::string bytes;
    bytes.reserve(SerialisedSize(model));
    Sink sink(&bytes);
    WriteModel(&sink, model);
    return bytes;
}

bool ReadSerialisedModel(const std::string& bytes, LoadedModel* model, std::string* why)
{
    return ReadModel(bytes.data(), bytes.size(), model, why);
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
    , sharedFd(memfd_create("vellora-model", MFD_CLOEXEC))
    , run([this] { return LoadInChild(path, progressFd, sharedFd); }, limits)
{
}

StartedModelLoad::~StartedModelLoad()
{
    if (progressFd >= 0)
        close(progressFd);
    if (sharedFd >= 0)
        close(sharedFd);
}

bool StartedModelLoad::Finish(LoadedModel* model, std::string* reason)
{
    *model = LoadedModel();
    IsolatedOutcome outcome = run.Wait();
    if (progressFd >= 0) {
        EndProgress(progressFd, path, outcome.seconds);
        progressFd = -1;
    }
    if (!ChildLoaded(outcome, reason))
        return false;
    if (!outcome.result.empty() && outcome.result[0] == kSharedTag) {
        const bool read = ReadSharedRecord(outcome.result, sharedFd, model, reason);
        // The shared file's pages go with its last descriptor; the child's went with it.
        close(sharedFd);
        sharedFd = -1;
        return read;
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

bool UseModelIsolatedWithin(const std::string& path, const IsolationLimits& limits, const ModelUse& use,
    std::string* result, std::string* reason, bool showProgress)
{
    result->clear();
    const int progressFd = ProgressDescriptor(showProgress);
    IsolatedOutcome outcome
        = RunIsolated([&path, progressFd, &use] { return UseInChild(path, progressFd, use); }, limits);
    if (progressFd >= 0)
        EndProgress(progressFd, path, outcome.seconds);
    if (!ChildLoaded(outcome, reason))
        return false;
    if (outcome.result.empty() || outcome.result[0] != kUsedTag) {
        *reason = "import's result is not readable";
        return false;
    }
    *result = outcome.result.substr(1);
    return true;
}

bool UseModelIsolated(
    const std::string& path, const ModelUse& use, std::string* result, std::string* reason, bool showProgress)
{
    return UseModelIsolatedWithin(path, LimitsOf(path), use, result, reason, showProgress);
}
