// Feeds arbitrary bytes to the container views, the start-up validation and mkcab's inspector.
// Besides memory safety it checks that the three agree on whether the bytes are a valid container.
#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/ImageValidation.h"
#include "fuzz/FuzzSupport.h"
#include "tools/mkcab/ContainerReport.h"

#include <sstream>

namespace
{

class CDiscardingSink : public IValidationSink
{
public:
    void SetStatus(const std::string&) override {}
    void ShowMessage(const std::string&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> container(data, size);
    CDiscardingSink sink;
    const auto osImage = ValidateCarriedImage(container, sink);
    const CCabFile cab(data, size);
    FUZZ_CHECK(CheckContainerHeader(container, sink) == cab.IsValid());
    if (osImage)
    {
        const auto entry = cab.GetEntryBytes(0);
        const CBinFile bin(entry.data(), entry.size());
        FUZZ_CHECK(cab.IsValid() && entry.size() >= CBinFile::HeaderSize && bin.Verify());
        FUZZ_CHECK(bin.GetVersion() == osImage->Version && bin.GetBuild() == osImage->Build);
    }
    std::ostringstream report;
    FUZZ_CHECK(WriteContainerReport(container, report) == osImage.has_value());
    return 0;
}
