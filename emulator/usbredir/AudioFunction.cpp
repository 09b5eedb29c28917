/*
 * Builds the audio and MIDI function's descriptors as raw bytes and appends them to a copy of a
 * configuration descriptor set. WithAudioFunction parses the set only to find the next free
 * interface number. It then emits the control, streaming and MIDI interfaces in that order with
 * consecutive numbers, and finally patches the configuration header's total length and interface
 * count.
 */
#include "emulator/usbredir/AudioFunction.h"

#include "emulator/usbredir/ConfigurationLayout.h"

#include <algorithm>

namespace Frelk::Emulator::Usbredir
{

namespace
{

using CBytes = std::vector<std::uint8_t>;

constexpr std::uint8_t InterfaceType = 4;
constexpr std::uint8_t EndpointType = 5;
constexpr std::uint8_t ClassInterfaceType = 0x24;
constexpr std::uint8_t ClassEndpointType = 0x25;
constexpr std::uint8_t AudioClass = 1;
constexpr std::uint8_t AudioControl = 1;
constexpr std::uint8_t AudioStreaming = 2;
constexpr std::uint8_t MidiStreaming = 3;
constexpr std::uint8_t IsochronousAdaptive = 0x09;
constexpr std::uint8_t Bulk = 0x02;
// One millisecond of 48 kHz 16-bit stereo, at high speed every eighth microframe.
constexpr std::uint16_t PlaybackPacketSize = 192;
constexpr std::uint8_t PlaybackInterval = 4;
constexpr std::uint16_t BulkPacketSize = 512;

// Low and High split a value into little-endian bytes: BulkPacketSize 512 gives 0x00 then 0x02.
std::uint8_t Low(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value);
}

std::uint8_t High(std::uint32_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

void Append(CBytes& out, std::initializer_list<std::uint8_t> bytes)
{
    out.insert(out.end(), bytes);
}

void AppendInterface(CBytes& out, std::uint8_t number, std::uint8_t alt, std::uint8_t endpoints,
                     std::uint8_t subClass)
{
    // Standard interface descriptor: length 9, number, alternate setting, endpoint count, audio
    // class and subclass, then zero for protocol and string index.
    Append(out, {9, InterfaceType, number, alt, endpoints, AudioClass, subClass, 0, 0});
}

// Audio endpoints carry the two extra bytes of audio class 1.0 (refresh, synch address).
void AppendAudioEndpoint(CBytes& out, std::uint8_t address, std::uint8_t attributes, std::uint16_t packetSize,
                         std::uint8_t interval)
{
    Append(out, {9, EndpointType, address, attributes, Low(packetSize), High(packetSize), interval, 0, 0});
}

// Header naming the two streaming interfaces, a USB streaming input terminal (1) feeding a
// speaker output terminal (2): no units, so no controls to query.
void AppendControlInterface(CBytes& out, std::uint8_t first)
{
    AppendInterface(out, first, 0, 0, AudioControl);
    // Header (10), input terminal (12) and output terminal (9) give 31, the class-specific total
    // the header announces.
    constexpr std::uint16_t TotalLength = 10 + 12 + 9;
    // Header subtype 1, release 1.00 written as 0x00 0x01, the total length, then two streaming
    // interfaces numbered first+1 and first+2.
    Append(out, {10, ClassInterfaceType, 1, 0x00, 0x01, Low(TotalLength), High(TotalLength), 2,
                 static_cast<std::uint8_t>(first + 1), static_cast<std::uint8_t>(first + 2)});
    // Input terminal 1 of type 0x0101 (USB streaming) with two channels and channel configuration
    // 0x0003 (left and right front).
    Append(out, {12, ClassInterfaceType, 2, 1, 0x01, 0x01, 0, 2, 0x03, 0x00, 0, 0});
    // Output terminal 2 of type 0x0301 (speaker), fed from terminal 1.
    Append(out, {9, ClassInterfaceType, 3, 2, 0x01, 0x03, 0, 1, 0});
}

void AppendStreamingInterface(CBytes& out, std::uint8_t number)
{
    // Alternate setting 0 has no endpoints, so playback bandwidth is used only after the host
    // selects setting 1.
    AppendInterface(out, number, 0, 0, AudioStreaming);
    AppendInterface(out, number, 1, 1, AudioStreaming);
    // General descriptor linked to terminal 1, delay 1 frame, format tag 0x0001 (PCM).
    Append(out, {7, ClassInterfaceType, 1, 1, 1, 0x01, 0x00});
    // Format type I: 2 channels, 2-byte subframes, 16 bits, one discrete rate; 48000 is 0x00BB80,
    // written as 0x80 0xBB 0x00.
    Append(out, {11, ClassInterfaceType, 2, 1, 2, 2, 16, 1, Low(AudioSampleRate), High(AudioSampleRate),
                 static_cast<std::uint8_t>(AudioSampleRate >> 16)});
    AppendAudioEndpoint(out, AudioEndpoints::PlaybackOut, IsochronousAdaptive, PlaybackPacketSize,
                        PlaybackInterval);
    // Class-specific endpoint descriptor with no controls and no lock delay.
    Append(out, {7, ClassEndpointType, 1, 0, 0, 0, 0});
}

// Embedded jacks 1 (in) and 3 (out), wired to external jacks 4 (out) and 2 (in).
void AppendMidiInterface(CBytes& out, std::uint8_t number)
{
    AppendInterface(out, number, 0, 2, MidiStreaming);
    // MIDI header (7), two IN jacks (6 each) and two OUT jacks (9 each) add up to 37.
    constexpr std::uint16_t TotalLength = 7 + 6 + 6 + 9 + 9;
    Append(out, {7, ClassInterfaceType, 1, 0x00, 0x01, Low(TotalLength), High(TotalLength)});
    Append(out, {6, ClassInterfaceType, 2, 1, 1, 0});
    Append(out, {6, ClassInterfaceType, 2, 2, 2, 0});
    // Embedded OUT jack 3 takes its single input from external IN jack 2; the next line feeds
    // external OUT jack 4 from embedded IN jack 1.
    Append(out, {9, ClassInterfaceType, 3, 1, 3, 1, 2, 1, 0});
    Append(out, {9, ClassInterfaceType, 3, 2, 4, 1, 1, 1, 0});
    AppendAudioEndpoint(out, AudioEndpoints::MidiOut, Bulk, BulkPacketSize, 0);
    // Binds MidiOut to one embedded jack, IN jack 1; MidiIn below is bound to embedded OUT jack 3.
    Append(out, {5, ClassEndpointType, 1, 1, 1});
    AppendAudioEndpoint(out, AudioEndpoints::MidiIn, Bulk, BulkPacketSize, 0);
    Append(out, {5, ClassEndpointType, 1, 1, 3});
}

} // namespace

std::optional<CBytes> WithAudioFunction(std::span<const std::uint8_t> configuration)
{
    const std::optional<CConfigurationLayout> layout = CConfigurationLayout::Parse(configuration);
    if (!layout)
    {
        return std::nullopt;
    }
    // One past the highest interface number, or 0 when there are none: interfaces 0 and 2 give 3,
    // so the new ones are 3, 4 and 5.
    std::uint8_t first = 0;
    for (const CInterfaceLayout& existing : layout->Interfaces)
    {
        first = std::max<std::uint8_t>(first, static_cast<std::uint8_t>(existing.Number + 1));
    }
    CBytes out(configuration.begin(), configuration.end());
    AppendControlInterface(out, first);
    AppendStreamingInterface(out, static_cast<std::uint8_t>(first + 1));
    AppendMidiInterface(out, static_cast<std::uint8_t>(first + 2));
    // Bytes 2 and 3 hold wTotalLength. They are patched after appending so the total counts the
    // new descriptors, and the result passes Parse's exact length check.
    out[2] = Low(static_cast<std::uint32_t>(out.size()));
    out[3] = High(static_cast<std::uint32_t>(out.size()));
    // bNumInterfaces grows by the three appended interfaces.
    out[4] = static_cast<std::uint8_t>(out[4] + 3);
    return out;
}

} // namespace Frelk::Emulator::Usbredir
