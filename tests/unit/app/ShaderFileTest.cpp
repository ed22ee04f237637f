// The program's shader file, read through the shader manager's own loader: it holds
// exactly the four blocks the scene builds its programs from, and each block is a
// shader that the offline reference compiler accepts for its stage, so a fault in
// the GLSL shows here without a GL driver.
#include "GlShaderMgr.h"
#include "ProcessRunner.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string shaderFile = std::string(VELLORA_SOURCE_DIR) + "/data/Vellora.glsl";

struct ExpectedBlock {
    const char* name;
    const char* typeWord; // as in the shader manager's type-name table
    const char* stage; // glslangValidator's stage name
};

const std::vector<ExpectedBlock> expectedBlocks = {
    {"vertexShader_PosColorOnly2", "vertexshader", "vert"},
    {"fragmentShader_simple", "fragmentshader", "frag"},
    {"vertexShader_PosColorNormalInfo", "vertexshader", "vert"},
    {"geomShaderNormals", "geometryshader", "geom"},
};

class ShaderFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GlShaderMgr::ResetForTesting();
        ASSERT_TRUE(GlShaderMgr::LoadShaderSource(shaderFile.c_str())) << shaderFile;
    }

    void TearDown() override { GlShaderMgr::ResetForTesting(); }

    static const ShdrInfo* Find(const std::string& name)
    {
        const auto& blocks = GlShaderMgr::GetShdrInfoList();
        const std::size_t at = GlShaderMgr::FindShdrInfo(name);
        return at < blocks.size() ? &blocks[at] : nullptr;
    }
};

bool HaveValidator()
{
    return RunCommand({"glslangValidator", "--version"}, std::chrono::seconds(10)).Succeeded();
}

TEST_F(ShaderFileTest, RegistersExactlyTheFourBlocksWithTheirTypes)
{
    const auto& blocks = GlShaderMgr::GetShdrInfoList();
    ASSERT_EQ(blocks.size(), expectedBlocks.size());
    for (const ExpectedBlock& expected : expectedBlocks) {
        SCOPED_TRACE(expected.name);
        const ShdrInfo* block = Find(expected.name);
        ASSERT_NE(block, nullptr);
        ASSERT_GE(block->shaderType, 0);
        ASSERT_LT(static_cast<std::size_t>(block->shaderType), GlShaderMgr::shaderTypeNames.size());
        EXPECT_EQ(GlShaderMgr::shaderTypeNames[static_cast<std::size_t>(block->shaderType)], expected.typeWord);
        EXPECT_FALSE(block->sourceCode.empty());
    }
}

TEST_F(ShaderFileTest, OfflineCompilerAcceptsEachBlockAsItsStage)
{
    if (!HaveValidator()) {
        GTEST_SKIP() << "glslangValidator is not installed";
    }
    for (const ExpectedBlock& expected : expectedBlocks) {
        SCOPED_TRACE(expected.name);
        const ShdrInfo* block = Find(expected.name);
        ASSERT_NE(block, nullptr);
        const TempDir dir;
        ASSERT_TRUE(dir.Ok());
        const std::string source = dir.File("block.glsl");
        ASSERT_TRUE(std::ofstream(source, std::ios::binary) << block->sourceCode);
        const CommandResult result
            = RunCommand({"glslangValidator", "-S", expected.stage, source}, std::chrono::seconds(30));
        EXPECT_TRUE(result.Succeeded()) << "status " << result.exitStatus << ": " << result.stdoutText
                                        << result.stderrText << result.error;
    }
}

} // namespace
