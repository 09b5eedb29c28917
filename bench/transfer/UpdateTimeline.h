// When an update reached each of its visible steps: every gauge position and every message, with
// the time it was reported. The floor loop and the whole stack report the same steps at the same
// points of the conversation, so their timelines can be laid side by side.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Frelk::Bench
{

using CClock = std::chrono::steady_clock;
using CMicros = std::chrono::duration<double, std::micro>;

// Median and 99th percentile of a set of durations, in microseconds; 0 for an empty set.
struct CSpread
{
    double Median = 0;
    double P99 = 0;
    std::size_t Count = 0;
};

CSpread SpreadOf(std::vector<double> micros);

class CUpdateTimeline
{
public:
    // Marks that open and close the phases of an update: the press of the button, then the
    // engines' own messages.
    static constexpr const char* Pressed = "Update";
    static constexpr const char* EraseStarts = "Freeing space for update...";
    static constexpr const char* SendStarts = "Sending update...";
    static constexpr const char* Restarts = "Restarting...";
    static constexpr const char* Confirmed = "Update completed successfully.";

    CUpdateTimeline();

    void Clear();
    void Progress(int percent);
    void Message(const std::string& text);

    // Time of the first report of this message; nothing reported gives the epoch.
    CClock::time_point When(const std::string& text) const;
    bool Saw(const std::string& text) const;

    // Gauge steps from one acknowledgement to the next, while erasing and while sending: each
    // is one request/acknowledgement round trip with the display update before it.
    std::vector<double> EraseRoundTrips() const;
    std::vector<double> DataRoundTrips() const;
    // From the first erase request to the final acknowledgement of the transfer.
    CMicros TransferSpan() const;
    // From the press of the button to the confirmation.
    CMicros UpdateSpan() const;

private:
    struct CMark
    {
        CClock::time_point At;
        int Percent; // -1 for a message
        std::string Text;
    };

    std::vector<double> StepsBetween(const std::string& from, const std::string& to) const;

    std::vector<CMark> m_marks;
};

} // namespace Frelk::Bench
