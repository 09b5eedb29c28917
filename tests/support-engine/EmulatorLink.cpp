/*
 * Links a port to an emulated instrument without USB. The instrument's notifications (a frame
 * ready, leaving the bus, joining it) only queue a task on the scheduler, so each receive, close
 * or open happens on a later turn of the event loop and never inside the instrument's own call.
 * m_description doubles as the open flag: Open sets it before broadcasting, and Close broadcasts
 * before clearing it. DescribeInstrument and EncodeFrame build the description and the frames that
 * tests need.
 */
#include "tests/support-engine/EmulatorLink.h"

#include "tests/support-gui/GuiTestSupport.h"

namespace Frelk::Test
{

namespace
{

using Emulator::CEmulatedInstrument;
using Emulator::CSetupPacket;

constexpr std::uint16_t LargestControlAnswer = 255;
// Room for the largest frame the engines ever write.
constexpr std::size_t LargestFrame = 1 << 17;

// An answer of any other length than width counts as failure. Bytes are combined with the last one
// highest: for the answer {0x34, 0x12} and width 2, the value becomes 0x12 and then 0x1234.
// Callers pass 2 or 4, which fit the 32-bit value.
std::optional<std::uint32_t> VendorValue(CEmulatedInstrument& instrument, std::uint8_t request,
                                         std::uint16_t width)
{
    const auto answer = instrument.ControlIn({Emulator::Usb::VendorDeviceIn, request, 0, 0, width});
    if (!answer || answer->size() != width)
    {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // The `i-- > 0` form walks i from width-1 down to 0 without the unsigned index wrapping.
    for (std::size_t i = width; i-- > 0;)
    {
        value = value << 8 | (*answer)[i];
    }
    return value;
}

std::uint16_t VendorWord(CEmulatedInstrument& instrument, std::uint8_t request)
{
    // A failed request becomes 0, so its field reads 0.
    return static_cast<std::uint16_t>(VendorValue(instrument, request, 2).value_or(0));
}

// The low byte of each UTF-16 code unit, as the transport reads string descriptors.
wxString ProductString(CEmulatedInstrument& instrument)
{
    // The descriptor type goes in the high byte of the value and the string index in the low byte;
    // up to LargestControlAnswer bytes are asked for.
    const CSetupPacket setup{Emulator::Usb::StandardDeviceIn, Emulator::Usb::GetDescriptor,
                             Emulator::Usb::StringDescriptorType << 8 | Emulator::Usb::ProductStringIndex,
                             Emulator::Usb::LanguageEnglishUs, LargestControlAnswer};
    const auto answer = instrument.ControlIn(setup);
    std::string text;
    // Starts at 2 to skip the descriptor's length and type bytes, then takes every other byte. For
    // example, a header followed by 'A',0,'B',0 gives "AB". Without an answer the string stays
    // empty.
    for (std::size_t i = 2; answer && i < answer->size(); i += 2)
    {
        text.push_back(static_cast<char>((*answer)[i]));
    }
    return wxString(text);
}

} // namespace

// The ids come from the instrument's getters and the other fields from vendor requests. MaxMsgSize
// is the only field read 4 bytes wide.
Orvel::USB::CUSBDeviceInfo DescribeInstrument(CEmulatedInstrument& instrument)
{
    Orvel::USB::CUSBDeviceInfo::CFields fields;
    fields.InterfaceKind = instrument.GetInterfaceKind();
    fields.VendorId = instrument.GetVendorId();
    fields.ProductId = instrument.GetProductId();
    fields.DeviceValue0 = VendorWord(instrument, Emulator::VendorDeviceValue0);
    fields.HardwareRevision = VendorWord(instrument, Emulator::VendorHardwareRevision);
    fields.Mode = VendorWord(instrument, Emulator::VendorMode);
    fields.BuildType = VendorWord(instrument, Emulator::VendorBuildType);
    fields.OsVersion = VendorWord(instrument, Emulator::VendorOsVersion);
    fields.OsBuild = VendorWord(instrument, Emulator::VendorOsBuild);
    fields.MaxMsgSize = VendorValue(instrument, Emulator::VendorMaxMsgSize, 4).value_or(0);
    fields.Product = ProductString(instrument);
    Orvel::USB::CUSBDeviceInfo description(0);
    description.Store(fields);
    return description;
}

std::vector<std::uint8_t> EncodeFrame(const Torva::Port::CMsgBase& message)
{
    // The buffer starts at the largest size and is cut to the length that Write returns.
    std::vector<std::uint8_t> frame(LargestFrame);
    // The stream's capacity is given in bits, so bytes times 8.
    Torva::CBitStreamO stream(frame.data(), static_cast<std::uint32_t>(frame.size() * 8));
    frame.resize(message.Write(stream));
    return frame;
}

CEmulatorLink::CEmulatorLink(Emulator::CInstrumentConfig config, bool plugged)
    : m_instrument(std::make_unique<CEmulatedInstrument>(static_cast<IInstrumentHost&>(*this),
                                                         std::move(config), plugged))
{
    // The instrument does not announce its first appearance.
    if (m_instrument->IsAttached())
    {
        // Unlike OnAttached's scheduled Open, this one runs at once, so the link is already open
        // when the constructor returns.
        Open();
    }
}

CEmulatorLink::~CEmulatorLink()
{
    // Destroys the instrument here, while the scheduler and the rest of this host still exist.
    m_instrument.reset();
}

const Orvel::USB::CUSBDeviceInfo* CEmulatorLink::GetDeviceInfo() const
{
    // Null while the link is closed.
    return m_description ? &*m_description : nullptr;
}

std::int32_t CEmulatorLink::Register(Torva::Port::CProtocolBase* protocol)
{
    const std::int32_t id = CInstrumentPort::Register(protocol);
    // A protocol registered while the link is open missed the open broadcast, so it is told at
    // once. A negative id means registration failed, and nothing is told.
    if (id >= 0 && IsOpen())
    {
        protocol->OnPortOpened();
    }
    return id;
}

std::int32_t CEmulatorLink::Send(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame)
{
    if (!IsOpen())
    {
        // A closed link returns -1 without touching the instrument.
        return -1;
    }
    // The length is the stream's bit position divided by 8. A stalled transfer does not fail Send;
    // the error is broadcast on a later turn, and a sequence number is still returned.
    if (!m_instrument->BulkOut({frame.GetData(), frame.GetPos() / 8}))
    {
        m_scheduler.Schedule({}, [this] { BroadcastError({WriteFailedCode, 0}); });
    }
    // Numbers start at 0 and rise by one with each frame handed to the instrument.
    return m_nextSequence++;
}

std::int32_t CEmulatorLink::SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame)
{
    // Any non-negative Send result becomes 0, and -1 becomes 1.
    return Send(protocol, frame) >= 0 ? 0 : 1;
}

std::uint32_t CEmulatorLink::GetMaxMsgSize() const
{
    // 0 while the link is closed.
    return m_description ? m_description->GetMaxMsgSize() : 0;
}

std::string CEmulatorLink::GetPortErrorText(const Torva::Port::CPortError& error) const
{
    return "Emulated link error " + std::to_string(error.Code);
}

std::int32_t CEmulatorLink::InjectFrame(const std::vector<std::uint8_t>& frame)
{
    Torva::CBitStreamI stream(frame.data(), static_cast<std::uint32_t>(frame.size() * 8));
    const std::int32_t result = Receive(stream);
    // Any code other than PortOk is broadcast as a port error with 0 as its second field.
    if (result != Torva::Port::PortOk)
    {
        BroadcastError({result, 0});
    }
    return result;
}

bool CEmulatorLink::Settle(std::chrono::milliseconds limit)
{
    // Pending also counts tasks whose delay has not passed yet, so delayed instrument work keeps
    // this waiting too.
    return FrelkTest::PumpUntil([this] { return m_scheduler.Pending() == 0; }, limit);
}

void CEmulatorLink::Schedule(std::chrono::microseconds delay, std::function<void()> task)
{
    m_scheduler.Schedule(delay, std::move(task));
}

void CEmulatorLink::OnBulkInReady()
{
    // Each notification schedules exactly one take, matching one transfer per frame.
    m_scheduler.Schedule({}, [this] { ReceiveNextFrame(); });
}

// One frame per notification, as one bulk IN transfer completes per frame. A frame dropped by
// the instrument leaving the bus is simply not there any more.
void CEmulatorLink::ReceiveNextFrame()
{
    if (const auto frame = m_instrument->TakeBulkIn())
    {
        InjectFrame(*frame);
    }
}

void CEmulatorLink::OnDetached()
{
    // Scheduled rather than called, so protocols never hear of the close inside the instrument's
    // own call.
    m_scheduler.Schedule({}, [this] { Close(); });
}

void CEmulatorLink::OnAttached()
{
    m_scheduler.Schedule({}, [this] { Open(); });
}

void CEmulatorLink::Open()
{
    // Open does nothing a second time. It also does nothing if the instrument left the bus again
    // before this scheduled Open ran.
    if (IsOpen() || !m_instrument->IsAttached())
    {
        return;
    }
    // The description is set before the broadcast, so IsOpen is true and GetDeviceInfo is readable
    // in the protocols' handlers.
    m_description = DescribeInstrument(*m_instrument);
    BroadcastOpen();
}

// The description stays readable while the protocols hear of the close.
void CEmulatorLink::Close()
{
    // Closing twice does nothing.
    if (!IsOpen())
    {
        return;
    }
    BroadcastClose();
    m_description.reset();
}

} // namespace Frelk::Test
