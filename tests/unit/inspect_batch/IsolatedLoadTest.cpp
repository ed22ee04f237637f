/*
 * Checks that a model survives being turned into bytes and read back, and that loading a file in
 * isolation gives the same meshes as a direct load, or a reason when it fails. TwoMeshes supplies
 * the model for the byte tests, and ExpectSame compares the models in both groups field by field.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DefectModels.h"
#include "IsolatedLoad.h"
#include "TempDir.h"

namespace {

// The first mesh has three vertices, so its indices 0 to 2 use the whole valid range, and its name
// holds a line break. The second has no name, normals or indices, so empty fields are written and
// read back too.
LoadedModel TwoMeshes()
{
    LoadedModel model;
    model.meshes.resize(2);
    model.meshes[0].name = "first\nmesh";
    model.meshes[0].positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    model.meshes[0].normals = {0, 0, 1, 0, 0, 1, 0, 0, -1};
    model.meshes[0].indices = {0, 1, 2};
    model.meshes[1].positions = {0, 0, 0, 2, 0, 0};
    model.meshes[1].pointCount = 1;
    model.meshes[1].lineCount = 1;
    return model;
}

// The fatal check on the mesh count returns from this helper before the loop could index past the
// end of b. The calling test still goes on.
void ExpectSame(const LoadedModel& a, const LoadedModel& b)
{
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    for (std::size_t m = 0; m < a.meshes.size(); ++m) {
        EXPECT_EQ(a.meshes[m].name, b.meshes[m].name);
        EXPECT_EQ(a.meshes[m].positions, b.meshes[m].positions);
        EXPECT_EQ(a.meshes[m].normals, b.meshes[m].normals);
        EXPECT_EQ(a.meshes[m].indices, b.meshes[m].indices);
        EXPECT_EQ(a.meshes[m].pointCount, b.meshes[m].pointCount);
        EXPECT_EQ(a.meshes[m].lineCount, b.meshes[m].lineCount);
    }
}

} // namespace

TEST(SerialisedModel, ReadsBackWhatItWrote)
{
    const LoadedModel model = TwoMeshes();
    LoadedModel read;
    std::string why;
    ASSERT_TRUE(ReadSerialisedModel(SerialisedModel(model), &read, &why)) << why;
    ExpectSame(model, read);
}

// Every prefix, every byte changed to 0xff, and an index beyond the vertices: an
// error, never a crash or a huge allocation.
TEST(SerialisedModel, DamagedBytesAreAnError)
{
    const std::string bytes = SerialisedModel(TwoMeshes());
    LoadedModel read;
    std::string why;
    // Stops one byte short of the full size, because the whole text is the one length that must be
    // accepted.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(ReadSerialisedModel(bytes.substr(0, size), &read, &why)) << size;
    // A surplus byte is refused too: the reader has to use up its input exactly.
    EXPECT_FALSE(ReadSerialisedModel(bytes + "x", &read, &why));
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        damaged[at] = '\xff';
        if (ReadSerialisedModel(damaged, &read, &why))
            continue; // a changed coordinate is still a model
        // An earlier pass may have been accepted and filled this shared model, so a failed read
        // has to empty it.
        EXPECT_TRUE(read.meshes.empty());
        EXPECT_EQ(why, "import's result is not readable");
    }
    LoadedModel outOfRange = TwoMeshes();
    // Nine coordinates make three vertices, so 3 is the lowest index that is out of range.
    outOfRange.meshes[0].indices[2] = 3;
    EXPECT_FALSE(ReadSerialisedModel(SerialisedModel(outOfRange), &read, &why));
}

TEST(LoadModelIsolated, BringsBackWhatLoadModelReads)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir.File("cube.ply");
    std::string error;
    ASSERT_TRUE(WritePly(path, DefectModels()[1], &error)) << error;
    LoadedModel direct;
    ASSERT_TRUE(LoadModel(path, &direct, &error)) << error;
    LoadedModel isolated;
    ASSERT_TRUE(LoadModelIsolated(path, &isolated, &error)) << error;
    ExpectSame(direct, isolated);
}

TEST(LoadModelIsolated, GivesTheImportersReasonOrTheChildsEnd)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(dir.File("garbage.ply")) << "not a model\n";
    // Named so that assimp's PLY reader, which loops on the cut header, takes it rather
    // than the inspector's own.
    std::ofstream(dir.File("cut.ply2")) << "ply\nformat binary_little_endian 1.0\nelem";
    LoadedModel model;
    std::string reason;
    EXPECT_FALSE(LoadModelIsolated(dir.File("garbage.ply"), &model, &reason));
    EXPECT_NE(reason.find("magic number"), std::string::npos) << reason;
    IsolationLimits limits;
    // This import ends only by its time limit, so the limit is kept short. The expected reason
    // quotes the same number.
    limits.seconds = 0.3;
    EXPECT_FALSE(LoadModelIsolatedWithin(dir.File("cut.ply2"), limits, &model, &reason));
    EXPECT_EQ(reason, "import timed out after 0.3 s");
    EXPECT_TRUE(model.meshes.empty());
}
