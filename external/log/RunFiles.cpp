/*
 * Parses and orders the log folder's file names. CurrentKey splits a current name into its stamp,
 * process id and attempt, OlderAge reads an older version's numbered name, and IsNewer combines
 * both into one newest-first order, which RunsToRemove sorts by before it counts which runs to
 * keep. RunFileName makes the names that CurrentKey reads, and ParseUpdateList and UpdateListText
 * turn the update list into a set of names and back.
 */
#include "external/log/RunFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <utility>

namespace Frelk::Log
{

namespace
{

constexpr std::string_view Prefix = "frelk-os-update-";
constexpr std::string_view Suffix = ".log";
constexpr std::string_view OlderName = "frelk-os-update.log";
// "20261217T114820.576Z"
constexpr std::string_view StampShape = "ddddddddTdddddd.dddZ";

bool AllDigits(std::string_view text)
{
    // An empty text is not a number, so "4711-" with nothing after the dash fails.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool HasStampShape(std::string_view stamp)
{
    if (stamp.size() != StampShape.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < stamp.size(); ++i)
    {
        const char shape = StampShape[i];
        const bool fits =
            shape == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == shape;
        if (!fits)
        {
            return false;
        }
    }
    return true;
}

// The process id and the attempt of "4711" or "4711-2" (attempt 1 for the first); nothing for
// anything else.
std::optional<std::pair<long, long>> ProcessPart(std::string_view part)
{
    const std::size_t dash = part.find('-');
    const std::string_view process = part.substr(0, dash);
    const std::string_view attempt = dash == std::string_view::npos ? "1" : part.substr(dash + 1);
    // At most nine digits keeps std::stol within a 32-bit long. A name without a dash counts as
    // attempt 1, so it sorts before the same run's "-2".
    if (!AllDigits(process) || !AllDigits(attempt) || process.size() > 9 || attempt.size() > 9)
    {
        return std::nullopt;
    }
    return std::pair(std::stol(std::string(process)), std::stol(std::string(attempt)));
}

// The start, process id and attempt of a current name, which order the runs.
struct CRunKey
{
    std::string_view Stamp;
    long Process = 0;
    long Attempt = 0;

    // Stamp compares as text, and its fixed width and digit fields make that the order of start
    // times, then process id, then attempt.
    auto operator<=>(const CRunKey&) const = default;
};

std::optional<CRunKey> CurrentKey(std::string_view name)
{
    if (!name.starts_with(Prefix) || !name.ends_with(Suffix))
    {
        return std::nullopt;
    }
    const std::string_view middle = name.substr(Prefix.size(), name.size() - Prefix.size() - Suffix.size());
    const std::size_t stampEnd = StampShape.size();
    // At least one character must follow the dash after the stamp.
    if (middle.size() <= stampEnd + 1 || !HasStampShape(middle.substr(0, stampEnd)) ||
        middle[stampEnd] != '-')
    {
        return std::nullopt;
    }
    const auto process = ProcessPart(middle.substr(stampEnd + 1));
    if (!process)
    {
        return std::nullopt;
    }
    return CRunKey{middle.substr(0, stampEnd), process->first, process->second};
}

bool IsCurrentName(std::string_view name)
{
    return CurrentKey(name).has_value();
}

// frelk-os-update.log is 0, .log.1 is 1, ...; -1 for any other name.
long OlderAge(std::string_view name)
{
    if (name == OlderName)
    {
        return 0;
    }
    // The size check needs at least one character after the dot.
    if (!name.starts_with(OlderName) || name.size() < OlderName.size() + 2 || name[OlderName.size()] != '.')
    {
        return -1;
    }
    const std::string_view number = name.substr(OlderName.size() + 1);
    // Fewer than six digits keeps std::stol in range. A lower number means a newer file.
    return AllDigits(number) && number.size() < 6 ? std::stol(std::string(number)) : -1;
}

// Newest first: the current names by their start, then the older version's by their age.
bool IsNewer(const std::string& left, const std::string& right)
{
    const bool leftCurrent = IsCurrentName(left);
    const bool rightCurrent = IsCurrentName(right);
    if (leftCurrent != rightCurrent)
    {
        // Every current name is newer than every file of an older version.
        return leftCurrent;
    }
    // The keys' stamp views point into left and right, which outlive the comparison.
    return leftCurrent ? *CurrentKey(left) > *CurrentKey(right) : OlderAge(left) < OlderAge(right);
}

} // namespace

std::string RunFileName(std::chrono::system_clock::time_point start, long processId, int attempt)
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(start);
    // system_clock counts UTC, so the day and the time of day are UTC, and hh_mm_ss of
    // milliseconds gives three subsecond digits.
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    std::string name = std::string(Prefix) + stamp + "-" + std::to_string(processId);
    if (attempt > 0)
    {
        // Attempt 1 gives "-2", which matches ProcessPart's reading of a name without a dash as
        // attempt 1.
        name += "-" + std::to_string(attempt + 1);
    }
    return name + std::string(Suffix);
}

bool IsRunFileName(std::string_view name)
{
    return IsCurrentName(name) || OlderAge(name) >= 0;
}

std::vector<std::string> RunsToRemove(std::vector<std::string> names, const std::set<std::string>& updateRuns,
                                      int keptRuns)
{
    std::sort(names.begin(), names.end(), IsNewer);
    std::vector<std::string> remove;
    int newer = 0;
    int newerUpdates = 0;
    for (const std::string& name : names)
    {
        const bool update = updateRuns.contains(name);
        // newerUpdates counts every newer update run, including those already kept within the
        // first keptRuns. Example with keptRuns 2 and, newest first, A (update), B, C (update), D
        // (update): A and B are kept by count, C is kept as the second update, and D is removed.
        const bool kept = newer < keptRuns || (update && newerUpdates < keptRuns);
        ++newer;
        newerUpdates += update ? 1 : 0;
        if (!kept)
        {
            remove.push_back(name);
        }
    }
    return remove;
}

std::set<std::string> ParseUpdateList(std::string_view text)
{
    std::set<std::string> names;
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view name = text.substr(start, end - start);
        // Lines that are not run names, blank ones included, are dropped, and the set drops
        // repeats.
        if (IsRunFileName(name))
        {
            names.emplace(name);
        }
        start = end + 1;
    }
    return names;
}

std::string UpdateListText(const std::set<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
    {
        // The set's order gives a sorted list, one name a line, which ParseUpdateList reads back
        // as the same set.
        text += name + "\n";
    }
    return text;
}

} // namespace Frelk::Log
