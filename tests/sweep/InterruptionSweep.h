// The interruption sweep's one point: an update of the carried container whose instrument is
// unplugged as the fault plan says, and a user who then does what the status line advises (plug
// it back in, re-plug, press Update) until the update is confirmed.
//
// GUI thread only (the thread that runs the toolkit's event loop).
#pragma once

#include "emulator/Faults.h"
#include "tests/support-stack/UpdateStack.h"

#include <string>
#include <vector>

namespace Frelk::Test
{

using Texts = std::vector<std::string>;

// The texts of an update that begins with the instrument in its OS.
Texts CleanRun();

class CInterruptedUpdate
{
public:
    explicit CInterruptedUpdate(const Emulator::CFaultPlan& plan);

    // Runs until the update is confirmed or the user has run out of steps; the whole story of
    // the status line is in the stack's log.
    void Run();

    bool Confirmed();
    CUpdateStack& Stack() { return m_stack; }
    int Replugs() const { return m_replugs; }
    // The texts since the user last pressed Update.
    Texts TextsOfTheLastStart();

private:
    bool ButtonEnabled();
    bool ComeToRest();

    CUpdateStack m_stack;
    bool m_containerLoaded = false;
    int m_replugs = 0;
    std::size_t m_lastStart = 0;
};

// Runs the point and checks that it ended on the carried version with the user's texts in order.
void ExpectRecovered(const std::string& name, const Emulator::CFaultPlan& plan);

// A sweep's points are dealt out over this many test cases, one per CTest part, so that the parts
// wait side by side. Point n (from 0) belongs to part n % SweepParts.
inline constexpr int SweepParts = FRELK_SWEEP_PARTS;

inline bool InPart(std::size_t point, int part)
{
    return point % SweepParts == static_cast<std::size_t>(part);
}

} // namespace Frelk::Test
