// Helpers of the console front-end's tests: answers given by the test instead of a user, and the
// lines the front-end wrote.
#pragma once

#include "app/ConsoleInput.h"

#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

namespace ProgramTest
{

using Lines = std::vector<std::string>;

// What the console writes for the emulated instrument (OS v0.98, carried OS v1.00).
inline const std::string ConnectPrompt = "Please connect your Frelk Solen 3 to the USB port.";
inline const std::string CurrentOs = "Your current OS is v0.98.";
inline const std::string UpdateQuestion =
    "Update the Frelk Solen 3 to v1.00? Do not unplug it until the update is complete. [y/N] ";
// After the progress texts of erasing and of sending.
inline const std::string UnplugWarning = "Do not unplug the Frelk Solen 3 until the update is complete.";
inline const Lines UpdateSteps = {"Rebooting to update mode...",
                                  "Freeing space for update...",
                                  UnplugWarning,
                                  "Sending update...",
                                  UnplugWarning,
                                  "Restarting...",
                                  "Waiting for reboot to complete...",
                                  "Update completed successfully."};

// The parts one after the other.
Lines Concat(std::initializer_list<Lines> parts);

// Lines the test hands out; WaitLine never blocks: with no line left it is the end of the input.
class CScriptedInput final : public IConsoleInput
{
public:
    std::optional<std::string> TakeLine() override;
    bool HasEnded() const override { return Ended && Lines.empty(); }
    std::optional<std::string> WaitLine() override { return TakeLine(); }
    bool IsTerminal() const override { return false; }

    std::deque<std::string> Lines;
    bool Ended = false;
};

std::vector<std::string> SplitLines(const std::string& text);
// The lines without the gauge's percentage lines.
std::vector<std::string> TextLines(const std::string& text);
// The gauge's values, in order.
std::vector<int> GaugeValues(const std::string& text);
// How often part occurs in text, without overlaps.
std::size_t Count(const std::string& text, const std::string& part);
// An emulated fault's name as a test's name ("usb-write-error" as "usbwriteerror").
std::string FaultTestName(std::string fault);

} // namespace ProgramTest
