// The instrument's name in window texts and messages, for every layer that shows it.
#pragma once

inline constexpr const char* ProductName = "Frelk Solen 3";
