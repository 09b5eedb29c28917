/*
 * Plays the device side of a usbredir connection for the emulated instrument. Each callback that
 * the parser's Read dispatches first calls StillPresent, and through it Sync, so that the
 * announced appearance follows the instrument. The connection moves from awaiting the hello to
 * absent, then present, then leaving if the peer acknowledges disconnects, and back to absent.
 * Per-appearance state (configuration, alternate settings, halts, waiting and held transfers)
 * lives in m_appearance and is discarded unanswered on disconnect. Control requests are partly
 * answered here and partly forwarded to the instrument. Bulk OUT passes through the pipe-fault
 * state to the instrument, while bulk IN requests and interrupt receiving are queued and fed by
 * Pump.
 */
#include "emulator/usbredir/RedirectedDevice.h"

#include "emulator/UsbRequests.h"
#include "emulator/usbredir/AudioFunction.h"

#include <algorithm>
#include <cerrno>

namespace Frelk::Emulator::Usbredir
{

namespace
{

using CBytes = std::vector<std::uint8_t>;

// Fields of bmRequestType in a setup packet: bit 7 is the direction, bits 5 and 6 the type, bits 0
// to 4 the recipient.
constexpr std::uint8_t DirectionIn = 0x80;
constexpr std::uint8_t TypeMask = 0x60;
constexpr std::uint8_t StandardType = 0x00;
constexpr std::uint8_t ClassType = 0x20;
constexpr std::uint8_t RecipientMask = 0x1F;
constexpr std::uint8_t ToDevice = 0;
constexpr std::uint8_t ToInterface = 1;
constexpr std::uint8_t ToEndpoint = 2;

// Standard request codes and the ENDPOINT_HALT feature selector from the USB specification.
constexpr std::uint8_t GetStatus = 0;
constexpr std::uint8_t ClearFeature = 1;
constexpr std::uint8_t SetFeature = 3;
constexpr std::uint16_t EndpointHalt = 0;

// Audio class 1.0 endpoint requests: the sampling frequency of the streaming endpoint.
constexpr std::uint8_t SetCurrent = 0x01;
// GET_CUR pairs with SET_CUR above; the control selector sits in the high byte of wValue.
constexpr std::uint8_t GetCurrent = 0x81;
constexpr std::uint16_t SamplingFrequencyControl = 0x0100;

// Announced for endpoint 0 in both directions, indexes 0 and 16.
constexpr std::uint8_t ControlPacketSize = 64;
// Length of a standard device descriptor, which is also the wLength asked of the instrument.
constexpr std::size_t DeviceDescriptorSize = 18;

// usbredir keeps endpoint facts in arrays of 32: OUT endpoints first, then IN.
int IndexOf(std::uint8_t address)
{
    // Direction bit moved down to bit 4, endpoint number kept: 0x81 gives 0x10 | 1 = 17, and 0x02
    // gives 2, so OUT endpoints take 0 to 15 and IN endpoints 16 to 31.
    return ((address & 0x80) >> 3) | (address & 0x0F);
}

// wMaxPacketSize with the high-bandwidth multiplier applied, in bytes.
std::uint16_t PacketBytes(std::uint16_t maxPacketSize)
{
    // Bits 0 to 10 are the size and bits 11 and 12 the extra transactions: 0x1400 gives 0x400 =
    // 1024 times (1 + 2) = 3072.
    return static_cast<std::uint16_t>((maxPacketSize & 0x7FF) * (1 + ((maxPacketSize >> 11) & 3)));
}

CSetupPacket SetupOf(const usb_redir_control_packet_header& header)
{
    // Field order follows CSetupPacket: bmRequestType, bRequest, wValue, wIndex, wLength.
    return {header.requesttype, header.request, header.value, header.index, header.length};
}

std::optional<CBytes> CutTo(std::optional<CBytes> answer, std::uint16_t length)
{
    // A device returns at most wLength bytes, so longer answers are truncated; a missing answer (a
    // stall) passes through unchanged.
    if (answer && answer->size() > length)
    {
        answer->resize(length);
    }
    return answer;
}

std::uint8_t StatusOf(int error)
{
    // Only EPIPE becomes a stall; every other error is reported as an I/O error.
    return error == EPIPE ? usb_redir_stall : usb_redir_ioerror;
}

} // namespace

// Until the peer's hello arrives, m_wire stays AwaitingHello, and Sync then neither connects nor
// disconnects.
CRedirectedDevice::CRedirectedDevice(int socket, CEmulatedInstrument& instrument,
                                     Bus::CPipeFaultState& pipeFaults, bool offerAudio)
    : m_instrument(instrument), m_pipeFaults(pipeFaults), m_offerAudio(offerAudio),
      m_parser(socket, ERedirRole::Device, *this)
{
}

CRedirectedDevice::~CRedirectedDevice() = default;

// An appearance ends when the instrument has left the bus or re-enumerated, which shows as a
// changed generation. If Disconnect lands on Absent (the peer has no ack capability), the second
// check announces the new appearance in the same call. If it lands on Leaving, the connect waits
// for OnDeviceDisconnectAck.
void CRedirectedDevice::Sync()
{
    if (m_wire == EWire::Present &&
        (!m_instrument.IsAttached() || m_instrument.GetGeneration() != m_appearance->Generation))
    {
        Disconnect();
    }
    if (m_wire == EWire::Absent && m_instrument.IsAttached())
    {
        Connect();
    }
}

// Drains only while an appearance is announced; StillPresent may first tear one down or put one
// up.
void CRedirectedDevice::Pump()
{
    if (!StillPresent())
    {
        return;
    }
    PumpInstrumentBulkIn();
    PumpInterrupt();
}

// The instrument may have left the bus, or left and come back, before its notification was
// handled here: nothing of an appearance that has gone is answered, not even what was already
// on its way when it went.
bool CRedirectedDevice::StillPresent()
{
    // Callers rely on this before touching m_appearance: it is set exactly while the wire is
    // Present.
    Sync();
    return m_wire == EWire::Present;
}

void CRedirectedDevice::OnHello()
{
    // The peer is ready for announcements, so the instrument is connected now if it is attached.
    m_wire = EWire::Absent;
    Sync();
}

void CRedirectedDevice::OnDeviceDisconnectAck()
{
    // An acknowledgement matters only while a disconnect is outstanding; afterwards Sync may
    // announce the instrument's next appearance.
    if (m_wire == EWire::Leaving)
    {
        m_wire = EWire::Absent;
        Sync();
    }
}

// The interfaces and endpoints come first: the host attaches the device on its connect.
void CRedirectedDevice::Connect()
{
    // When the instrument is gone or its configuration descriptor cannot be read or parsed, the
    // wire stays Absent and a later Sync retries.
    m_appearance = DescribeAppearance();
    if (!m_appearance)
    {
        return;
    }
    m_wire = EWire::Present;
    SendInterfaceAndEndpointInfo();
    const CBytes& device = m_appearance->DeviceDescriptor;
    // Standard device descriptor offsets: class, subclass and protocol at bytes 4 to 6, bcdDevice
    // little-endian at bytes 12 and 13. A short or missing descriptor reports zeros. Speed is
    // always given as high.
    const bool described = device.size() >= DeviceDescriptorSize;
    usb_redir_device_connect_header connect{};
    connect.speed = usb_redir_speed_high;
    connect.device_class = described ? device[4] : 0;
    connect.device_subclass = described ? device[5] : 0;
    connect.device_protocol = described ? device[6] : 0;
    connect.vendor_id = m_instrument.GetVendorId();
    connect.product_id = m_instrument.GetProductId();
    connect.device_version_bcd = described ? static_cast<std::uint16_t>(device[12] | device[13] << 8) : 0;
    usbredirparser_send_device_connect(m_parser.Get(), &connect);
}

// Whatever the host still has in flight for the old appearance is not answered; after the
// acknowledgement nothing of it can arrive any more.
void CRedirectedDevice::Disconnect()
{
    // Queued bulk IN, held OUT and interrupt state go with the appearance, with no replies sent
    // for them.
    usbredirparser_send_device_disconnect(m_parser.Get());
    m_appearance.reset();
    // Without the ack capability the wire goes straight to Absent, so the caller's Sync may
    // reconnect at once.
    m_wire = m_parser.PeerHas(usb_redir_cap_device_disconnect_ack) ? EWire::Leaving : EWire::Absent;
}

std::optional<CRedirectedDevice::CAppearance> CRedirectedDevice::DescribeAppearance() const
{
    if (!m_instrument.IsAttached())
    {
        return std::nullopt;
    }
    CAppearance appearance;
    // Kept so that Sync can tell a re-enumeration from the same appearance.
    appearance.Generation = m_instrument.GetGeneration();
    const auto device = m_instrument.ControlIn(
        {Usb::StandardDeviceIn, Usb::GetDescriptor, Usb::DeviceDescriptorType << 8, 0, DeviceDescriptorSize});
    // A failed device descriptor read is tolerated: Connect then fills its fields with zeros.
    appearance.DeviceDescriptor = device.value_or(CBytes{});
    // wLength 0xFFFF asks for the whole configuration descriptor, including all its interfaces and
    // endpoints.
    auto configuration = m_instrument.ControlIn(
        {Usb::StandardDeviceIn, Usb::GetDescriptor, Usb::ConfigurationDescriptorType << 8, 0, 0xFFFF});
    // The audio function is added only when it was offered and the instrument is in ComponentOs
    // mode, so it is absent in other modes.
    if (configuration && m_offerAudio && m_instrument.Observe().Mode == ComponentOs)
    {
        configuration = WithAudioFunction(*configuration);
    }
    auto layout = configuration ? CConfigurationLayout::Parse(*configuration) : std::nullopt;
    if (!layout)
    {
        return std::nullopt;
    }
    appearance.ConfigurationDescriptor = std::move(*configuration);
    appearance.Layout = std::move(*layout);
    for (const CInterfaceLayout& owner : appearance.Layout.Interfaces)
    {
        // Every interface starts on alternate setting 0. Later lookups with operator[] rely on
        // these entries existing.
        appearance.AltSettings[owner.Number] = 0;
    }
    return appearance;
}

void CRedirectedDevice::SendInterfaceAndEndpointInfo()
{
    usb_redir_interface_info_header interfaces{};
    usb_redir_ep_info_header endpoints{};
    // Any slot not filled below is announced as invalid, so the host uses no endpoint the current
    // settings lack.
    std::fill(std::begin(endpoints.type), std::end(endpoints.type), usb_redir_type_invalid);
    for (std::uint8_t control : {std::uint8_t{0x00}, std::uint8_t{0x80}})
    {
        endpoints.type[IndexOf(control)] = usb_redir_type_control;
        endpoints.max_packet_size[IndexOf(control)] = ControlPacketSize;
    }
    for (const CInterfaceLayout& owner : m_appearance->Layout.Interfaces)
    {
        // Interfaces whose current setting is missing from the layout are skipped. So are any
        // beyond the fixed capacity of the interface array.
        const CAltSettingLayout* setting = owner.FindAltSetting(m_appearance->AltSettings[owner.Number]);
        if (setting == nullptr || interfaces.interface_count >= std::size(interfaces.interface))
        {
            continue;
        }
        const std::uint32_t slot = interfaces.interface_count++;
        interfaces.interface[slot] = owner.Number;
        interfaces.interface_class[slot] = setting->Class;
        interfaces.interface_subclass[slot] = setting->SubClass;
        interfaces.interface_protocol[slot] = setting->Protocol;
        // Only the current alternate setting's endpoints are announced; a later interface using
        // the same index overwrites an earlier one.
        for (const CEndpointLayout& endpoint : setting->Endpoints)
        {
            const int index = IndexOf(endpoint.Address);
            endpoints.type[index] = endpoint.TransferType();
            endpoints.interval[index] = endpoint.Interval;
            endpoints.interface[index] = owner.Number;
            endpoints.max_packet_size[index] = PacketBytes(endpoint.MaxPacketSize);
        }
    }
    // Interface info goes before endpoint info, and Connect sends both before the device connect.
    usbredirparser_send_interface_info(m_parser.Get(), &interfaces);
    usbredirparser_send_ep_info(m_parser.Get(), &endpoints);
}

const CEndpointLayout* CRedirectedDevice::ActiveEndpoint(std::uint8_t address) const
{
    // Looks only at each interface's current alternate setting, defaulting to 0, and returns the
    // first endpoint with that address. Requires m_appearance to be set.
    for (const CInterfaceLayout& owner : m_appearance->Layout.Interfaces)
    {
        const auto alt = m_appearance->AltSettings.find(owner.Number);
        const CAltSettingLayout* setting =
            owner.FindAltSetting(alt == m_appearance->AltSettings.end() ? 0 : alt->second);
        if (setting == nullptr)
        {
            continue;
        }
        auto found =
            std::find_if(setting->Endpoints.begin(), setting->Endpoints.end(),
                         [&](const CEndpointLayout& endpoint) { return endpoint.Address == address; });
        if (found != setting->Endpoints.end())
        {
            return &*found;
        }
    }
    return nullptr;
}

// A bus reset leaves the device unconfigured with its halts cleared; the host configures it anew.
void CRedirectedDevice::OnReset()
{
    if (!StillPresent())
    {
        return;
    }
    // Computed before the reset, so endpoint info is resent only when some interface actually
    // leaves a non-zero setting.
    const bool altChanged = std::any_of(m_appearance->AltSettings.begin(), m_appearance->AltSettings.end(),
                                        [](const auto& entry) { return entry.second != 0; });
    for (auto& [number, alt] : m_appearance->AltSettings)
    {
        alt = 0;
    }
    // Iterates over a copy because ClearHalt erases from Halted while the loop runs.
    for (std::uint8_t endpoint : std::set<std::uint8_t>(m_appearance->Halted))
    {
        ClearHalt(endpoint);
    }
    // Configuration 0 means unconfigured.
    m_appearance->Configuration = 0;
    if (altChanged)
    {
        SendInterfaceAndEndpointInfo();
    }
}

// Only 0 or the layout's own value is accepted. With a layout value of 1, setting 1 succeeds and
// resets state first, while setting 2 stalls and reports the configuration still in force.
void CRedirectedDevice::OnSetConfiguration(std::uint64_t id, std::uint8_t configuration)
{
    if (!StillPresent())
    {
        return;
    }
    usb_redir_configuration_status_header status{usb_redir_success, configuration};
    if (configuration != 0 && configuration != m_appearance->Layout.Value)
    {
        status = {usb_redir_stall, m_appearance->Configuration};
    }
    else
    {
        OnReset();
        m_appearance->Configuration = configuration;
    }
    usbredirparser_send_configuration_status(m_parser.Get(), id, &status);
}

void CRedirectedDevice::OnGetConfiguration(std::uint64_t id)
{
    if (!StillPresent())
    {
        return;
    }
    // Reports the locally kept value; the instrument is not asked.
    usb_redir_configuration_status_header status{usb_redir_success, m_appearance->Configuration};
    usbredirparser_send_configuration_status(m_parser.Get(), id, &status);
}

// The new setting's endpoints are announced before its status, so the host knows them when
// it goes on.
void CRedirectedDevice::OnSetAltSetting(std::uint64_t id, std::uint8_t interfaceNumber, std::uint8_t alt)
{
    if (!StillPresent())
    {
        return;
    }
    // Accepted only for an interface and alternate setting present in the layout; a stall reports
    // alternate setting 0.
    const CInterfaceLayout* owner = m_appearance->Layout.FindInterface(interfaceNumber);
    usb_redir_alt_setting_status_header status{usb_redir_stall, interfaceNumber, 0};
    if (owner != nullptr && owner->FindAltSetting(alt) != nullptr)
    {
        std::uint8_t& current = m_appearance->AltSettings[interfaceNumber];
        const bool changed = current != alt;
        // Halts are cleared on the endpoints of every alternate setting of the interface, even
        // when the setting does not change.
        for (const CAltSettingLayout& setting : owner->AltSettings)
        {
            for (const CEndpointLayout& endpoint : setting.Endpoints)
            {
                ClearHalt(endpoint.Address);
            }
        }
        current = alt;
        if (changed)
        {
            SendInterfaceAndEndpointInfo();
        }
        status = {usb_redir_success, interfaceNumber, alt};
    }
    usbredirparser_send_alt_setting_status(m_parser.Get(), id, &status);
}

void CRedirectedDevice::OnGetAltSetting(std::uint64_t id, std::uint8_t interfaceNumber)
{
    if (!StillPresent())
    {
        return;
    }
    // Unknown interfaces stall with alternate setting 0. Known ones always have a map entry from
    // DescribeAppearance.
    const bool known = m_appearance->Layout.FindInterface(interfaceNumber) != nullptr;
    usb_redir_alt_setting_status_header status{
        known ? std::uint8_t{usb_redir_success} : std::uint8_t{usb_redir_stall}, interfaceNumber,
        known ? m_appearance->AltSettings[interfaceNumber] : std::uint8_t{0}};
    usbredirparser_send_alt_setting_status(m_parser.Get(), id, &status);
}

void CRedirectedDevice::OnStartInterruptReceiving(std::uint64_t id, std::uint8_t endpoint)
{
    if (!StillPresent())
    {
        return;
    }
    // Only an active interrupt IN endpoint qualifies; anything else gets inval, and a halted one
    // gets a stall without being recorded.
    const CEndpointLayout* layout = ActiveEndpoint(endpoint);
    usb_redir_interrupt_receiving_status_header status{usb_redir_inval, endpoint};
    if (layout != nullptr && layout->TransferType() == usb_redir_type_interrupt &&
        (endpoint & DirectionIn) != 0)
    {
        status.status = m_appearance->Halted.contains(endpoint) ? usb_redir_stall : usb_redir_success;
    }
    if (status.status == usb_redir_success)
    {
        m_appearance->InterruptReceiving.insert(endpoint);
    }
    usbredirparser_send_interrupt_receiving_status(m_parser.Get(), id, &status);
    // Sends any interrupt data already waiting; only Usb::InterruptInEndpoint is ever served.
    PumpInterrupt();
}

void CRedirectedDevice::OnStopInterruptReceiving(std::uint64_t id, std::uint8_t endpoint)
{
    if (!StillPresent())
    {
        return;
    }
    // Succeeds whether or not receiving was on.
    m_appearance->InterruptReceiving.erase(endpoint);
    usb_redir_interrupt_receiving_status_header status{usb_redir_success, endpoint};
    usbredirparser_send_interrupt_receiving_status(m_parser.Get(), id, &status);
}

// The host hears "cancelled" for a transfer still waiting; one that was answered meanwhile is
// not its to cancel any more.
void CRedirectedDevice::OnCancelDataPacket(std::uint64_t id)
{
    if (!StillPresent())
    {
        return;
    }
    // Bulk IN queues are searched first, then held OUT transfers. An id found in neither gets no
    // reply, since it was already answered.
    const auto isIt = [id](const CInRequest& request) { return request.Id == id; };
    for (auto& [endpoint, waiting] : m_appearance->BulkIn)
    {
        auto found = std::find_if(waiting.begin(), waiting.end(), isIt);
        if (found != waiting.end())
        {
            waiting.erase(found);
            ReplyBulk(id, endpoint, usb_redir_cancelled);
            return;
        }
    }
    auto& held = m_appearance->HeldOut;
    auto found = std::find_if(held.begin(), held.end(), isIt);
    if (found != held.end())
    {
        const std::uint8_t endpoint = found->Endpoint;
        held.erase(found);
        ReplyBulk(id, endpoint, usb_redir_cancelled);
    }
}

void CRedirectedDevice::OnControlPacket(std::uint64_t id, const usb_redir_control_packet_header& header,
                                        std::span<const std::uint8_t> data)
{
    if (!StillPresent())
    {
        return;
    }
    // Starting from the request's header echoes its request fields back in the reply.
    usb_redir_control_packet_header reply = header;
    if ((header.requesttype & DirectionIn) != 0)
    {
        // A stall carries length 0 and no data.
        std::optional<CBytes> answer = CutTo(ControlIn(header), header.length);
        reply.status = answer ? usb_redir_success : usb_redir_stall;
        reply.length = answer ? static_cast<std::uint16_t>(answer->size()) : 0;
        usbredirparser_send_control_packet(m_parser.Get(), id, &reply, answer ? answer->data() : nullptr,
                                           reply.length);
        return;
    }
    // The OUT data must match wLength exactly, otherwise the request stalls without ControlOut
    // being called. Success reports wLength as taken.
    const bool taken = data.size() == header.length && ControlOut(header);
    reply.status = taken ? usb_redir_success : usb_redir_stall;
    reply.length = taken ? header.length : 0;
    usbredirparser_send_control_packet(m_parser.Get(), id, &reply, nullptr, 0);
}

std::optional<CBytes> CRedirectedDevice::ControlIn(const usb_redir_control_packet_header& header)
{
    // Standard requests are handled locally first. The audio sampling-rate read is answered here,
    // and every other request, class or not, goes to the instrument.
    const std::uint8_t type = header.requesttype & TypeMask;
    if (type == StandardType)
    {
        return StandardControlIn(header);
    }
    if (type == ClassType && (header.requesttype & RecipientMask) == ToEndpoint &&
        header.request == GetCurrent && header.value == SamplingFrequencyControl &&
        ActiveEndpoint(static_cast<std::uint8_t>(header.index)) != nullptr &&
        static_cast<std::uint8_t>(header.index) == AudioEndpoints::PlaybackOut)
    {
        // Three bytes little-endian: a rate of 48000 (0x00BB80) would go out as 0x80, 0xBB, 0x00.
        return CBytes{static_cast<std::uint8_t>(AudioSampleRate),
                      static_cast<std::uint8_t>(AudioSampleRate >> 8),
                      static_cast<std::uint8_t>(AudioSampleRate >> 16)};
    }
    return m_instrument.ControlIn(SetupOf(header));
}

// Status and the configuration descriptor are the device's own here (the latter may carry the
// audio function); everything else the instrument answers.
std::optional<CBytes> CRedirectedDevice::StandardControlIn(const usb_redir_control_packet_header& header)
{
    if (header.request == GetStatus)
    {
        // GetStatus reports the device as self-powered, interfaces as all zeros, and endpoints
        // with bit 0 as the halt.
        switch (header.requesttype & RecipientMask)
        {
        case ToDevice:
            return CBytes{0x01, 0x00}; // self-powered
        case ToInterface:
            return CBytes{0x00, 0x00};
        case ToEndpoint:
        {
            const auto endpoint = static_cast<std::uint8_t>(header.index);
            // Endpoint 0 in either direction is always known; other endpoints must belong to a
            // current alternate setting.
            if ((endpoint & 0x7F) != 0 && ActiveEndpoint(endpoint) == nullptr)
            {
                return std::nullopt;
            }
            return CBytes{static_cast<std::uint8_t>(m_appearance->Halted.contains(endpoint) ? 1 : 0), 0x00};
        }
        default:
            return std::nullopt;
        }
    }
    // Matches only descriptor index 0, because the whole wValue must be equal. The stored copy is
    // returned whole, and OnControlPacket trims it to wLength.
    if (header.request == Usb::GetDescriptor && header.value == Usb::ConfigurationDescriptorType << 8)
    {
        return m_appearance->ConfigurationDescriptor;
    }
    return m_instrument.ControlIn(SetupOf(header));
}

// The instrument takes no requests from the host; halts and remote wake-up are the device's.
bool CRedirectedDevice::ControlOut(const usb_redir_control_packet_header& header)
{
    // Halt features on endpoints change state here. Other features addressed to the device or an
    // interface are accepted without effect. Any other endpoint feature, and any request not
    // listed, stalls.
    const std::uint8_t type = header.requesttype & TypeMask;
    const std::uint8_t recipient = header.requesttype & RecipientMask;
    if (type == StandardType && (header.request == ClearFeature || header.request == SetFeature))
    {
        if (recipient == ToEndpoint && header.value == EndpointHalt)
        {
            return SetHalt(static_cast<std::uint8_t>(header.index), header.request == SetFeature);
        }
        return recipient == ToDevice || recipient == ToInterface;
    }
    // The sampling-rate write is accepted only while the playback endpoint is active; its data is
    // not kept.
    return type == ClassType && recipient == ToEndpoint && header.request == SetCurrent &&
           header.value == SamplingFrequencyControl &&
           static_cast<std::uint8_t>(header.index) == AudioEndpoints::PlaybackOut &&
           ActiveEndpoint(AudioEndpoints::PlaybackOut) != nullptr;
}

bool CRedirectedDevice::SetHalt(std::uint8_t endpoint, bool halted)
{
    // An endpoint outside the current settings stalls unless it is endpoint 0, whose halt is
    // accepted and not recorded.
    if (ActiveEndpoint(endpoint) == nullptr)
    {
        return (endpoint & 0x7F) == 0;
    }
    if (halted)
    {
        m_appearance->Halted.insert(endpoint);
    }
    else
    {
        ClearHalt(endpoint);
    }
    return true;
}

void CRedirectedDevice::ClearHalt(std::uint8_t endpoint)
{
    // The fault state hears only of halts that were actually set.
    if (m_appearance->Halted.erase(endpoint) != 0)
    {
        m_pipeFaults.OnHaltCleared(endpoint);
    }
}

void CRedirectedDevice::OnBulkPacket(std::uint64_t id, const usb_redir_bulk_packet_header& header,
                                     std::span<const std::uint8_t> data)
{
    if (!StillPresent())
    {
        return;
    }
    if ((header.endpoint & DirectionIn) != 0)
    {
        // The 32-bit length is split over two 16-bit fields: length 0 with length_high 1 gives
        // 65536.
        BulkIn({id, header.endpoint, static_cast<std::uint32_t>(header.length | header.length_high << 16)});
        return;
    }
    BulkOut(id, header.endpoint, data);
}

// One bulk OUT packet is one whole transfer: the instrument gets it as one frame.
void CRedirectedDevice::BulkOut(std::uint64_t id, std::uint8_t endpoint, std::span<const std::uint8_t> data)
{
    // The order of checks sets the reply: an endpoint that is not an active bulk endpoint gets
    // inval, a halted one gets a stall, and a held predecessor makes the transfer wait.
    const CEndpointLayout* layout = ActiveEndpoint(endpoint);
    const auto length = static_cast<std::uint32_t>(data.size());
    if (layout == nullptr || layout->TransferType() != usb_redir_type_bulk)
    {
        return ReplyBulk(id, endpoint, usb_redir_inval);
    }
    if (m_appearance->Halted.contains(endpoint))
    {
        return ReplyBulk(id, endpoint, usb_redir_stall);
    }
    // An endpoint completes its transfers in order: behind one that never completes, none does.
    if (std::any_of(m_appearance->HeldOut.begin(), m_appearance->HeldOut.end(),
                    [&](const CInRequest& held) { return held.Endpoint == endpoint; }))
    {
        m_appearance->HeldOut.push_back({id, endpoint, length});
        return;
    }
    if (endpoint != Usb::BulkOutEndpoint)
    {
        return ReplyBulk(id, endpoint, usb_redir_success, {}, length); // MIDI out: taken, unheard
    }
    // Only the instrument's main bulk OUT endpoint passes through the fault state.
    const Bus::COutOutcome outcome = m_pipeFaults.OnBulkOut(data);
    switch (outcome.Action)
    {
    case Bus::EOutAction::Deliver:
        if (m_instrument.BulkOut(data))
        {
            ReplyBulk(id, endpoint, usb_redir_success, {}, length);
        }
        else
        {
            // A frame the instrument refuses halts the endpoint, like a stall fault.
            m_appearance->Halted.insert(endpoint);
            ReplyBulk(id, endpoint, usb_redir_stall);
        }
        break;
    case Bus::EOutAction::Fail:
        if (outcome.Error == EPIPE)
        {
            m_appearance->Halted.insert(endpoint);
        }
        ReplyBulk(id, endpoint, StatusOf(outcome.Error));
        break;
    case Bus::EOutAction::Hold:
        m_appearance->HeldOut.push_back({id, endpoint, length});
        break;
    case Bus::EOutAction::Vanish:
        m_appearance->HeldOut.push_back({id, endpoint, length});
        m_instrument.Unplug();
        // Sync sees the detached instrument and disconnects, which drops the held transfer
        // unanswered; returning skips Pump because m_appearance is now empty.
        Sync(); // the disconnect, with the transfer in flight
        return;
    }
    // For example, a stall that just halted an endpoint may also affect waiting IN transfers.
    Pump(); // a fault that struck may fail what waits
}

void CRedirectedDevice::BulkIn(const CInRequest& request)
{
    // The same checks as BulkOut decide inval or stall before the request is queued.
    const CEndpointLayout* layout = ActiveEndpoint(request.Endpoint);
    if (layout == nullptr || layout->TransferType() != usb_redir_type_bulk)
    {
        return ReplyBulk(request.Id, request.Endpoint, usb_redir_inval);
    }
    if (m_appearance->Halted.contains(request.Endpoint))
    {
        return ReplyBulk(request.Id, request.Endpoint, usb_redir_stall);
    }
    m_appearance->BulkIn[request.Endpoint].push_back(request);
    Pump();
}

// Every frame goes out whole, in one transfer: the host's transfers have room for the largest
// frame. One that does not make the device "babble", and the frame is lost. The audio function's
// MIDI input never has data: its transfers wait until cancelled.
void CRedirectedDevice::PumpInstrumentBulkIn()
{
    constexpr std::uint8_t Endpoint = Usb::BulkInEndpoint;
    // Only this endpoint is drained; requests on other bulk IN endpoints stay queued until
    // cancelled.
    std::deque<CInRequest>& waiting = m_appearance->BulkIn[Endpoint];
    while (!waiting.empty())
    {
        const CInRequest request = waiting.front();
        // The error is checked before a frame is taken, so a failing request consumes no frame.
        // With a halt, each request fails with a stall in turn.
        const int error = m_appearance->Halted.contains(Endpoint) ? EPIPE : m_pipeFaults.ReadError(Endpoint);
        if (error != 0)
        {
            waiting.pop_front();
            FailIn(request, error);
            continue;
        }
        const std::optional<CBytes> frame = m_instrument.TakeBulkIn();
        if (!frame)
        {
            return;
        }
        waiting.pop_front();
        // A 600-byte frame against a 512-byte request sends 512 bytes with babble; the remaining
        // 88 are lost.
        const bool fits = frame->size() <= request.Length;
        ReplyBulk(request.Id, Endpoint, fits ? usb_redir_success : usb_redir_babble,
                  std::span(*frame).first(fits ? frame->size() : request.Length));
    }
}

// A stalled interrupt endpoint stops the host's receiving; it asks again once the halt is cleared.
void CRedirectedDevice::PumpInterrupt()
{
    constexpr std::uint8_t Endpoint = Usb::InterruptInEndpoint;
    // Interrupt data flows only after the host has started receiving on this endpoint.
    if (!m_appearance->InterruptReceiving.contains(Endpoint))
    {
        return;
    }
    // A fault halts the endpoint and stops receiving. An unsolicited stall status with id 0 tells
    // the host.
    const int error = m_appearance->Halted.contains(Endpoint) ? EPIPE : m_pipeFaults.ReadError(Endpoint);
    if (error != 0)
    {
        m_appearance->Halted.insert(Endpoint);
        m_appearance->InterruptReceiving.erase(Endpoint);
        usb_redir_interrupt_receiving_status_header status{usb_redir_stall, Endpoint};
        usbredirparser_send_interrupt_receiving_status(m_parser.Get(), 0, &status);
        return;
    }
    // Everything the instrument holds is sent now, with ids counting up from 1 across the
    // connection.
    while (std::optional<CBytes> data = m_instrument.TakeInterrupt())
    {
        usb_redir_interrupt_packet_header header{Endpoint, usb_redir_success,
                                                 static_cast<std::uint16_t>(data->size())};
        usbredirparser_send_interrupt_packet(m_parser.Get(), m_nextInterruptId++, &header, data->data(),
                                             static_cast<int>(data->size()));
    }
}

void CRedirectedDevice::FailIn(const CInRequest& request, int error)
{
    // Only EPIPE halts the endpoint; other errors fail just this transfer.
    if (error == EPIPE)
    {
        m_appearance->Halted.insert(request.Endpoint);
    }
    ReplyBulk(request.Id, request.Endpoint, StatusOf(error));
}

// IN replies carry their data, OUT replies the length that was taken.
void CRedirectedDevice::ReplyBulk(std::uint64_t id, std::uint8_t endpoint, std::uint8_t status,
                                  std::span<const std::uint8_t> data, std::uint32_t length)
{
    // IN replies count their data, while OUT replies report the length passed in, with no data.
    const auto total = static_cast<std::uint32_t>((endpoint & DirectionIn) != 0 ? data.size() : length);
    usb_redir_bulk_packet_header header{};
    header.endpoint = endpoint;
    header.status = status;
    header.length = static_cast<std::uint16_t>(total);
    header.length_high = static_cast<std::uint16_t>(total >> 16);
    // The library copies the data; it only takes it as a mutable pointer.
    usbredirparser_send_bulk_packet(m_parser.Get(), id, &header,
                                    data.empty() ? nullptr : const_cast<std::uint8_t*>(data.data()),
                                    static_cast<int>(data.size()));
}

} // namespace Frelk::Emulator::Usbredir
