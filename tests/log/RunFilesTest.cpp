// The names of the runs' files and which of them go: names sort by the run's start, and neither
// listings nor runs without an instrument push out the file of a run that started an update.
#include "external/log/RunFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono;
using Frelk::Log::RunFileName;
using Frelk::Log::RunsToRemove;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

sys_time<milliseconds> At(int hour, int minute, int second, int millisecond)
{
    return sys_days(2026y / December / 17) + hours(hour) + minutes(minute) + seconds(second) +
           milliseconds(millisecond);
}

TEST(RunFilesTest, ANameCarriesTheStartInUtcAndTheProcessId)
{
    EXPECT_EQ(RunFileName(At(9, 5, 7, 42), 4711), "frelk-os-update-20261217T090507.042Z-4711.log");
    EXPECT_EQ(RunFileName(At(9, 5, 7, 42), 4711, 1), "frelk-os-update-20261217T090507.042Z-4711-2.log");
    EXPECT_TRUE(Frelk::Log::IsRunFileName(RunFileName(At(23, 59, 59, 999), 1, 3)));
}

TEST(RunFilesTest, OnlyTheProgramsOwnNamesAreRuns)
{
    for (const char* name :
         {"frelk-os-update-20261217T090507.042Z-4711.log", "frelk-os-update.log", "frelk-os-update.log.4"})
    {
        EXPECT_TRUE(Frelk::Log::IsRunFileName(name)) << name;
    }
    for (const char* name :
         {"frelk-os-update-20261217T090507.042Z-4711.log.new", "frelk-os-update-20261217T090507Z-4711.log",
          "frelk-os-update-20261217T090507.042Z-.log", "frelk-os-update-20261217T090507.042Z-47a1.log",
          "frelk-os-update.log.", "frelk-os-update.log.x", "notes.txt", ".update-runs", ".lock",
          "frelk-os-update-"})
    {
        EXPECT_FALSE(Frelk::Log::IsRunFileName(name)) << name;
    }
}

// Runs a..g started in that order; the older version's files are older than all of them.
std::string RunNamed(char which)
{
    return RunFileName(At(10, 0, which - 'a', 0), 100);
}

TEST(RunFilesTest, TheNewestRunsAreKeptWhateverOrderTheyAreListedIn)
{
    EXPECT_THAT(
        RunsToRemove({RunNamed('c'), RunNamed('a'), RunNamed('e'), RunNamed('b'), RunNamed('d')}, {}, 3),
        UnorderedElementsAre(RunNamed('a'), RunNamed('b')));
    EXPECT_THAT(RunsToRemove({RunNamed('a'), RunNamed('b')}, {}, 3), IsEmpty());
}

TEST(RunFilesTest, TheNewestUpdatesAreKeptBesideTheNewestRuns)
{
    // b and d started updates; with two kept, e and f are the newest runs, d and b the newest
    // updates.
    EXPECT_THAT(RunsToRemove({RunNamed('a'), RunNamed('b'), RunNamed('c'), RunNamed('d'), RunNamed('e'),
                              RunNamed('f')},
                             {RunNamed('b'), RunNamed('d')}, 2),
                UnorderedElementsAre(RunNamed('a'), RunNamed('c')));
    // Updates past the kept number go like any other run.
    EXPECT_THAT(RunsToRemove({RunNamed('a'), RunNamed('b'), RunNamed('c'), RunNamed('d'), RunNamed('e')},
                             {RunNamed('a'), RunNamed('b'), RunNamed('c'), RunNamed('d'), RunNamed('e')}, 2),
                UnorderedElementsAre(RunNamed('a'), RunNamed('b'), RunNamed('c')));
}

TEST(RunFilesTest, AnOlderVersionsFilesAreTheOldestRuns)
{
    EXPECT_THAT(
        RunsToRemove({"frelk-os-update.log.1", RunNamed('a'), "frelk-os-update.log", "frelk-os-update.log.2"},
                     {}, 2),
        UnorderedElementsAre("frelk-os-update.log.1", "frelk-os-update.log.2"));
}

TEST(RunFilesTest, TheUpdateListReadsBackAndIgnoresWhatIsNoRunsName)
{
    const std::set<std::string> names{RunNamed('a'), RunNamed('c')};
    EXPECT_EQ(Frelk::Log::ParseUpdateList(Frelk::Log::UpdateListText(names)), names);
    EXPECT_THAT(Frelk::Log::ParseUpdateList(RunNamed('b') + "\n../../etc/passwd\n\n" + RunNamed('d')),
                ElementsAre(RunNamed('b'), RunNamed('d')));
}

} // namespace
