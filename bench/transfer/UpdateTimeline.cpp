/*
 * Keeps an ordered list of marks, each a steady-clock time with either a gauge percentage or a
 * message text, and derives spans and round-trip gaps from it. The spans subtract the times of the
 * first marks with the matching messages, and a message never reported reads as the clock's epoch.
 * The gaps are taken between gauge steps that fall inside a pair of messages. SpreadOf summarises
 * any set of durations by nearest-rank median and 99th percentile.
 */
#include "bench/transfer/UpdateTimeline.h"

#include <algorithm>
#include <cmath>

namespace Frelk::Bench
{

namespace
{
// Two gauge steps per sector or chunk, and a few messages.
constexpr std::size_t ExpectedMarks = 512;

// Nearest rank on a sorted, non-empty set: for 15 values, q = 0.5 gives ceil(7.5) = 8, so index 7;
// q = 0.99 gives ceil(14.85) = 15, so index 14, the maximum. A rank of 0 is clamped up to 1.
double Quantile(const std::vector<double>& sorted, double q)
{
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}
} // namespace

CSpread SpreadOf(std::vector<double> micros)
{
    // Quantile would index an empty vector, so an empty set gives the all-zero spread.
    if (micros.empty())
    {
        return {};
    }
    // The vector arrives by value, so sorting never reorders the caller's data.
    std::sort(micros.begin(), micros.end());
    return {Quantile(micros, 0.5), Quantile(micros, 0.99), micros.size()};
}

CUpdateTimeline::CUpdateTimeline()
{
    // Reserving up front keeps push_back from reallocating while marks are timed, until more than
    // 512 are recorded.
    m_marks.reserve(ExpectedMarks);
}

void CUpdateTimeline::Clear()
{
    // Clearing keeps the reserved capacity for the next iteration.
    m_marks.clear();
}

void CUpdateTimeline::Progress(int percent)
{
    // Each mark is stamped at the moment it is reported.
    m_marks.push_back({CClock::now(), percent, {}});
}

void CUpdateTimeline::Message(const std::string& text)
{
    // A percentage of -1 is what StepsBetween uses to tell messages from gauge steps.
    m_marks.push_back({CClock::now(), -1, text});
}

CClock::time_point CUpdateTimeline::When(const std::string& text) const
{
    const auto mark = std::find_if(m_marks.begin(), m_marks.end(),
                                   [&](const CMark& candidate) { return candidate.Text == text; });
    // Only the first mark with this text counts.
    return mark == m_marks.end() ? CClock::time_point{} : mark->At;
}

bool CUpdateTimeline::Saw(const std::string& text) const
{
    return When(text) != CClock::time_point{};
}

std::vector<double> CUpdateTimeline::EraseRoundTrips() const
{
    return StepsBetween(EraseStarts, SendStarts);
}

std::vector<double> CUpdateTimeline::DataRoundTrips() const
{
    return StepsBetween(SendStarts, Restarts);
}

CMicros CUpdateTimeline::TransferSpan() const
{
    return When(Restarts) - When(EraseStarts);
}

CMicros CUpdateTimeline::UpdateSpan() const
{
    return When(Confirmed) - When(Pressed);
}

// Gaps between consecutive gauge steps after the message from and before the message to.
std::vector<double> CUpdateTimeline::StepsBetween(const std::string& from, const std::string& to) const
{
    std::vector<double> steps;
    bool inside = false;
    const CMark* previous = nullptr;
    for (const CMark& mark : m_marks)
    {
        if (mark.Percent < 0)
        {
            // Outside a phase, only the from message opens it; inside, every message except to
            // keeps it open.
            inside = inside ? mark.Text != to : mark.Text == from;
            continue;
        }
        if (!inside)
        {
            continue;
        }
        if (previous != nullptr)
        {
            // Steps at 100 µs and 350 µs give a gap of 250.
            steps.push_back(CMicros(mark.At - previous->At).count());
        }
        previous = &mark;
    }
    return steps;
}

} // namespace Frelk::Bench
