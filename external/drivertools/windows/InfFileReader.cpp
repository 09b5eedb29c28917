/*
 * Turns the bytes of an INF file into UTF-8 without a byte order mark: InfBytesAsUtf8 does the
 * conversion, and CInfFileReader::Read wraps the plain text reader with it.
 */
#include "external/drivertools/windows/InfFileReader.h"

#include "external/win32/Win32Text.h"

namespace DriverTools::Windows
{

std::string InfBytesAsUtf8(std::string bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
    {
        return bytes.substr(3);
    }
    if (!bytes.starts_with("\xFF\xFE"))
    {
        return bytes;
    }
    std::wstring wide;
    wide.reserve(bytes.size() / 2);
    // An odd last byte is no character; it is left out.
    for (std::size_t at = 2; at + 1 < bytes.size(); at += 2)
    {
        const auto low = static_cast<unsigned char>(bytes[at]);
        const auto high = static_cast<unsigned char>(bytes[at + 1]);
        // Little-endian pairs: the bytes FF FE 41 00 give low 0x41 and high 0x00, so L'A'.
        wide.push_back(static_cast<wchar_t>(low | (high << 8)));
    }
    return Frelk::Win32::ToUtf8(wide);
}

std::optional<std::string> CInfFileReader::Read(const std::filesystem::path& path, int& systemError)
{
    std::optional<std::string> bytes = m_files.Read(path, systemError);
    if (!bytes)
    {
        // The inner reader's failure passes through with the systemError it set.
        return std::nullopt;
    }
    return InfBytesAsUtf8(std::move(*bytes));
}

} // namespace DriverTools::Windows
