/*
 * Prints a report of a container: one line for each of the CCabFile::EntryCount table entries,
 * then the header and section records of each image whose bytes lie inside the container, then the
 * outcome of ValidateCarriedImage. That outcome's text is captured through CStatusRecorder. Ranges
 * that run past the end of the bytes are marked in the text.
 */
#include "tools/mkcab/ContainerReport.h"

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/ImageValidation.h"
#include "engine/OsVersion.h"

#include <cstdio>
#include <string>

namespace
{

// Collects the status text that the validation reports; the message box text repeats it.
class CStatusRecorder : public IValidationSink
{
public:
    // Keeps only the latest status, so the last text that validation sets becomes the report's
    // result line.
    void SetStatus(const std::string& text) override { m_status = text; }
    void ShowMessage(const std::string&) override {}
    const std::string& Status() const { return m_status; }

private:
    std::string m_status;
};

// Zero-pads to the given digit count, so Hex(0x1A, 4) gives "0x001A". The longest output, 0x plus
// eight digits, fits the 16-byte buffer.
std::string Hex(std::uint32_t value, int digits = 8)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Bytes accepted by CBinSection::IsNameByte appear as they are. Any other byte becomes a
// four-character escape such as \x00.
std::string PrintableName(const std::array<std::uint8_t, 4>& name)
{
    std::string text;
    for (std::uint8_t byte : name)
    {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text +=
            CBinSection::IsNameByte(byte) ? std::string(1, static_cast<char>(byte)) : std::string(escaped);
    }
    return text;
}

void WriteEntry(const CCabFile& cab, std::size_t index, std::ostream& out)
{
    out << "entry " << index << ": offset " << cab.GetEntryOffset(index) << ", size "
        << cab.GetEntrySize(index);
    // Unused entries are tested first, so only an entry in use whose range yields no bytes is
    // reported as reaching past the container.
    if (!cab.IsEntryInUse(index))
    {
        out << " (empty)";
    }
    else if (cab.GetEntryBytes(index).empty())
    {
        out << " (reaches past the container)";
    }
    out << '\n';
}

void WriteSection(const CBinFile& bin, std::size_t index, std::ostream& out)
{
    const CBinSection& section = bin.GetSection(index);
    out << "  section " << index << " \"" << PrintableName(section.Name) << "\": data offset "
        << section.DataOffset << ", size " << section.Size << ", load address " << Hex(section.LoadAddress)
        << ", checksum " << Hex(section.Checksum) << ", compressed size " << section.CompressedSize
        << ", compressed checksum " << Hex(section.CompressedChecksum);
    // A stored range cut short by the end of the image yields fewer bytes than StoredSize.
    if (bin.GetStoredBytes(section).size() != section.StoredSize())
    {
        out << " (reaches past the image)";
    }
    out << '\n';
}

void WriteImage(std::span<const std::uint8_t> bytes, std::size_t entry, std::ostream& out)
{
    out << "image in entry " << entry << ": ";
    const CBinFile bin(bytes.data(), bytes.size());
    // Header fields are read only after this length check. A shorter image gets this single line
    // and no section lines.
    if (bytes.size() < CBinFile::HeaderSize)
    {
        out << "shorter than its " << CBinFile::HeaderSize << "-byte header\n";
        return;
    }
    out << "version " << bin.GetVersion() << " (" << FormatOsVersion(bin.GetVersion(), bin.GetBuild())
        << "), build " << bin.GetBuild() << ", format " << unsigned{bin.GetFormat()} << ", header checksum "
        << Hex(bin.GetHeaderChecksum(), 4) << ", " << unsigned{bin.GetSectionCount()} << " sections, "
        << (bin.Verify() ? "check values match" : "check values do not match") << '\n';
    // A header that claims more sections than MaxSections prints only MaxSections of them.
    const std::size_t shown = std::min<std::size_t>(bin.GetSectionCount(), CBinFile::MaxSections);
    for (std::size_t i = 0; i < shown; ++i)
    {
        WriteSection(bin, i, out);
    }
}

} // namespace

bool WriteContainerReport(std::span<const std::uint8_t> container, std::ostream& out)
{
    out << "container: " << container.size() << " bytes";
    if (container.size() < CCabFile::TableSize)
    {
        out << " (shorter than its " << CCabFile::TableSize << "-byte entry table)";
    }
    out << '\n';
    const CCabFile cab(container.data(), container.size());
    for (std::size_t i = 0; i < CCabFile::EntryCount; ++i)
    {
        WriteEntry(cab, i, out);
    }
    for (std::size_t i = 0; i < CCabFile::EntryCount; ++i)
    {
        if (!cab.GetEntryBytes(i).empty())
        {
            WriteImage(cab.GetEntryBytes(i), i, out);
        }
    }
    CStatusRecorder recorder;
    const auto osImage = ValidateCarriedImage(container, recorder);
    // On failure the result line is the status text that validation last set.
    if (!osImage)
    {
        out << "result: " << recorder.Status() << '\n';
        return false;
    }
    out << "result: valid, OS " << FormatOsVersion(osImage->Version, osImage->Build) << '\n';
    return true;
}
