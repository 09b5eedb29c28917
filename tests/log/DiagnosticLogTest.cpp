// The diagnostic log: where it lives, how it keeps the last runs, its size bound, its time stamps,
// the copy on standard error and concurrent writers.
#include "external/log/DiagnosticLog.h"

#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

using Frelk::Log::CDiagnosticLog;
using Frelk::Log::CLogLimits;

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

class DiagnosticLogTest : public testing::Test
{
protected:
    DiagnosticLogTest() { std::filesystem::create_directories(m_directory); }
    ~DiagnosticLogTest() override { std::filesystem::remove_all(m_directory); }

    const std::filesystem::path m_directory = std::filesystem::path(testing::TempDir()) /
                                              ("diagnostic-log-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(DiagnosticLogTest, EachLineCarriesAUtcTimeStamp)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory / "state"));
    log.Write("Device arrived: 3d1f:003a\n");
    log.WriteFormatted("Error %d", 42);
    log.Write("first\nsecond\n");

    const auto lines = ReadLines(log.Path());
    ASSERT_EQ(lines.size(), 4u);
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("Z Device arrived: 3d1f:003a")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("Z Error 42")) << lines[1];
    EXPECT_TRUE(lines[3].ends_with("Z second")) << lines[3];
    EXPECT_TRUE(std::regex_search(lines[3], stamp, std::regex_constants::match_continuous)) << lines[3];
    EXPECT_EQ(log.Path(), m_directory / "state" / "frelk-os-update.log");
}

TEST_F(DiagnosticLogTest, KeepsTheLastRunsOnly)
{
    for (int run = 1; run <= 5; ++run)
    {
        CDiagnosticLog log;
        ASSERT_TRUE(log.Open(m_directory, {1024, 3}));
        log.Write("run " + std::to_string(run));
    }

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_directory))
    {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(names, testing::UnorderedElementsAre("frelk-os-update.log", "frelk-os-update.log.1",
                                                     "frelk-os-update.log.2"));
    EXPECT_THAT(ReadLines(m_directory / "frelk-os-update.log"),
                testing::ElementsAre(testing::EndsWith("run 5")));
    EXPECT_THAT(ReadLines(m_directory / "frelk-os-update.log.2"),
                testing::ElementsAre(testing::EndsWith("run 3")));
}

TEST_F(DiagnosticLogTest, AFileStopsAtItsSizeLimitWithOneClosingLine)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory, {1000, 2}));
    for (int i = 0; i < 200; ++i)
    {
        log.Write("request IT id 5 size 49152 status 0");
    }

    const auto size = std::filesystem::file_size(log.Path());
    EXPECT_LE(size, 1000u + 120u);
    const auto lines = ReadLines(log.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(),
                testing::EndsWith("The log has reached its size limit; later lines are left out."));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("size limit") != std::string::npos; }),
              1);
}

TEST_F(DiagnosticLogTest, VerboseCopiesEachLineToStandardError)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory));
    testing::internal::CaptureStderr();
    log.Write("quiet");
    log.SetEcho(true);
    log.Write("loud");
    const std::string echoed = testing::internal::GetCapturedStderr();

    EXPECT_THAT(echoed, testing::Not(testing::HasSubstr("quiet")));
    EXPECT_THAT(echoed, testing::EndsWith("Z loud\n"));
    EXPECT_EQ(ReadLines(log.Path()).size(), 2u);
}

TEST_F(DiagnosticLogTest, WithoutAFileNothingFailsAndNoHintIsGiven)
{
    CDiagnosticLog log;
    std::ofstream(m_directory / "a-file") << "x";
    EXPECT_FALSE(log.Open(m_directory / "a-file" / "below"));
    EXPECT_FALSE(log.Open({}));
    log.Write("goes nowhere");
    EXPECT_TRUE(log.Path().empty());
    EXPECT_EQ(Frelk::Log::LogHint(), "");
    EXPECT_EQ(Frelk::Log::WithLogHint("ERROR: a failure"), "ERROR: a failure");
}

TEST_F(DiagnosticLogTest, ConcurrentWritersNeverMixTheirLines)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory, {16 * 1024 * 1024, 2}));
    constexpr int Writers = 4;
    constexpr int LinesEach = 2000;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
    {
        writers.emplace_back(
            [&log, writer]
            {
                for (int i = 0; i < LinesEach; ++i)
                {
                    log.Write("writer " + std::to_string(writer) + " line " + std::to_string(i) + " end");
                }
            });
    }
    for (auto& writer : writers)
    {
        writer.join();
    }

    const auto lines = ReadLines(log.Path());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Writers * LinesEach));
    const std::regex whole(R"(\S+Z writer \d line \d+ end)");
    for (const std::string& line : lines)
    {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

struct CDirectoryCase
{
    const char* Name;
    std::optional<std::string> StateHome;
    std::optional<std::string> Home;
    std::string Expected;
};

class LogDirectoryTest : public testing::TestWithParam<CDirectoryCase>
{
protected:
    void SetUp() override
    {
        Keep("XDG_STATE_HOME", GetParam().StateHome);
        Keep("HOME", GetParam().Home);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
        {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

private:
    void Keep(const std::string& name, const std::optional<std::string>& value)
    {
        const char* previous = std::getenv(name.c_str());
        m_saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_P(LogDirectoryTest, FollowsTheXdgBaseDirectoryRules)
{
    EXPECT_EQ(Frelk::Log::DefaultLogDirectory().string(), GetParam().Expected);
}

const CDirectoryCase DirectoryCases[] = {
    {"StateHome", "/var/state-home", "/home/u", "/var/state-home/frelk-os-update"},
    {"NoStateHome", std::nullopt, "/home/u", "/home/u/.local/state/frelk-os-update"},
    {"EmptyStateHome", "", "/home/u", "/home/u/.local/state/frelk-os-update"},
    {"RelativeStateHomeIsIgnored", "state", "/home/u", "/home/u/.local/state/frelk-os-update"},
    {"NeitherVariable", std::nullopt, std::nullopt, ""},
};

INSTANTIATE_TEST_SUITE_P(Environments, LogDirectoryTest, testing::ValuesIn(DirectoryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
