/*
 * Read-only queries over the recorded entries. Texts, Values, Count and Contains scan the entries
 * in the order they were recorded; Last and StatusLine search backwards from the newest entry.
 */
#include "tests/support-engine/ProgressLog.h"

#include <algorithm>

namespace Frelk::Test
{

std::vector<std::string> CProgressLog::Texts(EKind kind) const
{
    std::vector<std::string> texts;
    for (const CEntry& entry : m_entries)
    {
        if (entry.Kind == kind)
        {
            // The numeric kinds contribute empty strings here.
            texts.push_back(entry.Text);
        }
    }
    return texts;
}

std::vector<int> CProgressLog::Values(EKind kind) const
{
    std::vector<int> values;
    for (const CEntry& entry : m_entries)
    {
        if (entry.Kind == kind)
        {
            // Only the numeric kinds carry a meaningful value; for the text kinds it is 0.
            values.push_back(entry.Value);
        }
    }
    return values;
}

std::string CProgressLog::Last(EKind kind) const
{
    const auto last = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                   [kind](const CEntry& entry) { return entry.Kind == kind; });
    // Empty when no entry of that kind exists.
    return last != m_entries.rend() ? last->Text : std::string();
}

std::string CProgressLog::StatusLine() const
{
    // Status and Message entries both count, and the later one wins: SetStatus("A") followed by
    // ShowMessage("B") gives "B".
    const auto last = std::find_if(m_entries.rbegin(), m_entries.rend(),
                                   [](const CEntry& entry)
                                   { return entry.Kind == EKind::Status || entry.Kind == EKind::Message; });
    return last != m_entries.rend() ? last->Text : std::string();
}

int CProgressLog::Count(EKind kind) const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [kind](const CEntry& entry) { return entry.Kind == kind; }));
}

bool CProgressLog::Contains(EKind kind, const std::string& text) const
{
    // True only when both the kind and the whole text match exactly.
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const CEntry& entry) { return entry.Kind == kind && entry.Text == text; });
}

} // namespace Frelk::Test
