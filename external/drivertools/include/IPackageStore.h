// What the driver check asks of the system about installed driver package files. A file is named
// by the text that ListFiles gives for it; only the store knows where it lives. Failed queries
// write their own diagnostic and give nothing. GUI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace DriverTools
{

class IPackageStore
{
public:
    // Every package file of the system, in the system's order.
    virtual std::optional<std::vector<std::string>> ListFiles() = 0;

    // Whether the file can be an installed copy at all, judged by its name before it is opened.
    virtual bool MayBeInstalledCopy(const std::string& file) const = 0;

    // The file name under which the file was installed.
    virtual std::optional<std::string> OriginalName(const std::string& file) = 0;

    // The text of every line that the file holds, in order.
    virtual std::optional<std::vector<std::string>> Lines(const std::string& file) = 0;

    // The value of the file's DriverVer entry, such as "09/03/2024,4.08.0.0".
    virtual std::optional<std::string> DriverVer(const std::string& file) = 0;

    virtual ~IPackageStore() = default;
};

} // namespace DriverTools
