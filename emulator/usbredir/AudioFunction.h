// The class-compliant USB audio and MIDI function that the instrument's OS offers beside its own
// interface, so that a host's audio driver (snd-usb-audio on Linux) takes those interfaces while
// the program takes the instrument's: an audio control interface, an audio streaming interface
// (48 kHz 16-bit stereo playback, alternate setting 1) and a MIDI streaming interface with one
// jack each way. USB Audio Class 1.0 and USB MIDI 1.0 descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Frelk::Emulator::Usbredir
{

// Its endpoints; none of them is one of the instrument's.
namespace AudioEndpoints
{
inline constexpr std::uint8_t PlaybackOut = 0x03; // isochronous, audio streaming alternate setting 1
inline constexpr std::uint8_t MidiOut = 0x04;     // bulk
inline constexpr std::uint8_t MidiIn = 0x84;      // bulk
} // namespace AudioEndpoints

inline constexpr std::uint32_t AudioSampleRate = 48000;

// The configuration descriptor set with the audio function's three interfaces appended, numbered
// after the highest interface number it has; nothing when it is not a configuration descriptor set.
std::optional<std::vector<std::uint8_t>> WithAudioFunction(std::span<const std::uint8_t> configuration);

} // namespace Frelk::Emulator::Usbredir
