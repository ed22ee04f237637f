// GlShaderFileTest: a GL test whose shader manager starts empty and takes its blocks
// from a file in the test's own folder (those of blocksAtSetUp, when a derived
// fixture's constructor names them, are read before the test); the manager is
// emptied again after the test, so no block or object of one test reaches the next.
#ifndef GL_SHADER_FILE_TEST_H
#define GL_SHADER_FILE_TEST_H

#include <fstream>
#include <string>

#include "GlShaderMgr.h"
#include "GlTestContext.h"
#include "TempDir.h"

class GlShaderFileTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        GlShaderMgr::ResetForTesting();
        ASSERT_TRUE(dir.Ok());
        if (blocksAtSetUp != nullptr) {
            LoadBlocks(blocksAtSetUp);
        }
    }

    void TearDown() override
    {
        GlShaderMgr::ResetForTesting();
        GlTest::TearDown();
    }

    // Writes text into the file name of the test's folder, replacing what it held;
    // the file's path.
    std::string WriteBlockFile(const std::string& name, const std::string& text) const
    {
        const std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    // Writes the blocks into the file name and has the manager read them.
    void LoadBlocks(const std::string& text, const std::string& name = "blocks.glsl") const
    {
        const std::string path = WriteBlockFile(name, text);
        ASSERT_TRUE(GlShaderMgr::LoadShaderSource(path.c_str()));
    }

    TempDir dir;
    const char* blocksAtSetUp = nullptr;
};

#endif
