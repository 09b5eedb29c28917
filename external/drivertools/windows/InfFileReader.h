// Reads INF files as Windows writes them: a driver package's INF, and so its oem<N>.inf copy, is
// often UTF-16 (little-endian, with a byte order mark) or UTF-8 with a mark. The INF logic reads
// 8-bit text, so the reader hands it UTF-8 without a mark. GUI thread.
#pragma once

#include "external/drivertools/include/TextFile.h"

namespace DriverTools::Windows
{

// UTF-16LE with its mark becomes UTF-8; a UTF-8 mark goes; anything else stays as it is.
std::string InfBytesAsUtf8(std::string bytes);

class CInfFileReader final : public ITextFileReader
{
public:
    std::optional<std::string> Read(const std::filesystem::path& path, int& systemError) override;

private:
    CTextFileReader m_files;
};

} // namespace DriverTools::Windows
