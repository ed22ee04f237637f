// Feeds arbitrary bytes to the inspector's JSON reader and to the merge of shard
// reports that reads with it. Any crash, sanitizer report or broken invariant
// (reported by abort) is a finding. The invariants: a text that reads writes back to
// a text that reads again to the same; a report that merges writes back as JSON that
// merges to the same files.
#include "BatchReport.h"
#include "JsonText.h"
#include "ReportMerge.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonNode node;
    std::string error;
    if (ReadJson(text, &node, &error)) {
        const std::string written = WriteJson(node);
        JsonNode again;
        if (!ReadJson(written, &again, &error) || WriteJson(again) != written)
            std::abort();
    }
    MergedReport merged;
    if (MergeReports({{"input", text}}, &merged, &error)) {
        ReportContext context;
        const std::string json = FormatReport(ReportFormat::Json, merged.files, context);
        MergedReport again;
        if (!MergeReports({{"again", json}}, &again, &error) || again.files.size() != merged.files.size()
            || FormatReport(ReportFormat::Json, again.files, context) != json)
            std::abort();
        for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Junit, ReportFormat::Sarif})
            FormatReport(format, merged.files, context);
    }
    return 0;
}
