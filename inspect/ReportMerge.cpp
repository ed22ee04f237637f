/*
 * Turns the JSON text of reports back into file results and joins them into one list. Each text is
 * parsed, and its entries are checked one at a time and appended; sorting and the search for
 * repeats wait until every text has been read. The first fault ends the work, and its reason
 * passes up through the helpers to the merge, which puts the report's name before it. The output
 * may then hold part of the data, so the returned value must be checked before it is used.
 */
#include "ReportMerge.h"
#include "JsonText.h"

#include <algorithm>
#include <cmath>

namespace {

bool StringMember(const JsonNode& object, const char* key, std::string* value)
{
    const JsonNode* member = object.Find(key);
    if (member == nullptr || member->type != JsonNode::Type::String)
        return false;
    *value = member->text;
    return true;
}

bool NumberMember(const JsonNode& object, const char* key, double* value)
{
    const JsonNode* member = object.Find(key);
    if (member == nullptr || member->type != JsonNode::Type::Number)
        return false;
    *value = member->number;
    return true;
}

// Up to 2 to the 53rd a double holds every whole number exactly, so an accepted value survives the
// cast to an integer. For example 3 passes, while 2.5, -1 and NaN fail.
bool IsCount(double value)
{
    return value >= 0 && value <= 9007199254740992.0 && std::floor(value) == value;
}

bool ReadProblems(const JsonNode& object, std::vector<ProblemCount>* problems)
{
    const JsonNode* list = object.Find("problems");
    if (list == nullptr || list->type != JsonNode::Type::Object)
        return false;
    for (const auto& member : list->members) {
        if (member.second.type != JsonNode::Type::Number || !IsCount(member.second.number))
            return false;
        problems->push_back({member.first, static_cast<std::size_t>(member.second.number)});
    }
    return true;
}

bool ReadFile(const JsonNode& object, FileResult* file, std::string* why)
{
    *file = FileResult();
    double status = -1;
    // The type is tested first, so members are looked up only in an object.
    if (object.type != JsonNode::Type::Object || !StringMember(object, "file", &file->file)
        || !StringMember(object, "relative_path", &file->relative) || !NumberMember(object, "status", &status)
        || !NumberMember(object, "seconds", &file->seconds) || !ReadProblems(object, &file->problems)) {
        *why = "a file entry lacks file, relative_path, status, seconds or problems";
        return false;
    }
    // NaN is not less than 0, so the sign test alone would let it through into the results.
    if (!std::isfinite(file->seconds) || file->seconds < 0) {
        *why = "a file entry's seconds are not a time";
        return false;
    }
    // Compared before the cast, so that 1.5 is refused instead of becoming 1.
    if (status != 0 && status != 1 && status != 2) {
        *why = "a file entry's status is not 0, 1 or 2";
        return false;
    }
    file->status = static_cast<int>(status);
    // An entry with status 2 returns from here, so a report it may carry is not looked at.
    if (file->status == 2) {
        if (!StringMember(object, "error", &file->error)) {
            *why = "an unreadable file's entry lacks its error";
            return false;
        }
        return true;
    }
    if (const JsonNode* report = object.Find("report")) {
        if (report->type != JsonNode::Type::Object) {
            *why = "a file's report is not an object";
            return false;
        }
        file->reportJson = WriteJson(*report);
    }
    return true;
}

bool ReadReport(const std::string& text, MergedReport* merged, std::string* why)
{
    JsonNode root;
    if (!ReadJson(text, &root, why))
        return false;
    const JsonNode* files = root.type == JsonNode::Type::Object ? root.Find("files") : nullptr;
    if (files == nullptr || files->type != JsonNode::Type::Array) {
        *why = "not a report: no \"files\" array";
        return false;
    }
    for (const JsonNode& entry : files->elements) {
        FileResult file;
        if (!ReadFile(entry, &file, why))
            return false;
        merged->files.push_back(std::move(file));
    }
    // The summary is optional: without a usable time the files still count and the sum stays as it
    // was.
    const JsonNode* summary = root.Find("summary");
    double seconds = 0;
    if (summary != nullptr && summary->type == JsonNode::Type::Object && NumberMember(*summary, "seconds", &seconds)
        && std::isfinite(seconds) && seconds >= 0)
        merged->seconds += seconds;
    return true;
}

} // namespace

bool ReadFileObject(const std::string& text, FileResult* file, std::string* why)
{
    JsonNode object;
    return ReadJson(text, &object, why) && ReadFile(object, file, why);
}

bool MergeReports(const std::vector<ReportText>& reports, MergedReport* merged, std::string* error)
{
    *merged = MergedReport();
    for (const ReportText& report : reports) {
        std::string why;
        if (!ReadReport(report.text, merged, &why)) {
            *error = report.name + ": " + why;
            return false;
        }
    }
    const auto byFile = [](const FileResult& a, const FileResult& b) { return a.file < b.file; };
    // Sorting puts equal names side by side, which adjacent_find relies on: b, a, b becomes a, b,
    // b and the pair is found. A name listed twice within one report is caught the same way.
    std::stable_sort(merged->files.begin(), merged->files.end(), byFile);
    const auto same = [](const FileResult& a, const FileResult& b) { return a.file == b.file; };
    const auto twice = std::adjacent_find(merged->files.begin(), merged->files.end(), same);
    if (twice != merged->files.end()) {
        *error = EscapedName(twice->file) + ": the file is in more than one report";
        return false;
    }
    return true;
}
