// The window's side of the engines for tests: records every IProgress call and every ShowDone
// in order. GUI thread only.
#pragma once

#include "engine/IDoneSink.h"
#include "engine/IProgress.h"

#include <string>
#include <vector>

namespace Frelk::Test
{

class CProgressLog final : public IProgress, public IDoneSink
{
public:
    enum class EKind
    {
        Progress,
        Message,
        Status,
        OsVersionText,
        EnableUpdate,
        Details,
        Done,
    };

    struct CEntry
    {
        EKind Kind;
        std::string Text; // UTF-8; empty for the numeric kinds
        int Value = 0;    // percent, or 1/0 for EnableUpdate
    };

    void SetProgress(int percent) override { m_entries.push_back({EKind::Progress, {}, percent}); }
    void ShowMessage(const wxString& text) override { Add(EKind::Message, text); }
    void SetStatus(const wxString& text) override { Add(EKind::Status, text); }
    void SetOsVersionText(const wxString& text) override { Add(EKind::OsVersionText, text); }
    void EnableUpdate(bool enable) override
    {
        m_entries.push_back({EKind::EnableUpdate, {}, enable ? 1 : 0});
    }
    void SetDetails(const wxString& text) override { Add(EKind::Details, text); }
    void ShowDone() override { m_entries.push_back({EKind::Done, {}, 0}); }

    const std::vector<CEntry>& Entries() const { return m_entries; }
    void Clear() { m_entries.clear(); }

    // The texts, respectively the values, of one kind in order.
    std::vector<std::string> Texts(EKind kind) const;
    std::vector<int> Values(EKind kind) const;
    std::vector<std::string> Messages() const { return Texts(EKind::Message); }
    std::vector<std::string> Statuses() const { return Texts(EKind::Status); }
    std::vector<int> Gauge() const { return Values(EKind::Progress); }
    // The last text of a kind; empty when there was none.
    std::string Last(EKind kind) const;
    // The last text shown on the status line, by SetStatus or by ShowMessage.
    std::string StatusLine() const;
    int Count(EKind kind) const;
    bool Contains(EKind kind, const std::string& text) const;

private:
    void Add(EKind kind, const wxString& text) { m_entries.push_back({kind, text.utf8_string(), 0}); }

    std::vector<CEntry> m_entries;
};

} // namespace Frelk::Test
