// mkcab: builds firmware containers and inspects them. See CommandLine.h for the usage.
#include "tools/mkcab/CarriedLayout.h"
#include "tools/mkcab/CommandLine.h"
#include "tools/mkcab/ContainerBuilder.h"
#include "tools/mkcab/ContainerReport.h"
#include "tools/mkcab/FileIo.h"

#include <iostream>

namespace
{

// Exit codes: 1 when reading, building, writing or validation fails; 2 when the command line
// cannot be parsed or the mode is not one that Run handles.
constexpr int Success = 0;
constexpr int Failure = 1;
constexpr int UsageError = 2;

// Every failure message goes to standard error, prefixed with the tool's name.
int Fail(const std::string& text)
{
    std::cerr << "mkcab: " << text << '\n';
    return Failure;
}

int Inspect(const std::string& path)
{
    std::vector<std::uint8_t> container;
    std::string error;
    if (!ReadWholeFile(path, container, error))
    {
        return Fail(error);
    }
    // A container that fails validation still has its full report printed to standard output; only
    // the exit code shows the failure.
    return WriteContainerReport(container, std::cout) ? Success : Failure;
}

int Write(const CBuildResult& result, const std::string& path)
{
    if (result.Error != EBuildError::None)
    {
        return Fail(BuildErrorText(result.Error));
    }
    std::string error;
    return WriteWholeFile(path, result.Bytes, error) ? Success : Fail(error);
}

// Reads the compressed file only when a path was given, and prefixes an error from either read
// with the section name. An empty compressed file is refused, because an empty Compressed means
// Contents are stored. The result is whether error is still empty, so error must be empty on
// entry.
bool LoadSection(const CSectionArgument& argument, CSectionInput& section, std::string& error)
{
    section.Name = argument.Name;
    section.LoadAddress = argument.LoadAddress;
    const bool loaded = ReadWholeFile(argument.ContentsPath, section.Contents, error) &&
                        (argument.CompressedPath.empty() ||
                         ReadWholeFile(argument.CompressedPath, section.Compressed, error));
    if (!loaded)
    {
        error = "section " + argument.Name + ": " + error;
    }
    else if (!argument.CompressedPath.empty() && section.Compressed.empty())
    {
        error = "the compressed form of section " + argument.Name + " is empty";
    }
    return error.empty();
}

bool LoadImages(const std::vector<CImageArgument>& arguments, std::vector<CImageInput>& images,
                std::string& error)
{
    for (const CImageArgument& argument : arguments)
    {
        // Each image and section is appended before it is loaded, so a failure leaves a partial
        // last entry, which Build discards along with the rest. Reserved keeps its
        // value-initialised bytes.
        CImageInput& image = images.emplace_back();
        image.Version = argument.Version;
        image.Build = argument.Build;
        for (const CSectionArgument& section : argument.Sections)
        {
            if (!LoadSection(section, image.Sections.emplace_back(), error))
            {
                return false;
            }
        }
    }
    return true;
}

int Build(const CCommand& command)
{
    std::vector<CImageInput> images;
    std::string error;
    if (!LoadImages(command.Images, images, error))
    {
        return Fail(error);
    }
    return Write(BuildContainer(images), command.Path);
}

int Run(const CCommand& command)
{
    switch (command.Mode)
    {
    case EMode::Info:
        return Inspect(command.Path);
    case EMode::Carried:
        return Write(BuildCarriedContainer(), command.Path);
    case EMode::Build:
        return Build(command);
    case EMode::Help:
        std::cout << UsageText();
        return Success;
    }
    // Reached only for a mode value outside the four cases.
    return UsageError;
}

} // namespace

int main(int argc, char** argv)
{
    // Skips argv[0], the program name.
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto command = ParseCommandLine(args, error);
    if (!command)
    {
        std::cerr << "mkcab: " << error << "\n" << UsageText();
        return UsageError;
    }
    return Run(*command);
}
