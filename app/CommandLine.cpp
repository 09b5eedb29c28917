/*
 * Turns the program's argument list into a CCommandLine and builds the help and version texts.
 * ParseCommandLine hands each argument to ReadArgument, which looks the name up in OptionTable,
 * takes a value after '=' or from the next argument, and calls that row's reader to fill the
 * CCommandLine. The names it meets are gathered in CParse. Once every argument has been read,
 * CheckCombination tests each Requirements row against the final options. The first refusal
 * anywhere leaves a one-line reason in error.
 */
#include "app/CommandLine.h"

#include "app/EmulatedFaults.h"
#include "app/Product.h"
#include "app/SignalWatcher.h"
#include "emulator/Timing.h"
#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/OsVersion.h"
#include "external/log/DiagnosticLog.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace
{

// Used when --emulate comes without '='.
constexpr const char* DefaultProfile = "realistic";

// The limits that the help text and the refusals name.
constexpr std::uint32_t LongestListWaitMs = 3'600'000;
// Both limits are inclusive upper bounds in ReadInstrumentWait and ReadListWait.
constexpr std::uint32_t LongestInstrumentWaitSeconds = 86'400;
// 0xFFFF is the instrument's "no version".
constexpr std::uint32_t LargestOsNumber = 0xFFFE;

// How an option takes its value. It decides whether ReadArgument consumes the following argument.
enum class EValue
{
    None,
    // Only after '=': the next argument stays an argument of its own.
    Optional,
    // After '=' or as the next argument.
    Required,
};

using ReadValue = bool (*)(std::optional<std::string_view> value, CCommandLine& line, std::string& error);

// One row of OptionTable. Read runs once for each occurrence and gets no value for None options,
// or for Optional ones given without '='.
struct COption
{
    std::string_view Name;
    EValue Value;
    ReadValue Read;
};

// Decimal digits only, within [low, high].
std::optional<std::uint32_t> ReadNumber(std::string_view text, std::uint32_t low, std::uint32_t high)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // from_chars also fails on a uint32 overflow, and stop != end refuses trailing text such as
    // "12s". For example, ReadNumber("4000000", 0, 3600000) is out of range and gives nothing.
    if (text.empty() || failure != std::errc() || stop != end || value < low || value > high)
    {
        return std::nullopt;
    }
    return value;
}

// "1.00", "v0.98", "2" (2.00), "1.5" (1.50), in hundredths.
std::optional<std::uint16_t> ReadOsVersion(std::string_view text)
{
    // The leading 'v' or 'V' is optional and dropped before the digits are read.
    if (text.starts_with('v') || text.starts_with('V'))
    {
        text.remove_prefix(1);
    }
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    // With no dot, the whole text is the units and ".00" is implied.
    const std::string_view hundredths = dot == std::string_view::npos ? "0" : text.substr(dot + 1);
    // LargestOsNumber / 100 is 655, the largest whole part that can fit.
    const auto units = ReadNumber(whole, 0, LargestOsNumber / 100);
    // More than two digits after the dot, as in "1.005", is refused, and so is an empty part, as
    // in "1.".
    const auto fraction = hundredths.size() <= 2 ? ReadNumber(hundredths, 0, 99) : std::nullopt;
    if (!units || !fraction)
    {
        return std::nullopt;
    }
    // A single digit counts as tenths: "1.5" gives 1*100 + 5*10 = 150, and "0.98" gives 98.
    const std::uint32_t value = *units * 100 + *fraction * (hundredths.size() == 1 ? 10 : 1);
    // "655.35" gives 65535, which is above 0xFFFE and is refused, so any accepted value fits in
    // uint16.
    return value <= LargestOsNumber ? std::optional<std::uint16_t>(value) : std::nullopt;
}

bool ReadEmulation(std::optional<std::string_view> value, CCommandLine& line, std::string& error)
{
    const std::string profile(value.value_or(DefaultProfile));
    if (!Frelk::Emulator::CTimingProfile::FromName(profile))
    {
        error = "unknown emulation profile '" + profile + "' (instant or realistic)";
        return false;
    }
    // The presence of this string is what IsEmulated tests.
    line.Options.EmulationProfile = profile;
    return true;
}

bool ReadFault(std::optional<std::string_view> value, CCommandLine& line, std::string& error)
{
    // The value is always present here, because the row is Required and ReadArgument then always
    // supplies one.
    const std::string name(*value);
    if (FindEmulatedFault(name) == nullptr)
    {
        error = "unknown emulated fault '" + name + "'";
        return false;
    }
    // Repeated faults are appended in order, and duplicates are kept.
    line.Options.EmulatedFaults.push_back(name);
    return true;
}

bool ReadEmulatedOs(std::optional<std::string_view> value, CCommandLine& line, std::string& error)
{
    // "0.98/500" splits into version 98 and build 500, while "1.00" gives no build.
    const std::size_t slash = value->find('/');
    const auto version = ReadOsVersion(value->substr(0, slash));
    const auto build = slash == std::string_view::npos
                           ? std::nullopt
                           : ReadNumber(value->substr(slash + 1), 0, LargestOsNumber);
    // A slash followed by an empty or bad build, as in "1.00/", is refused.
    if (!version || (slash != std::string_view::npos && !build))
    {
        error = "--emulate-os needs VERSION[/BUILD] such as 1.00 or 0.98/500 (up to 655.34/65534), not '" +
                std::string(*value) + "'";
        return false;
    }
    // A later --emulate-os replaces an earlier one.
    line.Options.EmulatedOs = CEmulatedOs{*version, build};
    return true;
}

bool ReadListWait(std::optional<std::string_view> value, CCommandLine& line, std::string& error)
{
    const auto milliseconds = ReadNumber(*value, 0, LongestListWaitMs);
    if (!milliseconds)
    {
        error = "--list-wait needs a number of milliseconds from 0 to " + std::to_string(LongestListWaitMs) +
                ", not '" + std::string(*value) + "'";
        return false;
    }
    // Zero is accepted here, unlike --wait, whose lowest value is 1 second.
    line.Options.ListWait = std::chrono::milliseconds(*milliseconds);
    return true;
}

bool ReadInstrumentWait(std::optional<std::string_view> value, CCommandLine& line, std::string& error)
{
    const auto seconds = ReadNumber(*value, 1, LongestInstrumentWaitSeconds);
    if (!seconds)
    {
        error = "--wait needs a number of seconds from 1 to " + std::to_string(LongestInstrumentWaitSeconds) +
                ", not '" + std::string(*value) + "'";
        return false;
    }
    line.Options.InstrumentWait = std::chrono::seconds(*seconds);
    return true;
}

// The value is ignored, and a later command option overrides an earlier one, so "--help --version"
// gives Version.
template <ECommand command> bool SetCommand(std::optional<std::string_view>, CCommandLine& line, std::string&)
{
    line.Command = command;
    return true;
}

template <EFrontEnd frontEnd>
bool SetFrontEnd(std::optional<std::string_view>, CCommandLine& line, std::string&)
{
    line.Options.FrontEnd = frontEnd;
    return true;
}

// One instantiation per flag through a pointer to member. Flags are only ever set to true, so
// repeating one changes nothing.
template <bool CProgramOptions::*flag>
bool SetFlag(std::optional<std::string_view>, CCommandLine& line, std::string&)
{
    line.Options.*flag = true;
    return true;
}

// "/?" is how Windows users ask any program for help.
constexpr COption OptionTable[] = {
    {"--help", EValue::None, SetCommand<ECommand::Help>},
    {"-h", EValue::None, SetCommand<ECommand::Help>},
    {"/?", EValue::None, SetCommand<ECommand::Help>},
    {"--version", EValue::None, SetCommand<ECommand::Version>},
    {"--console", EValue::None, SetFrontEnd<EFrontEnd::Console>},
    {"--list", EValue::None, SetFrontEnd<EFrontEnd::List>},
    {"--yes", EValue::None, SetFlag<&CProgramOptions::AssumeYes>},
    {"--force", EValue::None, SetFlag<&CProgramOptions::Force>},
    {"--verbose", EValue::None, SetFlag<&CProgramOptions::Verbose>},
    {"--wait", EValue::Required, ReadInstrumentWait},
    {"--list-wait", EValue::Required, ReadListWait},
    {"--emulate", EValue::Optional, ReadEmulation},
    {"--emulate-os", EValue::Required, ReadEmulatedOs},
    {"--emulate-fault", EValue::Required, ReadFault},
};

// Names must match whole, so "--emulate-os" never matches the "--emulate" row.
const COption* FindOption(std::string_view name)
{
    const auto found = std::find_if(std::begin(OptionTable), std::end(OptionTable),
                                    [name](const COption& option) { return option.Name == name; });
    return found != std::end(OptionTable) ? found : nullptr;
}

// What the command line gave, as the parse goes: the options by their names, for the checks of
// what they need beside them.
struct CParse
{
    CCommandLine Line;
    // Given holds table names, so "-h" and "--help" are recorded as distinct names, in the order
    // given and with duplicates.
    std::vector<std::string_view> Given;
};

// Reads args[index], and the next argument too when it is the option's value.
bool ReadArgument(std::span<const std::string> args, std::size_t& index, CParse& parse, std::string& error)
{
    const std::string_view arg = args[index];
    // Only "--" arguments are split at '=', so "-h=1" is looked up whole and is refused as an
    // unknown option.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const COption* option = FindOption(name);
    // A None option with '=', such as "--yes=1", is refused with the same "unknown option"
    // wording.
    if (option == nullptr || (option->Value == EValue::None && equals != std::string_view::npos))
    {
        // Text without a leading dash, including "/x", is reported as an unexpected argument.
        error =
            (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + std::string(arg) + "'";
        return false;
    }
    std::optional<std::string_view> value;
    // "--wait=" passes an empty value, which every reader that gets it refuses.
    if (equals != std::string_view::npos)
    {
        value = arg.substr(equals + 1);
    }
    else if (option->Value == EValue::Required)
    {
        if (index + 1 == args.size())
        {
            error = std::string(name) + " needs a value: " + std::string(name) + "=VALUE or " +
                    std::string(name) + " VALUE";
            return false;
        }
        // The next argument is taken as it stands, even when it starts with "--": "--wait --yes"
        // hands "--yes" to ReadInstrumentWait, which refuses it. Moving index here makes the
        // caller's loop skip the consumed value.
        value = args[++index];
    }
    // The name is recorded before Read runs, but a failed Read ends the whole parse anyway.
    parse.Given.push_back(option->Name);
    return option->Read(value, parse.Line, error);
}

// A rule that an option given on the line needs Met to hold on the final options.
struct CRequirement
{
    std::string_view Option;
    std::string_view Needs;
    bool (*Met)(const CProgramOptions& options);
};

bool IsConsole(const CProgramOptions& options)
{
    return options.FrontEnd == EFrontEnd::Console;
}

bool IsList(const CProgramOptions& options)
{
    return options.FrontEnd == EFrontEnd::List;
}

bool IsEmulated(const CProgramOptions& options)
{
    return options.EmulationProfile.has_value();
}

constexpr CRequirement Requirements[] = {
    {"--yes", "--console", IsConsole},
    {"--force", "--console", IsConsole},
    {"--wait", "--console", IsConsole},
    {"--list-wait", "--list", IsList},
    {"--emulate-fault", "--emulate", IsEmulated},
    {"--emulate-os", "--emulate", IsEmulated},
};

// The check runs after every argument, so order does not matter: "--yes --console" passes.
// "--console --list --yes" fails, because the last front-end option given, --list, wins. The first
// failing row in table order names the error.
bool CheckCombination(const CParse& parse, std::string& error)
{
    for (const CRequirement& requirement : Requirements)
    {
        const bool given =
            std::find(parse.Given.begin(), parse.Given.end(), requirement.Option) != parse.Given.end();
        if (given && !requirement.Met(parse.Line.Options))
        {
            error = std::string(requirement.Option) + " needs " + std::string(requirement.Needs);
            return false;
        }
    }
    return true;
}

// Each line of text, two columns in.
std::string Indented(std::string_view text)
{
    std::string lines;
    while (!text.empty())
    {
        // When there is no newline, npos is clamped to the size and the rest is one line.
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines += "  " + std::string(text.substr(0, end)) + "\n";
        // The min keeps the last line from removing past the end: "a\nb" gives "  a\n  b\n", and
        // an empty text gives an empty string.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string FaultLines()
{
    std::string lines;
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        lines += "  " + std::string(fault.Name) + ": " + fault.Description + "\n";
    }
    return lines;
}

} // namespace

// index is passed by reference so that ReadArgument can consume an option's value. The loop's
// ++index then steps past it.
std::optional<CCommandLine> ParseCommandLine(std::span<const std::string> args, std::string& error)
{
    CParse parse;
    for (std::size_t index = 0; index < args.size(); ++index)
    {
        if (!ReadArgument(args, index, parse, error))
        {
            return std::nullopt;
        }
    }
    // Help and Version skip the combination check, so "--help --yes" parses. An unknown argument
    // still fails, even after --help.
    if (parse.Line.Command == ECommand::Run && !CheckCombination(parse, error))
    {
        return std::nullopt;
    }
    return parse.Line;
}

// Every line fits 80 columns; the everyday options come first, what works without an instrument
// after them.
std::string UsageText()
{
    // The fault list, the termination help and the indented log location are spliced between fixed
    // lines.
    return "Usage: " + std::string(ProgramName) +
           " [OPTION]...\n"
           "Replaces the OS of the " +
           ProductName +
           " with the one this program carries.\n"
           "Without options it opens its window and works with real instruments over USB.\n"
           "\n"
           "Options:\n"
           "  --console            a text front-end in the terminal instead of the window\n"
           "  --yes                with --console: start the update without asking\n"
           "  --force              with --console: update also an instrument that already\n"
           "                       runs this OS or a newer one\n"
           "  --wait=SECONDS       with --console: how long to wait for an instrument\n"
           "                       (default 120, at most 86400)\n"
           "  --list               print each connected instrument with its OS, boot and\n"
           "                       update versions and exit\n"
           "  --list-wait=MS       with --list: how long to wait for an instrument, in\n"
           "                       milliseconds (default 3000, at most 3600000)\n"
           "  --verbose            copy the diagnostic log to standard error\n"
           "  -h, --help           show this help and exit\n"
           "  --version            show the version and exit\n"
           "An option's value follows '=' or comes as the next argument.\n"
           "\n"
           "Without an instrument (to try the program, and for tests):\n"
           "  --emulate[=PROFILE]  an emulated instrument instead of real USB; PROFILE is\n"
           "                       instant or realistic (default realistic)\n"
           "  --emulate-os=VERSION[/BUILD]\n"
           "                       the OS the emulated instrument runs, e.g. 1.00 (the\n"
           "                       carried one) or 0.98/500 (the default)\n"
           "  --emulate-fault=NAME the emulated instrument commits the fault NAME (may be\n"
           "                       given more than once):\n" +
           FaultLines() +
           "\n"
           "Exit status:\n"
           "  0    the update completed (--console); an instrument was listed (--list)\n"
           "  1    no update: an error, or the answer No; --list: no instrument found\n"
           "  2    bad usage\n"
           "  3    --list: none listed, as one that is connected may not be opened\n"
           "  4    --console --yes: the instrument already runs this OS or a newer one, so\n"
           "       nothing was changed (--force updates it all the same)\n"
           "  130  interrupted (Ctrl-C)\n" +
           std::string(TerminationHelpText()) +
           "\n"
           "The diagnostic log of each run (the last five runs are kept):\n" +
           Indented(Frelk::Log::DefaultLogLocation());
}

std::string VersionText(std::span<const std::uint8_t> carried)
{
    const CCabFile cab(carried.data(), carried.size());
    // Only entry 0 of the container is examined. When the container is invalid, the empty span
    // leads to "Carries no valid OS image".
    const auto image = cab.IsValid() ? cab.GetEntryBytes(0) : std::span<const std::uint8_t>();
    const CBinFile bin(image.data(), image.size());
    // The OS is reported only when the image is non-empty and Verify succeeds.
    const std::string carriedText = !image.empty() && bin.Verify()
                                        ? "Carries OS " + FormatOsVersion(bin.GetVersion(), 0) + ", build " +
                                              std::to_string(bin.GetBuild()) + " for the " + ProductName
                                        : std::string("Carries no valid OS image");
    return std::string(ProgramName) + " (" + ApplicationTitle().utf8_string() + ") " + ProgramVersion +
           ", build b" + std::to_string(BuildNumber) + "\n" + carriedText + "\n";
}
