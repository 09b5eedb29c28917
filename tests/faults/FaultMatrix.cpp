/*
 * Runs each fault row on the whole update stack and checks it, and supplies the text helpers the
 * row files build their expectations from. The test loads a container and plugs in the configured
 * instrument. Unless the fault strikes at plug-in, it then starts an update, waits for the row's
 * engine state and compares the status-line texts with the row's. It then lifts the instrument's
 * and the bus's faults, restarts the guard and replugs, twice when the first plug-in only judged a
 * reboot. A second update must end idle with the Carried OS running. Every status text seen must
 * also match a pattern of texts the program can show.
 */
#include "tests/faults/FaultMatrix.h"

#include "resources/CarriedImage.h"
#include "tests/support-stack/SmallContainer.h"
#include "tests/support-stack/UpdateStack.h"

#include <regex>

namespace Frelk::Test
{

namespace
{

using EKind = CProgressLog::EKind;
using EState = CUpdateEngine::EState;

// Bounds every row's faulted run and each step of its recovery.
constexpr std::chrono::milliseconds RowGuard = 20s;
// 200,000 code bytes: 4 sectors of 65536 and 5 chunks of the largest size.
constexpr std::size_t SmallCodeBytes = 200000;
// The version the instrument must run after the second update, whichever image the row loads; the
// small container is built with it.
const Emulator::CFirmwareVersion Carried{100, 534};

// Every text the user may read on the status line during an update: the program's documented
// texts, and the failures this program reports where the instrument refuses a step.
const std::vector<std::regex>& KnownTexts()
{
    // Built once by the lambda on first use, so the patterns are compiled a single time for all
    // rows; the language makes this static initialisation happen once even under concurrent calls.
    static const std::vector<std::regex> known = []
    {
        std::vector<std::regex> patterns;
        for (
            const char* pattern : {
                // documented
                R"(Your current OS is v\d+\.\d\d(, build \d+)?\.)",
                R"(Connected, but unable to get (OS|TP|Reserved1|Reserved2|Update|Boot|Unknown) version and build\.)",
                R"(Please connect your Frelk Solen 3 to the USB port\.)",
                R"(.+ disconnected\.)",
                R"(ERROR: Timeout: No reply from synth)",
                R"(Unexpected (CRpyVersion message|CRpyProtocol message|ITProtocolFinished|CRpyInfo message|CAckErase message|CAckXfrBegin message|CAckXfrData message|CAckXfrEnd message|OnInfoRecevied|AfterUIBegin|AfterUIText)\. State seems broken \(\d+\)\.)",
                R"(ERROR: Synth is still not in update mode after reboot\.)",
                R"(ERROR: Instrument does not support IT-protocol\.)",
                R"(ERROR: Lost contact with .+\.)",
                R"(ERROR: Lost contact with instrument)",
                R"(ERROR: Update seems to have failed\. .+ has version \d+, build \d+)",
                R"(CtrlProtocol::OnError \d+ \(.*\))",
                R"(CITProtocol::OnError \d+ \(.*\))",
                R"(Rebooting to update mode\.\.\.)",
                R"(Restarting\.\.\.)",
                R"(Waiting for reboot to complete\.\.\.)",
                R"(Update completed successfully\.)",
                R"(Freeing space for update\.\.\.)",
                R"(Sending update\.\.\.)",
                R"(Erase sector \d+ failed)",
                R"(Error: File is too big! Memory is only \d+ KB\.)",
                R"(ERROR: Unable to initiate data transfer\.)",
                R"(ERROR: Progress sending failed)",
                // added by this program
                R"(ERROR: Instrument refused the update data\.)",
                R"(ERROR: Instrument did not accept the received update\.)",
                R"(ERROR: Instrument reports an unusable memory layout\.)",
                R"(ERROR: Instrument accepts messages too small for a transfer\.)",
            })
        {
            // Each pattern is used with std::regex_match, so it must cover the whole text, not
            // just a part of it.
            patterns.emplace_back(pattern);
        }
        return patterns;
    }();
    return known;
}

// A failure text is followed by what to do next, after a full stop that ends it or is added:
// the documented texts it may have been made of.
std::vector<std::string> DocumentedTexts(const std::string& text)
{
    // Only the first hint the text ends with is stripped; a text carrying neither hint is returned
    // unchanged as its only candidate.
    for (const std::string& hint : {Text::RetryPresent, Text::RetryGone})
    {
        const std::string tail = " " + hint;
        if (text.ends_with("." + tail))
        {
            // The full stop is kept here because the ends_with test above included it.
            const std::string withStop = text.substr(0, text.size() - tail.size());
            // Both forms are tried because Failure adds a stop only when the text lacks one. For
            // example, "ERROR: Timeout: No reply from synth. Unplug the Frelk Solen 3 and plug it
            // in again to retry." yields "ERROR: Timeout: No reply from synth." and "ERROR:
            // Timeout: No reply from synth", and the second matches a pattern.
            return {withStop, withStop.substr(0, withStop.size() - 1)};
        }
    }
    return {text};
}

bool IsKnownText(const std::string& text)
{
    const auto& known = KnownTexts();
    const auto matches = [&](const std::string& documented)
    {
        return std::any_of(known.begin(), known.end(),
                           [&](const std::regex& pattern) { return std::regex_match(documented, pattern); });
    };
    const std::vector<std::string> candidates = DocumentedTexts(text);
    // A text is known when any of its candidate forms fully matches any pattern.
    return std::any_of(candidates.begin(), candidates.end(), matches);
}

// What the status line showed, in order: SetStatus and ShowMessage both write it.
Texts StatusTexts(const CProgressLog& log)
{
    Texts texts;
    for (const CProgressLog::CEntry& entry : log.Entries())
    {
        // Other entry kinds, such as EnableUpdate and Done, are counted separately by the test and
        // are left out of the compared texts.
        if (entry.Kind == EKind::Status || entry.Kind == EKind::Message)
        {
            texts.push_back(entry.Text);
        }
    }
    return texts;
}

void ExpectKnownTexts(const Texts& texts)
{
    for (const std::string& text : texts)
    {
        // EXPECT rather than ASSERT, so every unknown text of a run is reported, not only the
        // first.
        EXPECT_TRUE(IsKnownText(text)) << "not a text of the program: \"" << text << "\"";
    }
}

std::vector<std::uint8_t> ContainerFor(EImage image)
{
    if (image == EImage::Carried)
    {
        const auto carried = CarriedContainer();
        return {carried.begin(), carried.end()};
    }
    // The small image is built at the Carried version and build with 200,000 code bytes.
    return SmallContainer(Carried.Version, Carried.Build, SmallCodeBytes);
}

// Unplugged while idle, the engine asks for the instrument; the census reports the OS.
bool IsCensusAfterPlugBack(const Texts& texts)
{
    for (const std::string& os : {Text::OldOs, Text::NewOs})
    {
        // Accepts only the OS text alone, or preceded by the request to connect; either OS text is
        // allowed, because the recovery may follow a failed or a completed update.
        if (texts == Texts{os} || texts == Texts{Text::PleaseConnect, os})
        {
            return true;
        }
    }
    return false;
}

bool IsBusyState(EState state)
{
    // Rebooting and WaitingForRestart, for example, count as busy; the test compares this with the
    // engine's own IsBusy.
    return state != EState::Idle && state != EState::Failed;
}

} // namespace

// Lets gtest print a row in failure messages by its name alone, without touching its std::function
// member.
void PrintTo(const CFaultRow& row, std::ostream* out)
{
    *out << row.Name;
}

// gtest requires these names to be unique within a suite.
std::string RowName(const testing::TestParamInfo<CFaultRow>& info)
{
    return info.param.Name;
}

namespace Text
{
std::string CtrlError(int code, const std::string& text)
{
    return "CtrlProtocol::OnError " + std::to_string(code) + " (" + text + ")";
}
std::string ItError(int code, const std::string& text)
{
    return "CITProtocol::OnError " + std::to_string(code) + " (" + text + ")";
}
std::string Failure(const std::string& text, EInstrument instrument)
{
    const std::string& hint = instrument == EInstrument::Present ? RetryPresent : RetryGone;
    // For example, "Erase sector 1 failed" gains ". " before the hint, while a text already ending
    // in "." gains only a space. DocumentedTexts undoes exactly this.
    return text + (text.ends_with(".") ? " " : ". ") + hint;
}
} // namespace Text

Texts UpToErase()
{
    return {Text::RebootingToUpdate, Text::Freeing};
}

Texts UpToTransfer()
{
    return UpToErase() + Texts{Text::Sending};
}

Texts RunInUpdateMode()
{
    // No "Rebooting to update mode..." here, because the instrument is already in update mode;
    // FullRun prepends it.
    return {Text::Freeing, Text::Sending, Text::Restarting, Text::WaitingForReboot, Text::Completed};
}

Texts FullRun()
{
    return Texts{Text::RebootingToUpdate} + RunInUpdateMode();
}

TEST_P(FaultMatrix, Row)
{
    const CFaultRow& row = GetParam();
    // The row's reply time-out goes to the engine; RowGuard bounds each wait until RestartGuard
    // renews it.
    CUpdateStack stack(row.ReplyTimeout, RowGuard);
    ASSERT_TRUE(stack.LoadContainer(ContainerFor(row.Image)));
    Emulator::CInstrumentConfig config;
    // The fault is planned into a default config before the instrument exists, so it applies from
    // the very first frame.
    row.Configure(config);
    CProgressLog& log = stack.Log();
    log.Clear();
    stack.AddInstrument(config, false);
    Emulator::Bus::CDeviceFaults pipeFault;
    pipeFault.Pipe = row.PipeFault;
    // Set before Plug so that a pipe fault already hits the census; an empty PipeFault leaves the
    // pipes intact.
    stack.Bus().SetDeviceFaults(stack.Instrument(), pipeFault);
    if (row.WriteLimit)
    {
        // Only the write limit changes; the manager's other limits are copied back unchanged.
        Orvel::USB::CIoLimits limits = stack.Factory().GetManager()->GetIoLimits();
        limits.Write = *row.WriteLimit;
        stack.Factory().GetManager()->SetIoLimits(limits);
    }
    auto start = std::chrono::steady_clock::now();
    stack.Plug();
    // Denied and undescribed instruments open no link, so they are waited for by their own signal
    // rather than by WaitForLink.
    if (row.AccessDenied)
    {
        ASSERT_TRUE(stack.WaitUntil([&] { return stack.Window().AccessDenied() > 0; }, "the in-use report"))
            << stack.Failure();
    }
    if (row.Undescribed)
    {
        ASSERT_TRUE(stack.WaitUntil([&] { return stack.KnownDevices() > 0; }, "the instrument to be found"))
            << stack.Failure();
    }
    if (!row.AccessDenied && !row.Undescribed)
    {
        ASSERT_TRUE(stack.WaitForLink()) << stack.Failure();
    }
    if (!row.AtPlugIn)
    {
        // Rows faulting later must see a clean census first. The log is cleared and the clock
        // restarted, so Seen and Within count from the Update button.
        ASSERT_EQ(StatusTexts(log), Texts{Text::OldOs});
        log.Clear();
        start = std::chrono::steady_clock::now();
        ASSERT_TRUE(stack.StartUpdate());
    }

    // The faulted run.
    if (row.Within)
    {
        EXPECT_TRUE(
            stack.WaitUntil([&] { return stack.Engine().GetState() == row.State; }, "the row's state"))
            << stack.Failure();
        // Timed separately because WaitForState below would accept any delay up to the guard.
        EXPECT_LE(std::chrono::steady_clock::now() - start, *row.Within) << "the user waited too long";
    }
    EXPECT_TRUE(stack.WaitForState(row.State)) << stack.Failure();
    EXPECT_EQ(StatusTexts(log), row.Seen);
    EXPECT_EQ(stack.Engine().GetState(), row.State);
    EXPECT_EQ(stack.Engine().IsBusy(), IsBusyState(row.State));
    // The port is open only when a link was opened and the instrument is still attached, so unplug
    // rows expect it closed.
    EXPECT_EQ(stack.Port().IsOpen(),
              !row.AccessDenied && !row.Undescribed && stack.Instrument().IsAttached());
    EXPECT_EQ(stack.Window().AccessDenied() > 0, row.AccessDenied);
    ExpectKnownTexts(StatusTexts(log));

    // Recovery: the fault was a one-off; unplug, plug back, census, update again.
    stack.Instrument().SetFaults({});
    stack.Bus().SetDeviceFaults(stack.Instrument(), {});
    // Gives the recovery a fresh RowGuard budget, independent of how long the faulted run took.
    stack.RestartGuard();
    log.Clear();
    ASSERT_TRUE(stack.Replug()) << stack.Failure();
    EXPECT_EQ(StatusTexts(log), row.FirstPlugBack);
    ExpectKnownTexts(StatusTexts(log));
    // A plug-in that judged a reboot the engine waited for is followed by one that starts a census.
    if (log.Count(EKind::EnableUpdate) == 0)
    {
        log.Clear();
        ASSERT_TRUE(stack.Replug()) << stack.Failure();
        EXPECT_TRUE(IsCensusAfterPlugBack(StatusTexts(log))) << testing::PrintToString(StatusTexts(log));
    }
    ASSERT_EQ(stack.Engine().GetState(), EState::Idle);
    ASSERT_GT(log.Count(EKind::EnableUpdate), 0);
    // The last EnableUpdate value must be 1: the census enabled the button.
    EXPECT_EQ(log.Values(EKind::EnableUpdate).back(), 1) << "the census enables the button";

    const bool inUpdateMode = stack.Instrument().Observe().Mode == Emulator::ComponentUpdate;
    // This observed mode, not the row's flag, chooses the texts expected from the second update
    // below.
    EXPECT_EQ(inUpdateMode, row.LeftInUpdateMode);
    log.Clear();
    stack.RestartGuard();
    ASSERT_TRUE(stack.StartUpdate());
    EXPECT_TRUE(stack.WaitUntil([&] { return !stack.Engine().IsBusy(); }, "the second update"))
        << stack.Failure();
    EXPECT_EQ(stack.Engine().GetState(), EState::Idle);
    EXPECT_EQ(StatusTexts(log), inUpdateMode ? RunInUpdateMode() : FullRun());
    EXPECT_EQ(log.Count(EKind::Done), 1);
    const Emulator::CInstrumentObservation instrument = stack.Instrument().Observe();
    EXPECT_EQ(instrument.Os, Carried);
    // The update must end with the Carried OS running in OS mode, not left in update mode.
    EXPECT_EQ(instrument.Mode, Emulator::ComponentOs);
}

} // namespace Frelk::Test
