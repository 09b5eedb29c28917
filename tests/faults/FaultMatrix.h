// The fault matrix: one row per fault of the emulated instrument at one phase of an update, run
// on the whole stack below the window (emulated bus, factory, USB port, update engine). Each row
// states what the user reads on the status line, in order, and the engine's state afterwards;
// then the instrument is unplugged and plugged back (twice where the first plug-in only judges a
// reboot the engine was waiting for) and a second update must bring it to the carried version.
#pragma once

#include "emulator/InstrumentConfig.h"
#include "emulator/bus/DeviceFaults.h"
#include "engine/UpdateEngine.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace Frelk::Test
{

using namespace std::chrono_literals;

// The reply time-out of the engines in the matrix; rows that lose the instrument use a longer one
// so that the lost contact is seen (after a quarter-second hot-plug scan) before the time-out, as
// with the program's minute.
inline constexpr std::chrono::milliseconds RowTimeout = 200ms;
inline constexpr std::chrono::milliseconds UnplugRowTimeout = 1000ms;

enum class EImage
{
    Small,   // a valid container of 4 sectors and 5 chunks
    Carried, // the container the program carries
};

using Texts = std::vector<std::string>;
// Plans the row's fault into the default instrument.
using CConfigure = std::function<void(Emulator::CInstrumentConfig& config)>;

struct CFaultRow
{
    std::string Name;
    CConfigure Configure;
    // Status-line texts from the Update button (or from the plug-in, when AtPlugIn) on, in order.
    Texts Seen;
    CUpdateEngine::EState State;
    // Status-line texts after the instrument is first plugged back.
    Texts FirstPlugBack;
    // The instrument is still in update mode when the second update starts, and gets no reboot.
    bool LeftInUpdateMode = false;
    bool AtPlugIn = false;     // the fault hits the plug-in; no update is started
    bool AccessDenied = false; // the port reports the instrument held by another application
    bool Undescribed = false;  // the instrument cannot be described, so no link is opened
    std::chrono::milliseconds ReplyTimeout = RowTimeout;
    EImage Image = EImage::Small;
    // A fault of the USB pipes below the instrument, set on the bus before it is plugged in.
    std::optional<Emulator::Bus::CPipeFault> PipeFault{};
    // Replaces the 5000 ms that a write may take before it is reported failed.
    std::optional<std::chrono::milliseconds> WriteLimit{};
    // When set, the faulted run reaches its state this soon after the update (or plug-in) starts.
    std::optional<std::chrono::milliseconds> Within{};
};

void PrintTo(const CFaultRow& row, std::ostream* out);

class FaultMatrix : public testing::TestWithParam<CFaultRow>
{
};

// Test names: the row's name.
std::string RowName(const testing::TestParamInfo<CFaultRow>& info);

// Texts the rows use.
namespace Text
{
inline const std::string OldOs = "Your current OS is v0.98.";
inline const std::string NewOs = "Your current OS is v1.00.";
inline const std::string Timeout = "ERROR: Timeout: No reply from synth";
// The port no longer describes an instrument that has left when the engine hears of it.
inline const std::string LostContact = "ERROR: Lost contact with instrument";
inline const std::string PleaseConnect = "Please connect your Frelk Solen 3 to the USB port.";
inline const std::string RebootingToUpdate = "Rebooting to update mode...";
inline const std::string Freeing = "Freeing space for update...";
inline const std::string Sending = "Sending update...";
inline const std::string Restarting = "Restarting...";
inline const std::string WaitingForReboot = "Waiting for reboot to complete...";
inline const std::string Completed = "Update completed successfully.";
inline const std::string CrcError = "Message CRC error";
inline const std::string SizeError = "Buffer size error";
std::string CtrlError(int code, const std::string& text);
std::string ItError(int code, const std::string& text);
// What a failure text tells the user to do next, with the instrument still there or gone.
inline const std::string RetryPresent = "Unplug the Frelk Solen 3 and plug it in again to retry.";
inline const std::string RetryGone = "Plug the Frelk Solen 3 in again to retry.";
enum class EInstrument
{
    Present,
    Gone,
};
// A failure as the user reads it: its text, then what to do next.
std::string Failure(const std::string& text, EInstrument instrument = EInstrument::Present);
} // namespace Text

// Whole runs: from the Update button of an instrument running its OS, respectively already in
// update mode, to the confirmed restart.
Texts FullRun();
Texts RunInUpdateMode();
// The beginning of a run up to the erase, and up to the data transfer.
Texts UpToErase();
Texts UpToTransfer();
// Texts, or rows, one list after the other.
template <class T> std::vector<T> operator+(std::vector<T> head, const std::vector<T>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Wire ids of the requests the rows pick faults by.
namespace Wire
{
inline constexpr std::int32_t Ctrl = 7, It = 2, Ui = 6;
inline constexpr std::int32_t CtrlQryVersion = 0, CtrlQryProtocol = 2, CtrlReqReboot = 4,
                              CtrlQryVersionSpec = 6;
inline constexpr std::int32_t ItQryInfo = 0, ItXfrBegin = 2, ItXfrData = 4, ItXfrEnd = 6, ItErase = 8;
inline constexpr std::int32_t UiBegin = 0, UiEnd = 2, UiQryInfo = 4;
} // namespace Wire

} // namespace Frelk::Test
