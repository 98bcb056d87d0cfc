// The installation's log for administrators: one line per step of a run
// (the folder, each file, each registry value, each link, the failure and
// each step of its undo), written as the run goes so that a run that ends
// abruptly still leaves what it did. Unattended runs always have one; an
// interactive run has one when the program was given a log file.
//
// The log is a plain UTF-8 text file, opened through the platform layer (a
// Windows path), rewritten at each start, each line flushed as written.
#pragma once

#include <string>

namespace setup {

// Starts the log in `file`, which is created or emptied. Returns false
// (and keeps no log) when the file cannot be made.
bool OpenRunLog(const std::string& file);
void CloseRunLog();
bool RunLogOpen();
// Appends one line; nothing when no log is open.
void LogStep(const std::string& line);

}  // namespace setup
