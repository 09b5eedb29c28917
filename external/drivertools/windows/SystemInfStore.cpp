/*
 * Answers, for an INF file in the store's folder, the name it was installed under, asked of
 * SetupAPI; the rest of the store is the INF directory logic reading through CInfFileReader.
 */
#include "external/drivertools/windows/SystemInfStore.h"

#include "external/win32/Win32Text.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <setupapi.h>
#include <utility>

namespace DriverTools::Windows
{

// m_reader is declared before m_files, so it exists when m_files is handed it.
CSystemInfStore::CSystemInfStore(std::filesystem::path infDirectory, IDiagnostics& diagnostics)
    : m_directory(std::move(infDirectory)), m_diagnostics(diagnostics),
      m_files(m_directory, m_reader, diagnostics)
{
}

std::optional<std::string> CSystemInfStore::OriginalName(const std::string& file)
{
    const std::wstring path = (m_directory / Frelk::Win32::ToWide(file)).wstring();
    DWORD size = 0;
    // This first call only asks for the size of the information block.
    if (!SetupGetInfInformationW(path.c_str(), INFINFO_INF_NAME_IS_ABSOLUTE, nullptr, 0, &size) || size == 0)
    {
        Diagnose(m_diagnostics, "Requested size is zero from SetupGetInfInformation. Error %lu\n",
                 GetLastError());
        return std::nullopt;
    }
    // A std::string of that size serves as the byte buffer for the variable-length
    // SP_INF_INFORMATION.
    std::string block(size, '\0');
    auto* information = reinterpret_cast<SP_INF_INFORMATION*>(block.data());
    if (!SetupGetInfInformationW(path.c_str(), INFINFO_INF_NAME_IS_ABSOLUTE, information, size, nullptr))
    {
        Diagnose(m_diagnostics, "Unable to populate INF information. Error %lu\n", GetLastError());
        return std::nullopt;
    }
    SP_ORIGINAL_FILE_INFO_W original{};
    original.cbSize = sizeof original;
    // Index 0: the first INF in the information block, which was read from this one file.
    if (!SetupQueryInfOriginalFileInformationW(information, 0, nullptr, &original))
    {
        Diagnose(m_diagnostics, "Unable to retreive original file information from %s. Error %lu\n",
                 file.c_str(), GetLastError());
        return std::nullopt;
    }
    return Frelk::Win32::ToUtf8(original.OriginalInfName);
}

} // namespace DriverTools::Windows
