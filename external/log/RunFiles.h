// The log folder's files: one per run, named by the run's start (UTC, to the millisecond) and
// process id, e.g. frelk-os-update-20261217T114820.576Z-4711.log, so that names sort by start;
// files of older versions (frelk-os-update.log, .log.1, ...) count as the oldest runs. The
// folder's update list names the runs that started an update. Plain logic, no files touched.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Frelk::Log
{

// The list of the runs that started an update, one file name a line, in the log folder.
inline constexpr const char* UpdateListName = ".update-runs";
// The folder's lock file.
inline constexpr const char* FolderLockName = ".lock";

// attempt > 0 gives another name for the same start and process ("-2", "-3", ...), for a name
// that is taken.
std::string RunFileName(std::chrono::system_clock::time_point start, long processId, int attempt = 0);

// A name that RunFileName makes, or one of an older version's files.
bool IsRunFileName(std::string_view name);

// Of the runs' file names (in any order), those to remove: all but the newest keptRuns, and but
// the newest keptRuns of those in updateRuns.
std::vector<std::string> RunsToRemove(std::vector<std::string> names, const std::set<std::string>& updateRuns,
                                      int keptRuns);

// The update list's names, and the list as text.
std::set<std::string> ParseUpdateList(std::string_view text);
std::string UpdateListText(const std::set<std::string>& names);

} // namespace Frelk::Log
