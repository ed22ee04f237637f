#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ImportDeadline.h"
#include "ImportLimits.h"
#include "SanitizerBuild.h"

namespace {

LoadedModel OneTriangle()
{
    LoadedModel model;
    model.meshes.resize(1);
    model.meshes[0].positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    model.meshes[0].indices = {0, 1, 2};
    return model;
}

TEST(ImportDeadlineTest, HandsOverTheModelOrTheReason)
{
    LoadedModel model;
    const ImportOutcome loaded
        = ImportWithin("a.obj", 10.0, &model, [](const std::string&, LoadedModel* m, std::string*) {
              *m = OneTriangle();
              return true;
          });
    EXPECT_EQ(loaded.status, ImportOutcome::Status::Loaded);
    EXPECT_EQ(loaded.reason, "");
    ASSERT_EQ(model.meshes.size(), 1u);
    EXPECT_EQ(model.meshes[0].TriangleCount(), 1u);

    const ImportOutcome failed
        = ImportWithin("b.obj", 10.0, &model, [](const std::string& path, LoadedModel* m, std::string* why) {
              *m = OneTriangle();
              *why = "cannot parse " + path;
              return false;
          });
    EXPECT_EQ(failed.status, ImportOutcome::Status::Failed);
    EXPECT_EQ(failed.reason, "cannot parse b.obj");
    EXPECT_TRUE(model.meshes.empty());
}

// An import of our own that needs far more than the address space it is given.
bool OutgrowTheAddressSpace(const std::string&, LoadedModel* model, std::string*)
{
    const AddressSpaceLimit limit(64ull << 20);
#ifdef VELLORA_UNDER_ASAN
    // The sanitizer's address space cannot be limited, and its allocator would abort on
    // the request; the failure it stands for is thrown instead.
    (void)model;
    throw std::bad_alloc();
#else
    // Far beyond the limit, and not rejected before it is tried.
    model->meshes.resize(1);
    model->meshes[0].positions.resize(std::size_t(1) << 32);
    return true;
#endif
}

// Running out of the lowered address space in the import thread is a failed import
// with its reason, for the caller to report; before, the exception ended the process
// through std::terminate.
TEST(ImportDeadlineTest, RunningOutOfMemoryInTheImportIsAFailure)
{
    LoadedModel model = OneTriangle();
    const ImportOutcome outcome = ImportWithin("big.obj", 10.0, &model, OutgrowTheAddressSpace);
    EXPECT_EQ(outcome.status, ImportOutcome::Status::Failed);
    EXPECT_EQ(outcome.reason, "out of memory while importing the file");
    EXPECT_TRUE(model.meshes.empty());
    // The limit is lifted again: a large allocation succeeds after the import.
    std::vector<char> room(std::size_t(256) << 20);
    EXPECT_EQ(room.size(), std::size_t(256) << 20);
}

TEST(ImportDeadlineTest, AnImportThatDoesNotFinishTimesOut)
{
    // The import waits for the test to let it go, so that it ends before the test does.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    LoadedModel model = OneTriangle();
    const auto start = std::chrono::steady_clock::now();
    const ImportOutcome outcome
        = ImportWithin("slow.obj", 0.2, &model, [release](const std::string&, LoadedModel*, std::string*) {
              while (!release->load()) {
                  std::this_thread::yield();
              }
              return true;
          });
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    release->store(true);
    EXPECT_EQ(outcome.status, ImportOutcome::Status::TimedOut);
    EXPECT_EQ(outcome.reason, "the importer did not finish within 0 seconds");
    EXPECT_GE(waited, 0.2);
    EXPECT_TRUE(model.meshes.empty());
    // The thread left behind lets go of its copy of the import when it ends: wait for
    // that, so that nothing of it is left when the test process ends.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (release.use_count() > 1 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    EXPECT_EQ(release.use_count(), 1);
}

} // namespace
