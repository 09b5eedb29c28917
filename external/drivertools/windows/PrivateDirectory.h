// A fresh directory under a temporary folder with an unpredictable name and an access list that
// lets in only this user, the administrators and the system (no inherited entries); it goes with
// everything in it when the object goes. A package written into it cannot be planted or swapped
// by another user beforehand, the installer that runs elevated (as this user or as another
// administrator, whom Windows may ask for the consent) can read it, and a name that someone else
// made first is never reused. GUI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace DriverTools::Windows
{

class CPrivateDirectory
{
public:
    // The user's temporary folder (GetTempPathW); empty when the system gives none.
    static std::filesystem::path UserTemporaryFolder();

    // The access list the directory is made with, in the system's text form: full control for the
    // current user, the administrators group and the system, passed on to the files, nothing
    // inherited from the parent ("D:P(A;OICI;FA;;;S-1-5-21-...)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)").
    // Empty with systemError set when the user is unknown.
    static std::wstring PrivateAccess(unsigned long& systemError);

    // The directory is named prefix plus 16 random hex digits. Nothing, with systemError set to the
    // GetLastError() code, when it could not be made.
    static std::optional<CPrivateDirectory> Create(const std::filesystem::path& parent,
                                                   std::string_view prefix, unsigned long& systemError);

    CPrivateDirectory(CPrivateDirectory&& other) noexcept;
    CPrivateDirectory& operator=(CPrivateDirectory&&) = delete;
    // Removes the directory and its files; a file still in use (a running installer) stays, and so
    // does the directory: Removed() tells.
    ~CPrivateDirectory();

    const std::filesystem::path& Path() const { return m_path; }

    // Creates the file name in the directory (never one that exists) with the given bytes; its
    // path, or nothing with systemError set when it could not be written.
    std::optional<std::filesystem::path> WriteFile(std::string_view name, std::string_view bytes,
                                                   unsigned long& systemError) const;

    // Removes the directory now; false, with the directory left, when something in it is in use.
    bool Remove();

private:
    explicit CPrivateDirectory(std::filesystem::path path);

    // Empty once moved from or removed.
    std::filesystem::path m_path;
};

} // namespace DriverTools::Windows
