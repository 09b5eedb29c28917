/*
 * Finds the udev guide relative to the running program's resolved path, else names a fixed
 * fallback.
 */
#include "external/texts/UdevGuide.h"

#include <system_error>

namespace Frelk::Texts
{

std::string UdevGuideFor(const std::filesystem::path& program)
{
    // For example, /usr/local/bin/frelk-os-update gives
    // /usr/local/share/doc/frelk-os-update/udev.md.
    const std::filesystem::path installed =
        (program.parent_path().parent_path() / "share/doc/frelk-os-update/udev.md").lexically_normal();
    std::error_code error;
    // An empty path (read_symlink failed) has no parent and takes the fallback; the error_code
    // keeps is_regular_file from throwing.
    if (program.has_parent_path() && std::filesystem::is_regular_file(installed, error))
    {
        return installed.string();
    }
    return "docs/udev.md in the program's source";
}

std::string UdevGuide()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return UdevGuideFor(error ? std::filesystem::path() : program);
}

} // namespace Frelk::Texts
