#include "ShaderFile.h"

#include "GlShaderMgr.h"

namespace {

// The loader's messages begin with the operation that printed them
// ("GlShaderMgr::LoadShaderSource: "), which says nothing to the file's author.
std::string without_operation(const std::string& message)
{
    const std::string prefix = "GlShaderMgr";
    const std::size_t separator = message.find(": ");
    if (message.compare(0, prefix.size(), prefix) != 0 || separator == std::string::npos) {
        return message;
    }
    return message.substr(separator + 2);
}

// Installs the handler for one load and restores standard error after it; reported
// tells whether the handler received a message.
class LoadMessageScope {
public:
    LoadMessageScope(FileReport& report, bool& reported)
    {
        GlShaderMgr::SetLoadMessageHandler([&report, &reported](unsigned long long line, const std::string& message) {
            reported = true;
            if (line == 0) {
                report.MarkUnreadable();
            }
            report.Error(line, without_operation(message));
        });
    }
    ~LoadMessageScope() { GlShaderMgr::SetLoadMessageHandler(nullptr); }

    LoadMessageScope(const LoadMessageScope&) = delete;
    LoadMessageScope& operator=(const LoadMessageScope&) = delete;
};

} // namespace

const std::string& BlockTypeWord(int type)
{
    return GlShaderMgr::shaderTypeNames.at(static_cast<std::size_t>(type));
}

bool LoadShaderFile(const std::string& path, FileReport& report, std::vector<ShaderBlock>& blocks)
{
    // Every file starts from an empty registry, or its blocks would clash with the
    // names of the file before.
    GlShaderMgr::Reset();
    bool loaded = false;
    bool reported = false;
    {
        const LoadMessageScope scope(report, reported);
        loaded = GlShaderMgr::LoadShaderSource(path.c_str());
    }
    if (!loaded && !reported) {
        // Only running out of memory fails a load without a message to the handler:
        // the loader wrote it to standard error, which needs no memory.
        report.MarkUnreadable();
        report.Error(0, "out of memory while reading the file");
    }
    blocks.clear();
    for (const ShdrInfo& record : GlShaderMgr::GetShdrInfoList()) {
        // The texts of a failed load are never compiled; leaving them out spares a
        // copy of what may have exhausted memory.
        blocks.push_back(
            {record.shaderType, record.shaderName, loaded ? record.sourceCode : std::string(), record.firstLine});
    }
    GlShaderMgr::Reset();
    return loaded;
}

const ShaderBlock* FindBlock(const std::vector<ShaderBlock>& blocks, const std::string& name)
{
    for (const ShaderBlock& block : blocks) {
        if (block.name == name) {
            return &block;
        }
    }
    return nullptr;
}
