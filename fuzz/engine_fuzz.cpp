// Instrument frames fed to the tool's real protocol engines: the update engine (Ctrl, and the
// transfer and display engines it creates) or the image-transfer engine alone (IT, and UI when
// it uses the display), on a link held in memory. Their reply timers never run on their own:
// the input fires them, closes the link and opens it again, so every run is deterministic.
//
// Input: one scenario byte (bit 0: the transfer engine alone, else the update engine; bit 1:
// the transfer engine uses the display; bits 2-3: its IT version; bit 4: the instrument starts in
// update mode; bit 5: a largest frame of 256 bytes), then actions, each one control byte:
//   0 a frame follows (16-bit length and bytes), received as it is; 1 the same, with Length and
//   CRC repaired; 2 the engine's reply timer fires, if it runs; 3 the link closes; 4 it opens
//   again (bit 3: in update mode, bit 4: reporting the carried version); 5 the update begins;
//   6 and 7 do nothing. The pause after erasing ends after the action that began it.
//
// Besides the sanitizers it checks that every frame the engines send is well formed and fits
// the instrument, that progress stays within 0 to 100, that a transfer reports its outcome at
// most once, and that success (a transfer, or a confirmed update) means the whole image went out
// in order and, for an update, that the instrument runs the carried version.
#include "engine/ITProtocol.h"
#include "engine/UpdateEngine.h"
#include "fuzz/FuzzSupport.h"
#include "message-core/it/ITTransferMessages.h"
#include "tools/mkcab/ContainerBuilder.h"

#include <memory>
#include <wx/init.h>

namespace
{

using Frelk::Fuzz::Bytes;
using Frelk::Fuzz::CInputReader;
namespace IT = Torva::Protocol::IT;

constexpr std::uint16_t CarriedVersion = 100;
constexpr std::uint16_t CarriedBuild = 534;
constexpr std::uint16_t OldVersion = 98;
constexpr std::uint16_t OldBuild = 500;
constexpr std::uint16_t UpdateMode = 4;

// A container with one small code section, built once.
const Bytes& Container()
{
    static const Bytes container = []
    {
        CImageInput image;
        image.Version = CarriedVersion;
        image.Build = CarriedBuild;
        CSectionInput& code = image.Sections.emplace_back();
        code.Name = "CODE";
        code.LoadAddress = 0xC0000000;
        for (std::uint32_t i = 0; i < 600; ++i)
        {
            code.Contents.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        }
        return BuildContainer(std::span(&image, 1)).Bytes;
    }();
    return container;
}

std::uint32_t WordAt(const Bytes& frame, std::size_t at)
{
    return std::uint32_t{frame[at]} << 24 | std::uint32_t{frame[at + 1]} << 16 |
           std::uint32_t{frame[at + 2]} << 8 | frame[at + 3];
}

// The link to the instrument: records what the engines send, and collects the image bytes of
// the transfer that began last.
class CFuzzLink final : public Orvel::Port::CInstrumentPort
{
public:
    CFuzzLink(std::uint32_t maxMsgSize, bool updateMode) : m_info(0)
    {
        Describe(maxMsgSize, updateMode, false);
    }

    bool IsOpen() const override { return m_open; }
    const Orvel::USB::CUSBDeviceInfo* GetDeviceInfo() const override { return m_open ? &m_info : nullptr; }

    // Like the USB port: a protocol that joins an open link hears so at once.
    std::int32_t Register(Torva::Port::CProtocolBase* protocol) override
    {
        const std::int32_t id = CPortBase::Register(protocol);
        if (m_open)
        {
            protocol->OnPortOpened();
        }
        return id;
    }

    std::int32_t Send(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame) override
    {
        Record(frame);
        return m_sequence++;
    }
    std::int32_t SendSync(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame) override
    {
        Record(frame);
        return 0;
    }
    std::uint32_t GetMaxMsgSize() const override { return m_info.GetMaxMsgSize(); }
    std::string GetPortErrorText(const Torva::Port::CPortError&) const override { return "Transport error"; }

    void Deliver(const Bytes& block)
    {
        Torva::CBitStreamI stream(block.data(), static_cast<std::uint32_t>(block.size() * 8));
        const std::int32_t code = Receive(stream);
        FUZZ_CHECK(code == Frelk::Fuzz::ExpectedFrameCode(block));
        if (code != Torva::Port::PortOk)
        {
            BroadcastError({code, 0});
        }
    }

    void Close()
    {
        if (m_open)
        {
            m_open = false;
            BroadcastClose();
        }
    }

    void Open(bool updateMode, bool carriedVersion)
    {
        if (!m_open)
        {
            Describe(m_info.GetMaxMsgSize(), updateMode, carriedVersion);
            BroadcastOpen();
        }
    }

    const Bytes& TransferredImage() const { return m_image; }

private:
    void Describe(std::uint32_t maxMsgSize, bool updateMode, bool carriedVersion)
    {
        Orvel::USB::CUSBDeviceInfo::CFields fields;
        fields.InterfaceKind = 0;
        fields.ProductId = 58;
        fields.Product = "Frelk Solen 3";
        fields.Mode = updateMode ? UpdateMode : 0;
        fields.OsVersion = carriedVersion ? CarriedVersion : OldVersion;
        fields.OsBuild = carriedVersion ? CarriedBuild : OldBuild;
        fields.MaxMsgSize = maxMsgSize;
        m_info.Store(fields);
        m_open = true;
    }

    void Record(const Torva::CBitStreamO& stream)
    {
        FUZZ_CHECK(!stream.HasOverrun() && stream.GetPos() % 8 == 0);
        const Bytes frame(stream.GetData(), stream.GetData() + stream.GetPos() / 8);
        FUZZ_CHECK(Frelk::Fuzz::ExpectedFrameCode(frame) == 0);
        FUZZ_CHECK(frame.size() <= GetMaxMsgSize());
        if (WordAt(frame, 4) != static_cast<std::uint32_t>(IT::CITBase::ProtocolId))
        {
            return;
        }
        const std::uint32_t msgId = WordAt(frame, 12);
        if (msgId == IT::CReqXfrBegin::Id)
        {
            m_image.clear();
        }
        else if (msgId == IT::CReqXfrData::Id)
        {
            FUZZ_CHECK(frame.size() >= 22 && WordAt(frame, 16) == frame.size() - 22);
            m_image.insert(m_image.end(), frame.begin() + 20, frame.end() - 2);
        }
    }

    Orvel::USB::CUSBDeviceInfo m_info;
    bool m_open = true;
    std::int32_t m_sequence = 0;
    Bytes m_image;
};

// The window and the update engine, as the transfer engine sees them.
class CFuzzSinks final : public IProgress, public IDoneSink, public IITFinish
{
public:
    explicit CFuzzSinks(const CFuzzLink& link) : m_link(link) {}

    void SetProgress(int percent) override { FUZZ_CHECK(percent >= 0 && percent <= 100); }
    void ShowMessage(const wxString&) override {}
    void SetStatus(const wxString&) override {}
    void SetOsVersionText(const wxString&) override {}
    void EnableUpdate(bool) override {}
    void SetDetails(const wxString&) override {}

    void ShowDone() override
    {
        const Orvel::USB::CUSBDeviceInfo* instrument = m_link.GetDeviceInfo();
        FUZZ_CHECK(instrument != nullptr && instrument->GetOsVersion() == CarriedVersion &&
                   instrument->GetOsBuild() == CarriedBuild);
        FUZZ_CHECK(m_link.TransferredImage() == Container());
    }

    void ITProtocolFinished(bool success) override
    {
        FUZZ_CHECK(!m_finished);
        m_finished = true;
        FUZZ_CHECK(!success || m_link.TransferredImage() == Container());
    }
    void CodeSectionStarted(std::uint32_t) override {}
    void GetTargetInfo(int* productId, std::uint16_t* bootVersion, std::uint16_t* bootBuild) override
    {
        *productId = 58;
        *bootVersion = *bootBuild = 0;
    }

private:
    const CFuzzLink& m_link;
    bool m_finished = false;
};

class CEngineRun
{
public:
    explicit CEngineRun(std::uint8_t scenario)
        : m_link((scenario & 32) ? 256 : 49152, (scenario & 16) != 0), m_sinks(m_link)
    {
        static constexpr std::uint32_t ItVersions[] = {2, 4, 0, 3};
        if (scenario & 1)
        {
            m_buffer.assign(m_link.GetMaxMsgSize(), 0);
            m_transfer = std::make_unique<CITProtocol>(&m_link, &m_sinks, &m_sinks, m_buffer.data(),
                                                       static_cast<std::uint32_t>(m_buffer.size()),
                                                       (scenario & 2) != 0, ItVersions[(scenario >> 2) & 3]);
            m_link.Register(m_transfer.get());
            m_transfer->StartWholeImage(Container().data(), static_cast<std::uint32_t>(Container().size()));
        }
        else
        {
            m_update = std::make_unique<CUpdateEngine>(&m_sinks, &m_link, &m_sinks);
            FUZZ_CHECK(m_update->ValidateImage(Container().data(), static_cast<int>(Container().size())));
        }
    }

    void Act(std::uint8_t control, CInputReader& input)
    {
        switch (control & 7)
        {
        case 0:
            return m_link.Deliver(input.Piece());
        case 1:
            return m_link.Deliver(Frelk::Fuzz::Repaired(input.Piece()));
        case 2:
            return FireTimer();
        case 3:
            return m_link.Close();
        case 4:
            return m_link.Open((control & 8) != 0, (control & 16) != 0);
        case 5:
            if (m_update)
            {
                m_update->StartUpdate(Container().data(), static_cast<int>(Container().size()));
            }
            return;
        default:
            return;
        }
    }

    // The transfer engine's pause after erasing runs on its timer too; it ends at once here, so
    // that the input's next frame meets the transfer as it meets the instrument.
    void EndPauseAfterErasing()
    {
        CITProtocol* transfer = m_update ? m_update->Transfer() : m_transfer.get();
        if (transfer != nullptr && transfer->GetState() == CITProtocol::Settling && transfer->IsRunning())
        {
            wxTimer& timer = *transfer;
            timer.Stop();
            timer.Notify();
        }
    }

private:
    void FireTimer()
    {
        wxTimer& timer = m_update ? static_cast<wxTimer&>(*m_update) : static_cast<wxTimer&>(*m_transfer);
        if (timer.IsRunning())
        {
            timer.Stop();
            timer.Notify();
        }
    }

    CFuzzLink m_link;
    CFuzzSinks m_sinks;
    Bytes m_buffer;
    // Last: they go before the link they are registered with.
    std::unique_ptr<CITProtocol> m_transfer;
    std::unique_ptr<CUpdateEngine> m_update;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reply timers need the toolkit's application object; they are never left to run.
    static const bool toolkit = wxInitialize();
    FUZZ_CHECK(toolkit);
    CInputReader input(data, size);
    CEngineRun run(input.Byte());
    while (!input.Empty())
    {
        run.Act(input.Byte(), input);
        run.EndPauseAfterErasing();
    }
    return 0;
}
