/*
 * Turns mkcab's arguments, starting at the mode word, into a CCommand. ParseCommandLine checks the
 * mode first. --info and --carried take exactly one path. --output hands everything after its path
 * to ParseImages, which walks option/value pairs: each --image starts a new entry and each
 * --section appends to the latest one. Values are split at commas and numbers are range-checked.
 * Any failure returns nullopt with a one-line reason.
 */
#include "tools/mkcab/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace
{

// Keeps empty fields, also a trailing one: "a,b," has three fields.
std::vector<std::string> SplitFields(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start))
    {
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    // The text after the last comma is always pushed, so an empty string gives one empty field.
    fields.push_back(text.substr(start));
    return fields;
}

// Decimal, or hexadecimal with 0x; the whole text must be the number and fit the limit.
bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value)
{
    // strtoull would accept a sign, so a leading sign is rejected here before parsing.
    if (text.empty() || text[0] == '-' || text[0] == '+')
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 makes strtoull read a 0x prefix as hexadecimal, so "0x10" gives 16.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // errno catches values beyond unsigned long long, and the end check rejects trailing text such
    // as "12k".
    if (errno != 0 || *end != '\0' || parsed > limit)
    {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseImage(const std::string& text, CImageArgument& image)
{
    const auto fields = SplitFields(text);
    std::uint64_t version = 0;
    std::uint64_t build = 0;
    // Both fields must fit 16 bits: "65535" is accepted, "65536" is not.
    constexpr auto limit = std::numeric_limits<std::uint16_t>::max();
    if (fields.size() != 2 || !ParseNumber(fields[0], limit, version) ||
        !ParseNumber(fields[1], limit, build))
    {
        return false;
    }
    image.Version = static_cast<std::uint16_t>(version);
    image.Build = static_cast<std::uint16_t>(build);
    return true;
}

bool ParseSection(const std::string& text, CSectionArgument& section)
{
    const auto fields = SplitFields(text);
    std::uint64_t address = 0;
    // Needs three or four fields with a non-empty contents path, and a non-empty compressed path
    // when there are four: "CODE,0xC0000000,code.bin," has an empty fourth field and fails.
    const bool pathsGiven =
        fields.size() >= 3 && !fields[2].empty() && (fields.size() == 3 || !fields[3].empty());
    // The name must be exactly four bytes; the load address must fit 32 bits.
    if (fields.size() > 4 || !pathsGiven || fields[0].size() != 4 ||
        !ParseNumber(fields[1], std::numeric_limits<std::uint32_t>::max(), address))
    {
        return false;
    }
    section.Name = fields[0];
    section.LoadAddress = static_cast<std::uint32_t>(address);
    section.ContentsPath = fields[2];
    section.CompressedPath = fields.size() == 4 ? fields[3] : std::string();
    return true;
}

bool IsKnownOption(const std::string& arg)
{
    return arg == "--image" || arg == "--section";
}

std::string UnknownArgumentText(const std::string& arg)
{
    return (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + arg + "'";
}

// The arguments after --output: images, each followed by its sections.
bool ParseImages(std::span<const std::string> args, std::vector<CImageArgument>& images, std::string& error)
{
    // Steps by two because every option consumes the argument after it as its value.
    for (std::size_t i = 0; i < args.size(); i += 2)
    {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--image" && hasValue && ParseImage(args[i + 1], images.emplace_back()))
        {
            continue;
        }
        // A --section before any --image fails here because there is no entry to add it to.
        if (args[i] == "--section" && hasValue && !images.empty() &&
            ParseSection(args[i + 1], images.back().Sections.emplace_back()))
        {
            continue;
        }
        // A known option with a bad or missing value is quoted with that value, e.g. cannot read
        // "--image 1,2,3".
        error = IsKnownOption(args[i])
                    ? "cannot read \"" + args[i] + (hasValue ? " " + args[i + 1] : std::string()) + "\""
                    : UnknownArgumentText(args[i]);
        return false;
    }
    // Reached by "--output OUT" with nothing after the path.
    if (images.empty())
    {
        error = "no --image given";
        return false;
    }
    return true;
}

} // namespace

std::optional<CCommand> ParseCommandLine(std::span<const std::string> args, std::string& error)
{
    CCommand command;
    // Help only when it is the sole argument; the default Mode is already Help.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        return command;
    }
    const bool knownMode =
        !args.empty() && (args[0] == "--info" || args[0] == "--carried" || args[0] == "--output");
    if (!args.empty() && !knownMode)
    {
        error = UnknownArgumentText(args[0]);
        return std::nullopt;
    }
    // Also catches an empty argument list, since the mode check above skips it.
    if (args.size() < 2)
    {
        error = "missing arguments";
        return std::nullopt;
    }
    command.Path = args[1];
    if (args[0] == "--info" && args.size() == 2)
    {
        command.Mode = EMode::Info;
        return command;
    }
    if (args[0] == "--carried" && args.size() == 2)
    {
        command.Mode = EMode::Carried;
        return command;
    }
    if (args[0] == "--output" && ParseImages(args.subspan(2), command.Images, error))
    {
        command.Mode = EMode::Build;
        return command;
    }
    // Error is empty here only when --info or --carried had more than one argument, so args[2]
    // exists and names the first extra one.
    if (error.empty())
    {
        error = UnknownArgumentText(args[2]);
    }
    return std::nullopt;
}

const char* UsageText()
{
    return "usage: mkcab --info FILE\n"
           "       mkcab --carried OUTPUT\n"
           "       mkcab --output OUTPUT (--image VERSION,BUILD\n"
           "                              (--section NAME,LOAD_ADDRESS,CONTENTS[,COMPRESSED])...)...\n"
           "\n"
           "--info     print the entry table, image headers and section records, and validate\n"
           "--carried  write the container that the program carries (fixed seed, always the same bytes)\n"
           "--output   build a container; each --image starts the next entry, each --section adds a\n"
           "           section to it read from CONTENTS (and stored as COMPRESSED when given)\n"
           "Numbers are decimal or 0x-hexadecimal. Exit status: 0 success, 1 failure or invalid\n"
           "container, 2 usage error.\n";
}
