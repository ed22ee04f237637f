/*
 * Turns the parsed options into a BatchPlan, then either joins existing reports (RunMerge) or
 * checks model files (RunCheck). Both work towards a list of FileResult, from which the report and
 * the exit status are made. Text and JSON lines go through a ReportSink while the check runs; the
 * other formats wait for the full list and WriteWholeReport. A bad option, an unusable input list
 * or report, or a failed file output gives statusCannotRun, whatever the models hold.
 */
#include "BatchCommand.h"
#include "ArgumentParser.h"
#include "AtomicOutput.h"
#include "BatchReport.h"
#include "BatchRun.h"
#include "FileList.h"
#include "ModelLoader.h"
#include "ModelReport.h"
#include "ProblemKinds.h"
#include "ProgressLine.h"
#include "ReportMerge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

const char* const program = "vellora-inspect";
// The same value marks a single file that could not be checked, which the reports count as
// unreadable.
constexpr int statusCannotRun = 2;

using Clock = std::chrono::steady_clock;

bool IsFolder(const std::string& path)
{
    // stat follows symbolic links, so a link to a folder counts as one; a path that cannot be
    // examined counts as no folder.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The settings read and checked; false with a usage error in *error.
struct BatchPlan {
    ReportFormat format = ReportFormat::Text;
    std::size_t jobs = 1;
    Shard shard;
};

bool ReadJobs(const std::string& text, std::size_t* jobs)
{
    if (text.empty()) {
        *jobs = ProcessorCount();
        return true;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // strtoul alone would accept leading blanks and a sign, so the first character must be a
    // digit. *end catches a tail, as in "4x". A number too large for unsigned long comes back as
    // the type's maximum and fails the 4096 limit.
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || value == 0 || value > 4096)
        return false;
    *jobs = value;
    return true;
}

bool MakePlan(const InspectOptions& options, BatchPlan* plan, std::string* error)
{
    const BatchSettings& batch = options.batch;
    // --format wins over --json, which wins over the text default: --json with --format junit
    // gives junit.
    const std::string format = !batch.format.empty() ? batch.format : options.json ? "json" : "text";
    if (!ParseReportFormat(format, &plan->format)) {
        *error = "unknown report format '" + EscapedName(format) + "' (text, json, jsonl, junit or sarif)";
        return false;
    }
    if (batch.merge
        && (!batch.jobs.empty() || !batch.include.empty() || !batch.exclude.empty() || !batch.shard.empty())) {
        *error = "--merge joins reports: --jobs, --include, --exclude and --shard have no use with it";
        return false;
    }
    if (!ReadJobs(batch.jobs, &plan->jobs)) {
        *error = "--jobs needs a number of jobs (1 to 4096), not '" + EscapedName(batch.jobs) + "'";
        return false;
    }
    return batch.shard.empty() || ParseShard(batch.shard, &plan->shard, error);
}

std::string Timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts {};
    // UTC without a zone letter takes 19 characters for a four-digit year, so 32 bytes are enough.
    // A failed conversion leaves the text empty, and the JUnit report then omits the attribute.
    char text[32] = "";
    if (gmtime_r(&now, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}

std::string Hostname()
{
    // The array starts as zeros and gethostname is offered one byte less, so the name is
    // terminated even if it was cut short.
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

ReportContext MakeContext()
{
    ReportContext context;
    context.toolName = program;
    context.toolVersion = VELLORA_VERSION;
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
        const meshcheck::ProblemKind& kind = meshcheck::kProblemKinds[k];
        context.kinds.push_back({kind.name, kind.severity, kind.meaning});
    }
    context.timestamp = Timestamp();
    context.hostname = Hostname();
    return context;
}

// The JSON report the one-file command prints, without its final line feed.
std::string JsonReportOf(
    const std::string& file, const LoadedModel& model, const ModelReport& report, std::size_t details)
{
    // The text is embedded in a larger object: a trailing line feed would push the closing brace
    // onto a line of its own and break the one-object-per-line form of JSON lines.
    std::string json = JsonReport(file, model, report, details);
    while (!json.empty() && json.back() == '\n')
        json.pop_back();
    return json;
}

// One file's check, run in its child.
FileResult CheckOneFile(const ListedFile& file, std::size_t details, meshcheck::KindSet failOn)
{
    FileResult result;
    LoadedModel model;
    if (!LoadModel(file.path, &model, &result.error)) {
        result.status = statusCannotRun;
        return result;
    }
    meshcheck::CheckOptions checkOptions;
    checkOptions.offenderLimit = details;
    const ModelReport report = AnalyseModel(model, checkOptions);
    result.status = ReportExitStatus(report, failOn);
    // The whole model's counts, which decide the status.
    for (std::size_t k = 0; k < meshcheck::kProblemKindCount; ++k) {
        const meshcheck::ProblemKind& kind = meshcheck::kProblemKinds[k];
        // kind.count is a pointer to a member of the counts, so a new row in the kinds table needs
        // no change here. Kinds with a count of zero are left out.
        if (const std::size_t count = report.Model().counts.*kind.count)
            result.problems.push_back({kind.name, count});
    }
    result.reportJson = JsonReportOf(file.path, model, report, details);
    return result;
}

// Where the report goes: standard output as it is written, or a file that appears
// whole at the end. The first failure is kept.
class ReportSink {
public:
    bool Open(const std::string& path)
    {
        if (path.empty())
            return true;
        toFile = true;
        return file.Open(path, &error);
    }

    void Write(const std::string& bytes)
    {
        // After one failure the file is not called again: AtomicOutput would replace the real
        // reason, such as a full disk, with "the output is not open".
        if (toFile)
            ok = ok && file.Write(bytes, &error);
        else
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }

    // For a file this must come last: without the Commit here the named file never appears, and
    // the destructor of AtomicOutput removes what was written.
    bool Finish()
    {
        if (toFile)
            return ok && file.Commit(&error);
        std::fflush(stdout);
        return true;
    }

    const std::string& Error() const { return error; }

private:
    bool toFile = false;
    bool ok = true;
    AtomicOutput file;
    std::string error;
};

void PrintError(const std::string& line)
{
    std::fprintf(stderr, "%s: error: %s\n", program, line.c_str());
}

bool ReadWholeFile(const std::string& path, std::string* text, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = EscapedName(path) + ": cannot read the report";
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = EscapedName(path) + ": cannot read the report";
        return false;
    }
    return true;
}

// The report of the files, or of the merged ones, as a whole.
int WriteWholeReport(
    const BatchPlan& plan, const std::string& output, const std::vector<FileResult>& files, double seconds)
{
    ReportContext context = MakeContext();
    context.seconds = seconds;
    ReportSink sink;
    if (!sink.Open(output)) {
        PrintError(sink.Error());
        return statusCannotRun;
    }
    sink.Write(FormatReport(plan.format, files, context));
    if (!sink.Finish()) {
        PrintError(sink.Error());
        return statusCannotRun;
    }
    // The models decide the status only once the report is out; a file output that failed has
    // already returned 2, even if every model is clean.
    return Summarise(files, seconds).status;
}

int RunMerge(const InspectOptions& options, const BatchPlan& plan)
{
    std::vector<ReportText> reports;
    // All inputs are read and joined before the output is opened, so an unreadable one leaves an
    // earlier report at the output path as it was.
    for (const std::string& path : options.batch.paths) {
        ReportText report;
        report.name = EscapedName(path);
        std::string error;
        if (!ReadWholeFile(path, &report.text, &error)) {
            PrintError(error);
            return statusCannotRun;
        }
        reports.push_back(std::move(report));
    }
    MergedReport merged;
    std::string error;
    if (!MergeReports(reports, &merged, &error)) {
        PrintError(error);
        return statusCannotRun;
    }
    return WriteWholeReport(plan, options.batch.output, merged.files, merged.seconds);
}

// Text and JSON lines are written as files end; the others once all have.
bool Streams(ReportFormat format)
{
    return format == ReportFormat::Text || format == ReportFormat::Jsonl;
}

int RunCheck(const InspectOptions& options, const BatchPlan& plan)
{
    const BatchSettings& batch = options.batch;
    FileListOptions listOptions;
    listOptions.extensions = ImportableExtensions();
    listOptions.include = batch.include;
    listOptions.exclude = batch.exclude;
    std::vector<ListedFile> files;
    std::string error;
    if (!ListModelFiles(batch.paths, listOptions, &files, &error)) {
        vellora::PrintUsageError(program, error);
        return statusCannotRun;
    }
    // Cut after the filters have run, so runs that share out one set of files need the same paths,
    // --include and --exclude.
    files = ShardOf(files, plan.shard);

    ReportSink sink;
    // Opened before the checks, so an output that cannot be created is reported before any model
    // is loaded. For the other formats WriteWholeReport opens a sink of its own later.
    if (Streams(plan.format) && !sink.Open(batch.output)) {
        PrintError(sink.Error());
        return statusCannotRun;
    }
    const Clock::time_point start = Clock::now();
    const auto elapsed = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::unique_ptr<ProgressLine> progress;
    if (ProgressWanted(STDERR_FILENO, batch.quiet))
        progress = std::make_unique<ProgressLine>(STDERR_FILENO);
    // The progress line is wiped first, because it may share the terminal with the report, whose
    // text would otherwise land on the same line.
    const auto write = [&](const std::string& bytes) {
        if (progress)
            progress->Clear();
        sink.Write(bytes);
    };

    BatchCallbacks callbacks;
    if (plan.format == ReportFormat::Jsonl)
        callbacks.finished = [&](const FileResult& file) { write(JsonFileObject(file) + "\n"); };
    if (plan.format == ReportFormat::Text)
        callbacks.inOrder = [&](const FileResult& file) { write(TextFileLine(file)); };
    if (progress) {
        callbacks.progress = [&](std::size_t done, std::size_t total, const ListedFile& current) {
            progress->Show(done, total, current.relative, elapsed());
        };
    }
    BatchOptions batchOptions;
    batchOptions.jobs = plan.jobs;
    batchOptions.largestFirst = true;
    const std::size_t details = options.details;
    const meshcheck::KindSet failOn = options.failOn;
    const std::vector<FileResult> results = CheckFiles(
        files, [details, failOn](const ListedFile& file) { return CheckOneFile(file, details, failOn); }, batchOptions,
        callbacks);
    const double seconds = elapsed();
    if (progress)
        progress->Clear();

    if (!Streams(plan.format))
        return WriteWholeReport(plan, batch.output, results, seconds);
    // JSON lines get no summary, so each line stays a file object.
    if (plan.format == ReportFormat::Text)
        write(TextSummaryLine(Summarise(results, seconds)));
    if (!sink.Finish()) {
        PrintError(sink.Error());
        return statusCannotRun;
    }
    return Summarise(results, seconds).status;
}

} // namespace

bool UsesBatchCommand(const InspectOptions& options)
{
    const BatchSettings& batch = options.batch;
    // The size test comes before paths.front(), which must not be called on an empty list. A
    // single model file with --json alone stays with the one-file command, while --format json
    // brings it here.
    return batch.merge || !batch.format.empty() || batch.paths.size() != 1 || !batch.output.empty()
        || !batch.jobs.empty() || !batch.include.empty() || !batch.exclude.empty() || !batch.shard.empty()
        || IsFolder(batch.paths.front());
}

int RunBatchCommand(const InspectOptions& options)
{
    BatchPlan plan;
    std::string error;
    if (!MakePlan(options, &plan, &error)) {
        vellora::PrintUsageError(program, error);
        return statusCannotRun;
    }
    return options.batch.merge ? RunMerge(options, plan) : RunCheck(options, plan);
}
