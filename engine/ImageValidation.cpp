/*
 * Runs the checks on the carried container. ValidateCarriedImage parses it, requires a nonzero
 * offset for entry 0 and verifies the OS image's checksum before reading its version and build;
 * CheckContainerHeader checks only the header. Each refusal goes through Refuse, which writes the
 * status line and then the message.
 */
#include "engine/ImageValidation.h"

#include "engine/BinFile.h"
#include "engine/CabFile.h"

namespace
{

// Always returns false, so a check can end with "valid || Refuse(...)" and yield false on failure.
bool Refuse(IValidationSink& sink, const std::string& status, const std::string& message)
{
    sink.SetStatus(status);
    sink.ShowMessage(message);
    return false;
}

bool Refuse(IValidationSink& sink, const std::string& text)
{
    return Refuse(sink, text, text);
}

} // namespace

std::optional<COsImageId> ValidateCarriedImage(std::span<const std::uint8_t> container, IValidationSink& sink)
{
    const CCabFile cab(container.data(), container.size());
    if (!cab.IsValid())
    {
        // The message box has always carried this wording; keep it as users know it.
        Refuse(sink, "ERROR: Resource CAB-file does not validate.",
               "ERROR: Resource CAB-file does note validate.");
        return std::nullopt;
    }
    // An offset of 0 for the first entry counts as a parse error even though the header passed.
    if (cab.GetEntryOffset(0) == 0)
    {
        Refuse(sink, "ERROR: Resource CAB-file parse error.");
        return std::nullopt;
    }
    const auto osImage = cab.GetEntryBytes(0);
    const CBinFile bin(osImage.data(), osImage.size());
    if (!bin.Verify())
    {
        Refuse(sink, "ERROR: OS BinFile seems broken. Checksum does not match.");
        return std::nullopt;
    }
    return COsImageId{bin.GetVersion(), bin.GetBuild()};
}

bool CheckContainerHeader(std::span<const std::uint8_t> container, IValidationSink& sink)
{
    const CCabFile cab(container.data(), container.size());
    // Asked for when Update is pressed, where nothing follows to say what to do.
    return cab.IsValid() || Refuse(sink, "ERROR: CAB-file header is invalid.",
                                   "ERROR: CAB-file header is invalid. Please contact Frelk Keyboards.");
}
