// The program's command line. Without arguments the program opens its window on real USB.
//
//   frelk-os-update [--console [--yes] [--force] [--wait=SECONDS]] [--verbose]
//                   [--emulate[=PROFILE] [--emulate-os=VERSION[/BUILD]] [--emulate-fault=NAME]...]
//   frelk-os-update --list [--list-wait=MS] [--verbose] [--emulate...]
//   frelk-os-update --help | --version
//
// An option's value follows '=' or comes as the next argument; --emulate's optional profile only
// after '='.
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

// The OS that the emulated instrument runs at start: a version in hundredths and its build;
// no build: the carried image's build when the version is the carried one.
struct CEmulatedOs
{
    std::uint16_t Version = 0;
    std::optional<std::uint16_t> Build;
    bool operator==(const CEmulatedOs&) const = default;
};

struct CProgramOptions
{
    EFrontEnd FrontEnd = EFrontEnd::Window;
    // The timing profile of the emulated instrument; nothing: real USB.
    std::optional<std::string> EmulationProfile;
    // Faults the emulated instrument commits, by name (EmulatedFaults.h).
    std::vector<std::string> EmulatedFaults;
    // Nothing: the emulated instrument's own default OS.
    std::optional<CEmulatedOs> EmulatedOs;
    // The console starts the update without asking.
    bool AssumeYes = false;
    // The console updates also an instrument that already runs the carried OS or a newer one.
    bool Force = false;
    // The diagnostic log is copied to standard error.
    bool Verbose = false;
    // How long the listing waits for an instrument.
    std::chrono::milliseconds ListWait{3000};
    // How long the console waits for an instrument before it gives up.
    std::chrono::seconds InstrumentWait{120};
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
