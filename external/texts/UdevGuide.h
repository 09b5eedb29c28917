// Where the user reads how to give a user access to the instrument's USB device on Linux: the
// guide installed beside the program, else the copy in the program's source.
#pragma once

#include <filesystem>
#include <string>

namespace Frelk::Texts
{

// The installed guide of the program at that path (<prefix>/share/doc/frelk-os-update/udev.md
// for <prefix>/bin/frelk-os-update) when it exists, else the source's docs/udev.md.
std::string UdevGuideFor(const std::filesystem::path& program);

// The same for the running program.
std::string UdevGuide();

} // namespace Frelk::Texts
