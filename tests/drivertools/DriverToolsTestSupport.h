// Helpers of the driver check tests: a scratch directory tree that goes away with the test,
// diagnostics kept in memory, and a prompt and working objects that note what the check asked of
// them.
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace DriverToolsTest
{

class CScratchDirectory
{
public:
    CScratchDirectory();
    ~CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Writes text to the relative path, creating its directories; returns the full path.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view text,
                                std::filesystem::perms permissions = std::filesystem::perms(0644)) const;
    std::string Read(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
};

class CRecordedDiagnostics final : public DriverTools::IDiagnostics
{
public:
    void Write(std::string_view line) override { Lines.emplace_back(line); }

    bool Contains(std::string_view text) const;
    std::string All() const;

    std::vector<std::string> Lines;
};

// What the check asked of the stand-ins, in order.
using Journal = std::vector<std::string>;

// Gives the same answer every time and keeps the questions.
class CScriptedPrompt final : public DriverTools::IInstallPrompt
{
public:
    CScriptedPrompt(Journal& journal, bool answer) : m_journal(journal), m_answer(answer) {}

    bool AskToInstall(std::string_view message) override
    {
        m_journal.push_back("ask");
        Messages.emplace_back(message);
        return m_answer;
    }

    void ReportInstallFailure(std::string_view text) override
    {
        m_journal.push_back("report " + std::string(text.substr(0, text.find('\n'))));
    }

    std::vector<std::string> Messages;

private:
    Journal& m_journal;
    bool m_answer;
};

// Stands in for the GUI thread's event loop: tasks posted from any thread wait here until the
// test's thread runs them.
class CPostedTasks
{
public:
    DriverTools::IInstallerRunner::PostFunction Poster();
    // Runs the posted tasks, in order, until condition holds (true) or limit has passed (false).
    bool RunUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks; // guarded by m_lock
};

class CRecordingWorkingObjects final : public DriverTools::IWorkingObjects
{
public:
    explicit CRecordingWorkingObjects(Journal& journal) : m_journal(journal) {}

    void CloseInstrumentIfOpen() override { m_journal.push_back("close"); }
    void DestroyWorkingObjects() override { m_journal.push_back("destroy"); }
    void CreateWorkingObjects() override { m_journal.push_back("create"); }

private:
    Journal& m_journal;
};

} // namespace DriverToolsTest
