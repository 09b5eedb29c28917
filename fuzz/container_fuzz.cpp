// Feeds arbitrary bytes to the container views, the start-up validation and mkcab's inspector.
// Besides memory safety it checks that the three agree on whether the bytes are a valid container.
#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/ImageValidation.h"
#include "tools/mkcab/ContainerReport.h"

#include <cstdlib>
#include <sstream>

namespace
{

class CDiscardingSink : public IValidationSink
{
public:
    void SetStatus(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
};

void Require(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> container(data, size);
    CDiscardingSink sink;
    const auto osImage = ValidateCarriedImage(container, sink);
    const CCabFile cab(data, size);
    Require(CheckContainerHeader(container, sink) == cab.IsValid());
    if (osImage)
    {
        const auto entry = cab.GetEntryBytes(0);
        const CBinFile bin(entry.data(), entry.size());
        Require(cab.IsValid() && entry.size() >= CBinFile::HeaderSize && bin.Verify());
        Require(bin.GetVersion() == osImage->Version && bin.GetBuild() == osImage->Build);
    }
    std::ostringstream report;
    Require(WriteContainerReport(container, report) == osImage.has_value());
    return 0;
}
