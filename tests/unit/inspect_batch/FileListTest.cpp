/*
 * Checks how the batch inspector picks its files: ListModelFiles walks folders and filters by
 * extension and pattern, PathMatches decides a single pattern, ParseShard and ShardOf split the
 * list between runs. The ModelTree fixture builds a folder tree with links in it and holds the
 * options, which a test changes before it lists. Files are compared by their path and by the path
 * relative to the folder given, the one that patterns see. Sorted order matters throughout, since
 * the expected lists are compared element by element.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FileList.h"
#include "TempDir.h"

namespace {

// The content is the same whatever the extension, as these tests select files by name and do not
// load them. The folder must exist already.
void WriteFile(const std::string& path)
{
    std::ofstream(path) << "solid x\n";
}

// A tree of model files, other files, and links to a file, to a folder and to the
// tree's own top.
class ModelTree : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        // Parents come before their children, since mkdir makes one level at a time.
        for (const char* folder : {"models", "models/b", "models/b/deep", "models/a", "outside"})
            ASSERT_EQ(mkdir(dir.File(folder).c_str(), 0755), 0);
        for (const char* file : {"models/z.obj", "models/b/cube.STL", "models/b/deep/part.ply", "models/a/notes.txt",
                 "models/a/scene.obj", "models/a/scene.mesh.xml", "outside/far.obj"})
            WriteFile(dir.File(file));
        // A link's target is read from the folder the link is in, so "../outside" is the sibling
        // of models, and the ".." of the loop below is models itself. A walk that entered the loop
        // would come back to where it started.
        ASSERT_EQ(symlink("../outside", dir.File("models/linked-folder").c_str()), 0);
        ASSERT_EQ(symlink("..", dir.File("models/b/loop").c_str()), 0);
        ASSERT_EQ(symlink("../outside/far.obj", dir.File("models/linked.obj").c_str()), 0);
        // An extension may have two parts: scene.mesh.xml is listed for "mesh.xml", though a bare
        // "xml" is not among them. The lower-case "stl" has to match cube.STL too.
        options.extensions = {"obj", "stl", "ply", "mesh.xml"};
    }

    // Lists with the options as they stand at the call. A failed listing fails the test and gives
    // whatever was listed.
    std::vector<std::string> Relatives(const std::vector<std::string>& paths)
    {
        std::vector<ListedFile> files;
        std::string error;
        EXPECT_TRUE(ListModelFiles(paths, options, &files, &error)) << error;
        std::vector<std::string> relatives;
        for (const ListedFile& file : files)
            relatives.push_back(file.relative);
        return relatives;
    }

    TempDir dir;
    FileListOptions options;
};

TEST_F(ModelTree, WalksFoldersForModelFilesInSortedOrderWithoutEnteringLinkedFolders)
{
    std::vector<ListedFile> files;
    std::string error;
    // The slash at the end must not show up twice in the paths, which are compared with ones built
    // without it.
    ASSERT_TRUE(ListModelFiles({dir.File("models") + "/"}, options, &files, &error)) << error;
    // The linked file appears under the link's name, while far.obj is not found a second time
    // through the linked folder.
    const std::vector<std::string> expected
        = {"a/scene.mesh.xml", "a/scene.obj", "b/cube.STL", "b/deep/part.ply", "linked.obj", "z.obj"};
    ASSERT_EQ(files.size(), expected.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].relative, expected[i]);
        EXPECT_EQ(files[i].path, dir.File("models/" + expected[i]));
    }
}

TEST_F(ModelTree, ListsAFileGivenWhateverItsExtensionAndEachPathOnce)
{
    const std::string notes = dir.File("models/a/notes.txt");
    const std::string scene = dir.File("models/a/scene.obj");
    std::vector<ListedFile> files;
    std::string error;
    // The scene is named twice and found once more in its folder, yet is listed once. The text
    // file passes because it is named itself; the walk of the same folder would leave it out. The
    // order is that of the paths, not of the arguments.
    ASSERT_TRUE(ListModelFiles({scene, notes, dir.File("models/a"), scene}, options, &files, &error)) << error;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, notes);
    // A file named by itself has no folder to be relative to, so its relative path is the path as
    // given.
    EXPECT_EQ(files[0].relative, notes);
    EXPECT_EQ(files[1].relative, "scene.mesh.xml");
    EXPECT_EQ(files[2].path, scene);
}

TEST_F(ModelTree, IncludeAndExcludeSelectByThePathRelativeToTheFolder)
{
    const std::string models = dir.File("models");
    options.include = {"b/**"};
    EXPECT_EQ(Relatives({models}), (std::vector<std::string> {"b/cube.STL", "b/deep/part.ply"}));
    // A pattern with a slash is matched from the top of the folder. The folder deep lies under b,
    // so this one excludes nothing, and it takes the leading "**" of the next pattern to reach it.
    options.exclude = {"deep/*"};
    EXPECT_EQ(Relatives({models}), (std::vector<std::string> {"b/cube.STL", "b/deep/part.ply"}));
    options.exclude = {"**/deep/*"};
    EXPECT_EQ(Relatives({models}), (std::vector<std::string> {"b/cube.STL"}));
    // An empty include list lets every model file through.
    options.include.clear();
    options.exclude = {"*.obj", "*.xml"};
    EXPECT_EQ(Relatives({models}), (std::vector<std::string> {"b/cube.STL", "b/deep/part.ply"}));
}

TEST(PathMatches, ReadsPatternsAsComponentsWithDoubleStars)
{
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"*.obj", "a.obj", true},
        {"*.obj", "x/y/a.obj", true}, // no slash: the name at any depth
        {"*.obj", "a.obj.bak", false},
        {"x/*.obj", "x/a.obj", true},
        {"x/*.obj", "x/y/a.obj", false}, // "*" stays within a component
        {"x/**/*.obj", "x/a.obj", true}, // "**" may be no component at all
        {"x/**/*.obj", "x/y/z/a.obj", true},
        {"**/broken/**", "a/broken/b/c.ply", true},
        {"**/broken/**", "a/unbroken/c.ply", false},
        {"**", "a/b.ply", true},
        {"[ab]/?.ply", "b/c.ply", true},
        {"[ab]/?.ply", "c/c.ply", false},
        {"x/**", "x", true},
        {"y/**", "x/y/a.obj", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathMatches(c.pattern, c.path), c.matches) << c.pattern << " on " << c.path;
}

TEST_F(ModelTree, RefusesMissingPathsAndFoldersWithoutModels)
{
    std::vector<ListedFile> files;
    std::string error;
    // One missing path fails the whole call, although the other folder does hold models.
    EXPECT_FALSE(ListModelFiles({dir.File("models"), dir.File("missing.obj")}, options, &files, &error));
    EXPECT_EQ(error, dir.File("missing.obj") + ": No such file or directory");
    ASSERT_EQ(mkdir(dir.File("empty").c_str(), 0755), 0);
    WriteFile(dir.File("empty/readme.txt"));
    EXPECT_FALSE(ListModelFiles({dir.File("empty")}, options, &files, &error));
    EXPECT_EQ(error, dir.File("empty") + ": the folder holds no model file");
    // Patterns that leave nothing over count as an error like a folder without models, so a
    // mistyped pattern does not pass as a clean run.
    options.include = {"nothing/**"};
    EXPECT_FALSE(ListModelFiles({dir.File("models")}, options, &files, &error));
    EXPECT_NE(error.find("holds no model file"), std::string::npos);
}

TEST(ImportableExtensions, AreAssimpsInLowerCaseWithoutWildcards)
{
    const std::vector<std::string> extensions = ImportableExtensions();
    for (const char* expected : {"obj", "ply", "stl", "fbx", "gltf", "dae"})
        EXPECT_NE(std::find(extensions.begin(), extensions.end(), expected), extensions.end()) << expected;
    for (const std::string& extension : extensions) {
        EXPECT_FALSE(extension.empty());
        // Assimp gives its list in the form "*.obj;*.ply", so a star, a semicolon or a leading dot
        // left here would be a mistake in taking it apart.
        EXPECT_EQ(extension.find_first_of("*;ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << extension;
        EXPECT_NE(extension[0], '.') << extension;
    }
}

TEST(Shards, PartitionTheListIntoNearlyEqualDisjointParts)
{
    std::vector<ListedFile> files;
    // Numbers from 100 to 122 have three digits each, so the names sort as the numbers do. 23 is
    // prime, so no count from 2 to 7 divides it: 7 parts have to be two of 4 files and five of 3.
    for (int i = 0; i < 23; ++i)
        files.push_back({"f" + std::to_string(100 + i), "f" + std::to_string(100 + i)});
    for (std::size_t count = 1; count <= 7; ++count) {
        // A multiset keeps a file that lands in two parts twice, which a set would hide.
        std::multiset<std::string> seen;
        std::size_t smallest = files.size(), largest = 0;
        for (std::size_t index = 1; index <= count; ++index) {
            const std::vector<ListedFile> part = ShardOf(files, {index, count});
            smallest = std::min(smallest, part.size());
            largest = std::max(largest, part.size());
            for (std::size_t i = 1; i < part.size(); ++i)
                EXPECT_LT(part[i - 1].path, part[i].path) << "a part keeps the list's order";
            for (const ListedFile& file : part)
                seen.insert(file.path);
        }
        EXPECT_EQ(seen.size(), files.size()) << count << " parts";
        for (const ListedFile& file : files)
            EXPECT_EQ(seen.count(file.path), 1u) << file.path << " in " << count << " parts";
        EXPECT_LE(largest - smallest, 1u);
    }
    // An empty list gives an empty part, not an error.
    EXPECT_TRUE(ShardOf({}, {2, 3}).empty());
}

TEST(Shards, AreReadAsKOfN)
{
    // The index counts from 1 up to the count. Signs, spaces, further parts and a count that is
    // too large are refused.
    const struct {
        const char* text;
        bool valid;
        std::size_t index, count;
    } cases[] = {{"1/1", true, 1, 1}, {"3/8", true, 3, 8}, {"8/8", true, 8, 8}, {"0/8", false, 0, 0},
        {"9/8", false, 0, 0}, {"1/0", false, 0, 0}, {"1", false, 0, 0}, {"/3", false, 0, 0}, {"1/", false, 0, 0},
        {"-1/3", false, 0, 0}, {"1/3/4", false, 0, 0}, {" 1/3", false, 0, 0}, {"1/99999999999999", false, 0, 0}};
    for (const auto& c : cases) {
        Shard shard;
        std::string error;
        ASSERT_EQ(ParseShard(c.text, &shard, &error), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(shard.index, c.index);
            EXPECT_EQ(shard.count, c.count);
        } else {
            // The reason has to quote the text that was given.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

} // namespace
