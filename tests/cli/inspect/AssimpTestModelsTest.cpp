// Every file of Debian's assimp-testmodels, real models of many formats and a folder of
// invalid ones, must end in a report or in a clean status 2: no crash, no hang, no
// sanitizer report, bounded memory. One test case per top-level folder; its files run
// two at a time.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FolderListing.h"
#include "InspectRun.h"
#include "JsonReader.h"
#include "SanitizerBuild.h"

namespace {

const std::string kModelsRoot = VELLORA_ASSIMP_MODELS_DIR;
// Address space for each run (not under AddressSanitizer, whose shadow memory needs
// terabytes of it; there the size of one allocation is capped instead); and resident
// memory, checked after the runs in every build. The inspector limits its own address
// space too, so these only catch a failure of that.
const rlim_t kAddressSpaceBytes = rlim_t(4) << 30;
const long kResidentKilobytes = 1536L << 10;
// Far beyond the slowest file's import, sanitizers included, and beyond the
// inspector's own import time limit for these sizes.
const std::chrono::seconds kTimeLimit(90);

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CollectFiles(const std::string& dir, std::vector<std::string>* files)
{
    for (const std::string& name : FolderEntries(dir)) {
        const std::string path = dir + "/" + name;
        if (IsDirectory(path))
            CollectFiles(path, files);
        else
            files->push_back(path);
    }
}

std::vector<std::string> Folders()
{
    std::vector<std::string> folders;
    for (const std::string& name : FolderEntries(kModelsRoot)) {
        if (IsDirectory(kModelsRoot + "/" + name))
            folders.push_back(name);
    }
    return folders;
}

// Whether the model has a kind of severity error, by the report's own kinds table;
// a kind the model does not count is taken as found.
bool ModelHasErrors(const JsonValue& kinds, const JsonValue& model)
{
    for (const JsonValue& kind : kinds.elements) {
        const JsonValue* name = kind.Find("name");
        const JsonValue* severity = kind.Find("severity");
        if (name == nullptr || severity == nullptr || severity->text != "error")
            continue;
        const JsonValue* count = model.Find(name->text);
        if (count == nullptr || count->number != 0)
            return true;
    }
    return false;
}

// Empty when the run ended as it must; otherwise what was wrong.
std::string JudgeRun(const std::string& file, const InspectRun& run)
{
    if (!run.finished)
        return "did not end within the time limit";
    if (!run.exited)
        return "ended by signal " + std::to_string(run.signal);
#ifdef VELLORA_UNDER_ASAN
    // Without the address-space limit, the sanitizer's cap on one allocation stands in
    // for it; refusing assimp's allocation for a vertex count that no file holds is
    // the limit working, not a fault.
    if (run.exitStatus == 99 && run.err.find("SUMMARY: AddressSanitizer: allocation-size-too-big") != std::string::npos
        && run.err.find("libassimp.so") != std::string::npos && run.out.empty())
        return "";
    // The same refusal inside the import's child process: the child's end is the
    // file's one diagnostic line.
    if (run.exitStatus == 2 && run.out.empty() && run.err.rfind(file + ": error: import ended without a result", 0) == 0
        && run.err.find("AddressSanitizer: requested allocation size") != std::string::npos
        && run.err.find('\n') == run.err.size() - 1)
        return "";
#endif
    for (const char* marker : {"Sanitizer", "runtime error:"}) {
        if (run.err.find(marker) != std::string::npos)
            return "sanitizer report";
    }
    if (run.exitStatus == 2) {
        if (!run.out.empty())
            return "status 2 with standard output";
        if (run.err.rfind(file + ": error: ", 0) != 0 || run.err.find('\n') != run.err.size() - 1)
            return "status 2 without exactly the one diagnostic line";
        return "";
    }
    if (run.exitStatus != 0 && run.exitStatus != 1)
        return "exit status " + std::to_string(run.exitStatus);
    if (!run.err.empty())
        return "a report with something on standard error";
    JsonValue json;
    std::string error;
    if (!ParseJson(run.out, &json, &error))
        return "standard output is not one JSON object: " + error;
    const JsonValue* meshes = json.Find("meshes");
    const JsonValue* total = json.Find("total");
    const JsonValue* model = json.Find("model");
    const JsonValue* kinds = json.Find("kinds");
    if (meshes == nullptr || total == nullptr || total->Find("meshes") == nullptr)
        return "JSON report without meshes or total";
    if (model == nullptr || kinds == nullptr || kinds->elements.empty())
        return "JSON report without the model or the kinds";
    if (total->Find("meshes")->number != double(meshes->elements.size()))
        return "total mesh count differs from the mesh list";
    if (run.exitStatus != (ModelHasErrors(*kinds, *model) ? 1 : 0))
        return "exit status does not follow from the model's counts";
    return "";
}

class AssimpTestModels : public ::testing::TestWithParam<std::string> { };

} // namespace

TEST(AssimpTestModelsPresent, PackageIsInstalled)
{
    if (!IsDirectory(kModelsRoot))
        GTEST_SKIP() << kModelsRoot << " is missing: install Debian's assimp-testmodels (scripts/test does)";
    EXPECT_FALSE(Folders().empty());
}

TEST_P(AssimpTestModels, EveryFileEndsInAReportOrStatusTwo)
{
    std::vector<std::string> files;
    CollectFiles(kModelsRoot + "/" + GetParam(), &files);
    ASSERT_FALSE(files.empty());

#ifndef VELLORA_UNDER_ASAN
    rlimit previous;
    ASSERT_EQ(0, getrlimit(RLIMIT_AS, &previous));
    rlimit limited = previous;
    limited.rlim_cur = std::min(previous.rlim_max, kAddressSpaceBytes);
    // Children inherit the limit; this process needs far less.
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limited));
#endif

    std::map<std::string, std::string> environment = SanitizerEnvironment();
#ifdef VELLORA_UNDER_ASAN
    environment["ASAN_OPTIONS"] += ":max_allocation_size_mb=2048";
#endif
    std::atomic<std::size_t> next(0);
    std::mutex mutex;
    std::vector<std::string> failures;
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const InspectRun run = RunInspect({"--json", files[i]}, kTimeLimit, environment);
            const std::string verdict = JudgeRun(files[i], run);
            if (!verdict.empty()) {
                std::lock_guard<std::mutex> lock(mutex);
                failures.push_back(files[i] + ": " + verdict + "\n" + run.description.substr(0, 4000));
            }
        }
    };
    std::thread helper(work);
    work();
    helper.join();

#ifndef VELLORA_UNDER_ASAN
    EXPECT_EQ(0, setrlimit(RLIMIT_AS, &previous));
#endif

    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    rusage usage;
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
    EXPECT_LE(usage.ru_maxrss, kResidentKilobytes) << "largest resident size of a run, in KiB";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, AssimpTestModels, ::testing::ValuesIn(Folders()), [](const ::testing::TestParamInfo<std::string>& info) {
        std::string name;
        for (const char c : info.param)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AssimpTestModels);
