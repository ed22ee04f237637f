/*
 * Runs CheckFiles over small trees of real model files and checks what it makes of files that
 * load, fail, crash, hang or overflow the stack. The check passed to it runs in a child process
 * and the callbacks run in the test's own process, so the two can share nothing through memory
 * once a child has started. The BatchTree fixture lists five files whose names fix their order,
 * and the tests address them by index. Results must follow that order, whatever order the children
 * end in.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "ImportLimits.h"
#include "DefectModels.h"
#include "FileList.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "TempDir.h"

namespace {

// The inspector's own load and analysis of a file, but for the names the test gives
// its hooks: "crash" raises SIGSEGV in the importer's place, "hang" never returns.
FileResult CheckWithHooks(const ListedFile& file)
{
    // Ends the child on the spot, so no result is sent and the parent has to make one from the
    // signal.
    if (file.relative.find("crash") != std::string::npos)
        raise(SIGSEGV);
    if (file.relative.find("hang") != std::string::npos) {
        // The volatile read counts as a side effect. Without it the compiler may assume that the
        // loop ends and drop it.
        volatile bool forever = true;
        while (forever) { }
    }
    FileResult result;
    LoadedModel model;
    std::string reason;
    if (!LoadModel(file.path, &model, &reason)) {
        result.status = 2;
        // The loader's reason goes out as it is, without the "import " in front that marks the
        // reasons for a crash or a timeout.
        result.error = reason;
        return result;
    }
    const ModelReport report = AnalyseModel(model, meshcheck::CheckOptions());
    result.status = ReportExitStatus(report);
    // Filled apart from the status: the open sheet ends with status 0 and still lists its boundary
    // edges.
    if (report.total.boundaryEdges > 0)
        result.problems.push_back({"boundary_edges", report.total.boundaryEdges});
    result.reportJson = "{\"meshes\": " + std::to_string(model.meshes.size()) + "}";
    return result;
}

// A folder with five PLY files, listed as 0 sphere, 1 crash, 2 garbage, 3 hang and 4 sheet. The
// letters in front of the names give that order, and the tests rely on it, so a new file must sort
// after them or the indices have to change.
class BatchTree : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        std::string error;
        for (const char* name : {"a-sphere.ply", "b-crash.ply", "d-hang.ply", "e-sheet.ply"}) {
            // The files for the crash and the hang are sound spheres, so their failures come from
            // the hooks alone.
            const DefectModel model = std::string(name) == "e-sheet.ply" ? MakeSheet(3, 2, true) : MakeSphere(8, 6);
            ASSERT_TRUE(WritePly(dir.File(name), model, &error)) << error;
        }
        // The first line is that of a PLY file, so the failure comes from its header. At 20 bytes
        // it is also the smallest file, which the test of the starting order needs.
        std::ofstream(dir.File("c-garbage.ply")) << "ply\nformat nonsense\n";
        FileListOptions listOptions;
        listOptions.extensions = {"ply"};
        ASSERT_TRUE(ListModelFiles({dir.Path()}, listOptions, &files, &error)) << error;
        ASSERT_EQ(files.size(), 5u);
        options.jobs = 3;
        // Keeps the inspector's own limits but for the hanging file, whose time is cut to 0.3 s so
        // that the test need not wait out the full limit.
        options.limits = [](const ListedFile& file) {
            IsolationLimits limits = ImportIsolationLimits(file);
            if (file.relative.find("hang") != std::string::npos)
                limits.seconds = 0.3;
            return limits;
        };
    }

    TempDir dir;
    std::vector<ListedFile> files;
    BatchOptions options;
};

TEST_F(BatchTree, ChecksEveryFileAroundOneThatCrashesAndOneThatHangs)
{
    const std::vector<FileResult> results = CheckFiles(files, CheckWithHooks, options, {});
    ASSERT_EQ(results.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(results[i].file, files[i].path);
        EXPECT_EQ(results[i].relative, files[i].relative);
        // The time is filled in for the files that crashed or timed out as well.
        EXPECT_GT(results[i].seconds, 0.0);
    }
    EXPECT_EQ(results[0].status, 0) << results[0].error;
    EXPECT_EQ(results[0].reportJson, "{\"meshes\": 1}");
    EXPECT_EQ(results[1].status, 2);
    EXPECT_EQ(results[1].error, "import crashed (signal 11)");
    EXPECT_EQ(results[2].status, 2);
    EXPECT_FALSE(results[2].error.empty());
    EXPECT_EQ(results[2].error.find("import "), std::string::npos) << "the importer's own reason";
    EXPECT_EQ(results[3].error, "import timed out after 0.3 s");
    EXPECT_EQ(results[4].status, 0) << results[4].error;
    ASSERT_EQ(results[4].problems.size(), 1u);
    EXPECT_EQ(results[4].problems[0].kind, "boundary_edges");
    // The outline of a sheet of 3 by 2 cells: 2 * (3 + 2) = 10 edges with a triangle on one side.
    EXPECT_EQ(results[4].problems[0].count, 10u);
    EXPECT_EQ(Summarise(results, 0).status, 2);
    // With no child left, waitpid fails with ECHILD. A return of 0 would mean one still running, a
    // process id one that ended and was not waited for, such as the child stopped at its time
    // limit.
    EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

TEST_F(BatchTree, DeliversAsFilesEndAndInTheListsOrder)
{
    // The first file's check ends only once the parent has seen the second end.
    const std::string secondEnded = dir.File("second-ended");
    // The child has its own copy of the test's memory and cannot see what the callbacks change
    // there, so the signal to it is a file on disk. The deadline ends the wait if that file does
    // not come.
    const FileCheck check = [&](const ListedFile& file) {
        FileResult result;
        if (file.path == files[0].path) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (access(secondEnded.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
                usleep(1000);
        }
        return result;
    };
    // It has to be two. With one job the first file would hold up the second, which it waits for;
    // with three, the third file could end before the second.
    options.jobs = 2;
    std::vector<std::string> finished;
    std::vector<std::string> inOrder;
    std::vector<std::size_t> doneCounts;
    BatchCallbacks callbacks;
    callbacks.finished = [&](const FileResult& result) {
        finished.push_back(result.file);
        if (result.file == files[1].path)
            std::ofstream(secondEnded) << "";
    };
    callbacks.inOrder = [&](const FileResult& result) { inOrder.push_back(result.file); };
    callbacks.progress = [&](std::size_t done, std::size_t total, const ListedFile&) {
        EXPECT_EQ(total, files.size());
        doneCounts.push_back(done);
    };
    const std::vector<FileResult> results = CheckFiles(files, check, options, callbacks);
    ASSERT_EQ(finished.size(), files.size());
    EXPECT_EQ(finished[0], files[1].path);
    std::vector<std::string> listed;
    for (const ListedFile& file : files)
        listed.push_back(file.path);
    // The first file ends after the second, so the second's result has to be held back until the
    // first has been delivered.
    EXPECT_EQ(inOrder, listed);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].file, listed[i]);
    // The counts may repeat but not go back, and the last one is the total.
    EXPECT_TRUE(std::is_sorted(doneCounts.begin(), doneCounts.end()));
    EXPECT_EQ(doneCounts.back(), files.size());
}

TEST_F(BatchTree, TurnsAResultThatIsNotAFileObjectIntoAReason)
{
    // A check whose result cannot be encoded as a file object does not exist; a child
    // that writes its own bytes does: an importer writing to the result pipe.
    const FileCheck check = [](const ListedFile&) {
        const int fd = IsolatedResultDescriptor();
        const char record[] = {'R', 3, 0, 0, 0, 0, 0, 0, 0, 'b', 'a', 'd'};
        // Leaves before the regular result can be written after these bytes. The parent then gets
        // "bad" as the result, and as no JSON value starts with a "b", parsing stops at byte 0.
        if (write(fd, record, sizeof record) == sizeof record)
            _exit(0);
        return FileResult();
    };
    const std::vector<FileResult> results = CheckFiles({files[0]}, check, options, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 2);
    // Compares only the start, leaving the rest of the parser's message open.
    EXPECT_EQ(results[0].error.rfind("import's result is not readable: byte 0", 0), 0u) << results[0].error;
}

TEST_F(BatchTree, StartsTheLargestFilesFirstAndStillDeliversInTheListsOrder)
{
    options.jobs = 1;
    options.largestFirst = true;
    std::vector<std::string> started;
    std::vector<std::string> inOrder;
    BatchCallbacks callbacks;
    // One job: the files end in the order they start.
    callbacks.finished = [&](const FileResult& result) { started.push_back(result.file); };
    callbacks.inOrder = [&](const FileResult& result) { inOrder.push_back(result.file); };
    // Returns an empty result, so the paths compared below must have been filled in by CheckFiles.
    const FileCheck check = [](const ListedFile&) { return FileResult(); };
    const std::vector<FileResult> results = CheckFiles(files, check, options, callbacks);
    ASSERT_EQ(started.size(), files.size());
    // Equal sizes are allowed, since three of the files hold the same sphere.
    for (std::size_t i = 1; i < started.size(); ++i)
        EXPECT_GE(FileBytes(started[i - 1]), FileBytes(started[i])) << started[i];
    EXPECT_EQ(started.back(), files[2].path) << "the garbage file is the smallest";
    ASSERT_EQ(inOrder.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(inOrder[i], files[i].path);
        EXPECT_EQ(results[i].file, files[i].path);
    }
}

// Files that make assimp's importers recurse without end: a glTF scene of 100,000
// nested nodes, and a Collada node that instances itself.
void WriteRecursingFiles(const TempDir& dir)
{
    std::ofstream gltf(dir.File("deep.gltf"));
    gltf << "{\"asset\": {\"version\": \"2.0\"}, \"scene\": 0, \"scenes\": [{\"nodes\": [0]}], \"nodes\": [";
    const int depth = 100000;
    // Node i has node i + 1 as its child. The loop writes nodes 0 to 99,998 and the empty object
    // after it is node 99,999, so the last child named does exist.
    for (int i = 0; i + 1 < depth; ++i)
        gltf << "{\"children\": [" << i + 1 << "]}, ";
    gltf << "{}]}\n";
    std::ofstream(dir.File("self.dae"))
        << "<?xml version=\"1.0\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<library_nodes><node id=\"n\"><instance_node url=\"#n\"/></node></library_nodes>\n"
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"root\"><instance_node url=\"#n\"/></node>"
           "</visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#s\"/></scene>\n"
           "</COLLADA>\n";
}

TEST(BatchRun, NamesAStackOverflowInsideAssimpForWhatItIs)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    WriteRecursingFiles(dir);
    FileListOptions listOptions;
    listOptions.extensions = ImportableExtensions();
    std::vector<ListedFile> files;
    std::string error;
    ASSERT_TRUE(ListModelFiles({dir.Path()}, listOptions, &files, &error)) << error;
    ASSERT_EQ(files.size(), 2u);
    BatchOptions options;
    options.jobs = 2;
    // Neither file name holds "crash" or "hang", so the hooks stay out of it and the signal comes
    // from the load itself.
    const std::vector<FileResult> results = CheckFiles(files, CheckWithHooks, options, {});
    for (const FileResult& result : results) {
        EXPECT_EQ(result.status, 2) << result.file;
        // The signal is the same 11 as for the raised crash, yet the reason differs: the two must
        // be told apart by more than the signal's number.
        EXPECT_EQ(result.error, "import overflowed its stack (signal 11)") << result.file;
    }
}

} // namespace
