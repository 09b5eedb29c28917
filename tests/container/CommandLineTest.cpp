/*
 * Tests ParseCommandLine on argument lists made by splitting a line at whitespace. A build command
 * gives --output with a path, then --image VERSION,BUILD groups, each followed by its --section
 * NAME,ADDRESS,CONTENTS[,COMPRESSED] entries. --info, --carried and --help select the other modes.
 * Every malformed list must be refused with a nonempty error text.
 */
#include "tools/mkcab/CommandLine.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{

// Splits at whitespace only, so no argument can contain a space, and an empty line gives no
// arguments.
std::optional<CCommand> Parse(const std::string& line, std::string& error)
{
    std::istringstream words(line);
    std::vector<std::string> args;
    for (std::string word; words >> word;)
    {
        args.push_back(word);
    }
    return ParseCommandLine(args, error);
}

TEST(CommandLineTest, ReadsImagesAndSections)
{
    std::string error;
    // Numbers may be decimal or hex with 0x: 0x216 gives build 534, and 3221225472 equals
    // 0xC0000000. Each --section belongs to the last --image before it, and a fourth field names
    // the compressed file.
    const auto command =
        Parse("--output out.cab --image 101,0x216 --section SRAM,0x80000000,s.bin "
              "--section CODE,3221225472,c.bin,c.z --image 0,65535 --section ARM0,0xFFFFFFFF,a",
              error);
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->Mode, EMode::Build);
    EXPECT_EQ(command->Path, "out.cab");
    ASSERT_EQ(command->Images.size(), 2u);
    EXPECT_EQ(command->Images[0].Version, 101);
    EXPECT_EQ(command->Images[0].Build, 534);
    ASSERT_EQ(command->Images[0].Sections.size(), 2u);
    EXPECT_EQ(command->Images[0].Sections[0].Name, "SRAM");
    EXPECT_EQ(command->Images[0].Sections[0].LoadAddress, 0x80000000u);
    EXPECT_EQ(command->Images[0].Sections[0].ContentsPath, "s.bin");
    EXPECT_EQ(command->Images[0].Sections[0].CompressedPath, "");
    EXPECT_EQ(command->Images[0].Sections[1].LoadAddress, 0xC0000000u);
    EXPECT_EQ(command->Images[0].Sections[1].CompressedPath, "c.z");
    EXPECT_EQ(command->Images[1].Build, 65535);
    EXPECT_EQ(command->Images[1].Sections[0].LoadAddress, 0xFFFFFFFFu);
}

TEST(CommandLineTest, ReadsTheOtherModes)
{
    std::string error;
    // --carried takes its path in the same way as --info.
    EXPECT_EQ(Parse("--info a.cab", error)->Mode, EMode::Info);
    EXPECT_EQ(Parse("--carried b.cab", error)->Path, "b.cab");
    EXPECT_EQ(Parse("--help", error)->Mode, EMode::Help);
}

TEST(CommandLineTest, RefusesMalformedArguments)
{
    // Each line breaks one rule: a missing or extra argument, no image, a section before any
    // image, a wrong field count, a value past 16 or 32 bits, a negative number, a name of other
    // than four characters, an empty field, or an unknown option.
    const char* lines[] = {
        "",
        "--info",
        "--info a b",
        "--carried",
        "--output o",
        "--output o --section CODE,0,f",
        "--output o --image 1",
        "--output o --image 1,2,3",
        "--output o --image 65536,1",
        "--output o --image -1,1",
        "--output o --image 1,x",
        "--output o --image 1,1 --section COD,0,f",
        "--output o --image 1,1 --section CODES,0,f",
        "--output o --image 1,1 --section CODE,0x100000000,f",
        "--output o --image 1,1 --section CODE,-1,f",
        "--output o --image 1,1 --section CODE,0,",
        "--output o --image 1,1 --section CODE,0,f,",
        "--output o --image 1,1 --section CODE,0,f,g,h",
        "--output o --image 1,1 --section",
        "--output o --image 1,1 extra",
        "--bogus x",
    };
    for (const char* line : lines)
    {
        std::string error;
        EXPECT_FALSE(Parse(line, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

} // namespace
