// The description of one connected device, owned by its slot. GUI thread only.
#pragma once

#include "external/orvel/usb/DeviceFilter.h"

#include <cstdint>
#include <wx/string.h>

namespace Orvel::USB
{

// Device filters match against the product id and interface kind through Matches; the other
// getters expose single fields of the stored query.
class CUSBDeviceInfo
{
public:
    // Everything the capability query fills in; the slot index and the in-use mark are kept by
    // the description itself.
    struct CFields
    {
        std::int32_t InterfaceKind = -1; // 0 main processor, 1 trace output, 2 DSP monitor
        std::uint16_t InterfaceNumber = 0;
        std::uint16_t DeviceValue0 = 0;
        std::uint16_t HardwareRevision = 0;
        std::uint16_t Mode = 0;
        std::uint16_t BuildType = 0;
        wxString DeviceText;
        std::uint16_t VendorId = 0;
        // Stays 0xFFFFFFFF until Store supplies an id, and filters see that value on a device that
        // has not been described.
        std::uint32_t ProductId = 0xFFFFFFFF;
        std::uint16_t OsVersion = 0;
        std::uint16_t OsBuild = 0;
        std::uint32_t MaxMsgSize = 0;
        bool UsesDriverEvents = false;
        wxString InterfaceName;
        wxString Manufacturer;
        wxString Product;
        wxString SerialNumber;
        bool OldDriver = false;
    };

    explicit CUSBDeviceInfo(std::uint8_t slotIndex) : m_slotIndex(slotIndex) {}

    // Replaces every queried field at once and leaves the slot index and in-use mark as they were.
    void Store(const CFields& fields) { m_fields = fields; }
    const CFields& GetFields() const { return m_fields; }

    const wxString& GetProduct() const { return m_fields.Product; }
    std::uint16_t GetMode() const { return m_fields.Mode; }
    std::uint16_t GetHardwareRevision() const { return m_fields.HardwareRevision; }
    std::uint16_t GetOsVersion() const { return m_fields.OsVersion; }
    std::uint16_t GetOsBuild() const { return m_fields.OsBuild; }
    std::uint32_t GetProductId() const { return m_fields.ProductId; }
    std::int32_t GetInterfaceKind() const { return m_fields.InterfaceKind; }
    std::uint32_t GetMaxMsgSize() const { return m_fields.MaxMsgSize; }
    std::uint8_t GetSlotIndex() const { return m_slotIndex; }
    bool UsesDriverEvents() const { return m_fields.UsesDriverEvents; }
    bool IsInUse() const { return m_inUse; }
    // CFactory::CreateStream passes over a device marked in use when it picks a slot.
    void SetInUse(bool inUse) { m_inUse = inUse; }

    bool Matches(const CDeviceFilter& filter) const
    {
        // The filter sees the full 32-bit product id and the kind, which is -1 before any query
        // has been stored.
        return filter.Accepts(m_fields.ProductId, m_fields.InterfaceKind);
    }

private:
    CFields m_fields;
    std::uint8_t m_slotIndex;
    bool m_inUse = false;
};

} // namespace Orvel::USB
