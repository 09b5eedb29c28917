// A fresh directory under a temporary directory, with an unpredictable name, that only this user
// may enter; it goes with everything in it when the object goes. Files written into it cannot be
// planted or swapped by another local user beforehand.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace DriverTools
{

class CPrivateDirectory
{
public:
    // The directory is named prefix plus six random characters. Nothing, with systemError set to
    // the errno value, when it could not be made.
    static std::optional<CPrivateDirectory> Create(const std::filesystem::path& parent,
                                                   std::string_view prefix, int& systemError);

    CPrivateDirectory(CPrivateDirectory&& other) noexcept;
    CPrivateDirectory& operator=(CPrivateDirectory&&) = delete;
    ~CPrivateDirectory();

    const std::filesystem::path& Path() const { return m_path; }

    // Creates the file name in the directory, readable and writable by this user only, with the
    // given bytes; its path, or nothing with systemError set when it could not be written.
    std::optional<std::filesystem::path> WriteFile(std::string_view name, std::string_view bytes,
                                                   int& systemError) const;

private:
    explicit CPrivateDirectory(std::filesystem::path path);

    // Empty once moved from.
    std::filesystem::path m_path;
};

} // namespace DriverTools
