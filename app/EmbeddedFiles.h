// Files compiled into the program, so that nothing is read from disk at run time.
#pragma once

#include <cstdint>
#include <span>

std::span<const std::uint8_t> EmbeddedLayout(); // gui.xrc
std::span<const std::uint8_t> EmbeddedLogo();   // logo.png
// The logo drawn for screens scaled to 150 % and 200 %: the toolkit picks the one the scale asks for.
std::span<const std::uint8_t> EmbeddedLogo150(); // logo-150.png
std::span<const std::uint8_t> EmbeddedLogo200(); // logo-200.png
std::span<const std::uint8_t> EmbeddedIcon();    // icon.png
