// WatchReport: vellora-inspect --report --watch FILE, for a terminal beside a
// modelling program: the report of FILE, and again each time its content changes
// (every way of saving; a burst of writes is read once it settles; a touch reports
// nothing), until SIGINT or SIGTERM ends the run with status 0. A file that cannot be
// read is said once on standard error, "FILE: error: REASON", and watched on.
//
// No thread: the loop sleeps in poll(2) on the watcher's descriptor and a signalfd
// for the two signals, blocked for the run so that they arrive only there.
#ifndef WATCH_REPORT_H
#define WATCH_REPORT_H

#include <functional>
#include <string>

// report loads and reports the file (its status is ignored: the run goes on).
// Returns 0 after a signal, 2 when the signals cannot be taken over.
int RunWatchReport(const std::string& file, const std::function<void()>& report);

#endif
