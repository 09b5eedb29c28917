// Whole-file reads and writes for mkcab. A read takes only regular files of at most
// LargestInputFile bytes and never blocks on a FIFO or reads without end from a device; a write
// goes to a file beside the target that replaces it only once complete, so a failed write (a full
// disk) leaves the old file or none, never a truncated one. Failures come back as one line of text
// that names the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Larger than any container can be: the carried one is under 4 MiB.
inline constexpr std::uint64_t LargestInputFile = 64ull * 1024 * 1024;

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);
