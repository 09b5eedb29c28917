// mkcab's command line.
//
//   mkcab --info FILE
//   mkcab --carried OUTPUT
//   mkcab --output OUTPUT (--image VERSION,BUILD (--section NAME,LOAD_ADDRESS,CONTENTS[,COMPRESSED])...)...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// One --section: what the section is called, where it loads and the files that hold it.
struct CSectionArgument
{
    std::string Name;
    std::uint32_t LoadAddress = 0;
    std::string ContentsPath;
    std::string CompressedPath; // empty: stored uncompressed
};

// One --image with the --section arguments that follow it.
struct CImageArgument
{
    std::uint16_t Version = 0;
    std::uint16_t Build = 0;
    std::vector<CSectionArgument> Sections;
};

enum class EMode
{
    Info,
    Carried,
    Build,
    Help,
};

struct CCommand
{
    EMode Mode = EMode::Help;
    std::string Path; // the file to inspect or to write
    std::vector<CImageArgument> Images;
};

// Returns the command, or nothing with a one-line reason in error.
std::optional<CCommand> ParseCommandLine(std::span<const std::string> args, std::string& error);
const char* UsageText();
