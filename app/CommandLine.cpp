#include "app/CommandLine.h"

#include "app/EmulatedFaults.h"
#include "app/Product.h"
#include "app/SignalWatcher.h"
#include "emulator/Timing.h"
#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/OsVersion.h"
#include "external/log/DiagnosticLog.h"

#include <string_view>

namespace
{

constexpr std::string_view EmulateOption = "--emulate";
constexpr std::string_view FaultOption = "--emulate-fault=";
constexpr std::string_view ListWaitOption = "--list-wait=";
constexpr const char* DefaultProfile = "realistic";

bool ReadEmulation(std::string_view arg, CProgramOptions& options, std::string& error)
{
    if (arg == EmulateOption)
    {
        options.EmulationProfile = DefaultProfile;
        return true;
    }
    const std::string profile(arg.substr(EmulateOption.size() + 1));
    if (!Frelk::Emulator::CTimingProfile::FromName(profile))
    {
        error = "unknown emulation profile '" + profile + "' (instant or realistic)";
        return false;
    }
    options.EmulationProfile = profile;
    return true;
}

bool ReadFault(std::string_view arg, CProgramOptions& options, std::string& error)
{
    const std::string name(arg.substr(FaultOption.size()));
    if (FindEmulatedFault(name) == nullptr)
    {
        error = "unknown emulated fault '" + name + "'";
        return false;
    }
    options.EmulatedFaults.push_back(name);
    return true;
}

bool ReadListWait(std::string_view arg, CProgramOptions& options, std::string& error)
{
    const std::string text(arg.substr(ListWaitOption.size()));
    const bool digitsOnly =
        !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly)
    {
        error = "--list-wait needs a number of milliseconds, not '" + text + "'";
        return false;
    }
    options.ListWait = std::chrono::milliseconds(std::stol(text));
    return true;
}

bool ReadArgument(std::string_view arg, CCommandLine& line, std::string& error)
{
    if (arg == "--help" || arg == "-h")
    {
        line.Command = ECommand::Help;
    }
    else if (arg == "--version")
    {
        line.Command = ECommand::Version;
    }
    else if (arg == "--console")
    {
        line.Options.FrontEnd = EFrontEnd::Console;
    }
    else if (arg == "--list")
    {
        line.Options.FrontEnd = EFrontEnd::List;
    }
    else if (arg.starts_with(ListWaitOption))
    {
        return ReadListWait(arg, line.Options, error);
    }
    else if (arg == "--yes")
    {
        line.Options.AssumeYes = true;
    }
    else if (arg == "--verbose")
    {
        line.Options.Verbose = true;
    }
    else if (arg == EmulateOption || arg.starts_with(std::string(EmulateOption) + "="))
    {
        return ReadEmulation(arg, line.Options, error);
    }
    else if (arg.starts_with(FaultOption))
    {
        return ReadFault(arg, line.Options, error);
    }
    else
    {
        error =
            (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + std::string(arg) + "'";
        return false;
    }
    return true;
}

bool CheckCombination(const CProgramOptions& options, std::string& error)
{
    if (options.AssumeYes && options.FrontEnd != EFrontEnd::Console)
    {
        error = "--yes needs --console";
        return false;
    }
    if (!options.EmulatedFaults.empty() && !options.EmulationProfile)
    {
        error = "--emulate-fault needs --emulate";
        return false;
    }
    return true;
}

} // namespace

std::optional<CCommandLine> ParseCommandLine(std::span<const std::string> args, std::string& error)
{
    CCommandLine line;
    for (const std::string& arg : args)
    {
        if (!ReadArgument(arg, line, error))
        {
            return std::nullopt;
        }
    }
    if (line.Command == ECommand::Run && !CheckCombination(line.Options, error))
    {
        return std::nullopt;
    }
    return line;
}

std::string UsageText()
{
    std::string text =
        "Usage: " + std::string(ProgramName) +
        " [OPTION]...\n"
        "Replaces the OS of the " +
        ProductName +
        " with the one this program carries, over USB.\n"
        "Without options it opens its window and works with real instruments.\n"
        "\n"
        "  --emulate[=PROFILE]  work with an emulated instrument instead of real USB; PROFILE is\n"
        "                       instant or realistic (default realistic)\n"
        "  --console            a text front-end on the terminal instead of the window\n"
        "  --yes                with --console: start the update without asking\n"
        "  --verbose            copy the diagnostic log to standard error\n"
        "  --list               print each connected instrument with its OS, boot and update\n"
        "                       versions and exit\n"
        "  --list-wait=MS       with --list: wait this many milliseconds for an instrument\n"
        "                       (default 3000)\n"
        "  --help               show this help and exit\n"
        "  --version            show the version and exit\n"
        "\n"
        "Test aid, with --emulate (may be given more than once):\n"
        "  --emulate-fault=NAME  the emulated instrument commits the fault NAME:\n";
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        text += "      " + std::string(fault.Name) + ": " + fault.Description + "\n";
    }
    text += "\n"
            "Exit status with --console: 0 the update completed, 1 no update (an error, or declined),\n"
            "2 bad usage, 130 interrupted.\n"
            "Exit status with --list: 0 an instrument was found, 1 none was found, 3 none was listed\n"
            "because one may not be opened (standard error says why).\n"
            "\n"
            "Diagnostics of each run go to " +
            std::string(Frelk::Log::DefaultLogLocation()) +
            "; the last five runs are kept.\n"
            "\n" +
            std::string(TerminationHelpText());
    return text;
}

std::string VersionText(std::span<const std::uint8_t> carried)
{
    const CCabFile cab(carried.data(), carried.size());
    const auto image = cab.IsValid() ? cab.GetEntryBytes(0) : std::span<const std::uint8_t>();
    const CBinFile bin(image.data(), image.size());
    const std::string carriedText = !image.empty() && bin.Verify()
                                        ? "Carries OS " + FormatOsVersion(bin.GetVersion(), 0) + ", build " +
                                              std::to_string(bin.GetBuild()) + " for the " + ProductName
                                        : std::string("Carries no valid OS image");
    return std::string(ProgramName) + " (" + ApplicationTitle().utf8_string() + ") " + ProgramVersion +
           ", build b" + std::to_string(BuildNumber) + "\n" + carriedText + "\n";
}
