/*
 * Hosts one emulated instrument on the umockdev test bed. The constructor builds the instrument on
 * the adapter thread. Each time the instrument attaches, Appear gives it a fresh address, a new
 * usbfs server whose ioctl handler sits on the device node, and a sysfs record. OnDetached moves
 * the current appearance into m_former, disconnects its server and posts the record's removal to
 * the adapter thread. m_lock guards the appearances and the access flag, because notifications
 * come on any thread. Destruction retires every server before the instrument goes, and detaches
 * their handlers only after that.
 */
#include "tests/umockdev/UmockdevDevice.h"

#include "emulator/DeviceDescription.h"
#include "tests/umockdev/Testbed.h"

#include <utility>

namespace Frelk::Umockdev
{

namespace
{

constexpr std::uint8_t BusNumber = 1;

// The device descriptor is followed directly by the configuration descriptor; this is built once
// and reused for every appearance.
std::vector<std::uint8_t> DescriptorsOf(const Emulator::CInstrumentConfig& config)
{
    const Emulator::CDeviceDescription description(config);
    std::vector<std::uint8_t> descriptors = description.DeviceDescriptor();
    const std::vector<std::uint8_t> configuration = description.ConfigurationDescriptor();
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    return descriptors;
}

} // namespace

CUmockdevDevice::CUmockdevDevice(CBusParts parts, std::uint8_t port, Emulator::CInstrumentConfig config,
                                 bool plugged)
    : m_parts(std::move(parts)), m_port(port),
      m_interfaceNumber(static_cast<std::uint8_t>(config.InterfaceNumber)),
      m_descriptors(DescriptorsOf(config))
{
    // The lambda captures the constructor's arguments by reference and moves from config, so it
    // relies on running to its end before the constructor returns.
    m_parts.Thread.RunSync(
        [&]
        {
            // m_instrument must be set before Appear, which dereferences it; an instrument built
            // unplugged first appears through OnAttached.
            m_instrument = std::make_unique<Emulator::CEmulatedInstrument>(*this, std::move(config), plugged);
            if (m_instrument->IsAttached())
            {
                Appear();
            }
        });
}

// The servers stop calling the instrument before it goes; their handlers are detached after.
CUmockdevDevice::~CUmockdevDevice()
{
    // The appearances are taken out under the lock, and the servers and test bed are then called
    // outside it.
    std::vector<CAppearance> appearances;
    {
        std::lock_guard lock(m_lock);
        appearances = std::move(m_former);
        if (m_current)
        {
            appearances.push_back(std::move(*m_current));
            m_current.reset();
        }
    }
    // Retiring every server before m_instrument is reset means no ioctl still running can reach an
    // instrument that is being destroyed.
    for (const CAppearance& appearance : appearances)
    {
        appearance.Server->Retire();
    }
    m_instrument.reset();
    for (const CAppearance& appearance : appearances)
    {
        m_parts.Testbed.DetachIoctl(DeviceNodePath(appearance.Node));
    }
}

std::optional<CUsbDeviceNode> CUmockdevDevice::CurrentNode() const
{
    std::lock_guard lock(m_lock);
    return m_current ? std::optional(m_current->Node) : std::nullopt;
}

void CUmockdevDevice::SetAccess(bool allowed)
{
    std::optional<CUsbDeviceNode> node;
    {
        std::lock_guard lock(m_lock);
        // Stored even while the instrument is away, so that Appear applies it to the next
        // appearance.
        m_accessAllowed = allowed;
        node = m_current ? std::optional(m_current->Node) : std::nullopt;
    }
    if (node)
    {
        m_parts.Testbed.SetNodeAccess(DeviceNodePath(*node), allowed);
    }
}

void CUmockdevDevice::Schedule(std::chrono::microseconds delay, std::function<void()> task)
{
    m_parts.Thread.Schedule(delay, std::move(task));
}

void CUmockdevDevice::OnBulkInReady()
{
    if (auto server = CurrentServer())
    {
        server->OnInDataReady();
    }
}

void CUmockdevDevice::OnInterruptReady()
{
    OnBulkInReady();
}

// The server answers ENODEV at once; the device's files go on the adapter thread.
void CUmockdevDevice::OnDetached()
{
    std::optional<CAppearance> gone;
    {
        std::lock_guard lock(m_lock);
        // std::exchange leaves m_current empty, so a second OnDetached with no appearance in
        // between returns early. The old appearance moves to m_former, where its handler stays
        // attached so that clients can still reap URBs that had completed.
        gone = std::exchange(m_current, std::nullopt);
        if (gone)
        {
            m_former.push_back(*gone);
        }
    }
    if (!gone)
    {
        return;
    }
    m_pipeFaults->OnDetached();
    gone->Server->Disconnect();
    // The sysfs path is captured by value, because the node is no longer held in m_current.
    m_parts.Thread.Post([this, sysfsPath = SysfsPath(gone->Node)]
                        { m_parts.Testbed.RemoveDevice(sysfsPath); });
}

void CUmockdevDevice::OnAttached()
{
    // Posted rather than run here, because Appear must change the test bed on the adapter thread.
    m_parts.Thread.Post([this] { Appear(); });
}

// The handler is attached before the device is added, whose "add" uevent may be answered by an
// open at once. Access is taken away right after that uevent; nothing opens a device that fast.
void CUmockdevDevice::Appear()
{
    // NextAddress is called on every appearance, so a device that comes back gets a new address.
    const CUsbDeviceNode node{BusNumber, m_port, m_parts.NextAddress(), m_descriptors};
    // The server shares m_pipeFaults and m_kernelDriver, so settings made earlier, or while it is
    // away, apply to it.
    auto server = CUsbdevfsServer::Create(*m_instrument, m_interfaceNumber, m_pipeFaults, m_kernelDriver);
    m_parts.Testbed.AttachIoctl(DeviceNodePath(node), server->Handler());
    bool allowed = true;
    {
        std::lock_guard lock(m_lock);
        // m_current is set before AddDevice, so a notification that arrives after the uevent
        // already finds this server.
        m_current = CAppearance{node, std::move(server)};
        allowed = m_accessAllowed;
    }
    m_parts.Testbed.AddDevice(UsbDeviceRecord(node));
    if (!allowed)
    {
        m_parts.Testbed.SetNodeAccess(DeviceNodePath(node), false);
    }
}

std::shared_ptr<CUsbdevfsServer> CUmockdevDevice::CurrentServer() const
{
    std::lock_guard lock(m_lock);
    return m_current ? m_current->Server : nullptr;
}

} // namespace Frelk::Umockdev
