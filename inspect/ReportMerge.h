// ReportMerge: reads back the file objects of BatchReport's JSON form, and joins the
// JSON reports of shards into the results of one run, from which any form of the
// report can be written.
//
// Contract: a file object must have "file" and "relative_path" strings, a "status" of
// 0, 1 or 2, "seconds", a "problems" object of counts, and "error" (status 2) or
// "report" (an object, embedded again as it was, or absent). A report must be one JSON
// object with a "files" array of such objects. The joined files are sorted by "file"
// as an unsharded run sorts them; a file in two reports is an error, since shards are
// disjoint. The joined time is the sum of the reports' "summary.seconds". Malformed
// input of any kind gives false with "NAME: REASON", never a crash.
#ifndef REPORT_MERGE_H
#define REPORT_MERGE_H

#include <string>
#include <vector>

#include "BatchReport.h"

struct ReportText {
    std::string name; // for messages, the report's file name
    std::string text;
};

struct MergedReport {
    std::vector<FileResult> files;
    double seconds = 0.0;
};

// Reads one file object (BatchReport's JsonFileObject) back. False with a reason.
bool ReadFileObject(const std::string& text, FileResult* file, std::string* why);

bool MergeReports(const std::vector<ReportText>& reports, MergedReport* merged, std::string* error);

#endif
