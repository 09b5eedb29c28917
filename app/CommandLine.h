// The program's command line. Without arguments the program opens its window on real USB.
//
//   frelk-os-update [--emulate[=instant|realistic]] [--console [--yes]]
//                   [--emulate-fault=NAME]... [--verbose] | --list [--list-wait=MS] | --help | --version
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class EFrontEnd
{
    Window,
    Console,
    // Prints the connected instrument's versions and ends.
    List,
};

struct CProgramOptions
{
    EFrontEnd FrontEnd = EFrontEnd::Window;
    // The timing profile of the emulated instrument; nothing: real USB.
    std::optional<std::string> EmulationProfile;
    // Faults the emulated instrument commits, by name (EmulatedFaults.h).
    std::vector<std::string> EmulatedFaults;
    // The console starts the update without asking.
    bool AssumeYes = false;
    // The diagnostic log is copied to standard error.
    bool Verbose = false;
    // How long the listing waits for an instrument.
    std::chrono::milliseconds ListWait{3000};
};

enum class ECommand
{
    Run,
    Help,
    Version,
};

struct CCommandLine
{
    ECommand Command = ECommand::Run;
    CProgramOptions Options;
};

// The arguments after the program name. Nothing, with a one-line reason in error, when they are
// not a valid command line.
std::optional<CCommandLine> ParseCommandLine(std::span<const std::string> args, std::string& error);

std::string UsageText();
// The program's name, version and build, and the OS version of the carried container.
std::string VersionText(std::span<const std::uint8_t> carried);
