// Whole-file reads and writes for mkcab.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes);
