// The inspector half of mkcab: prints a container's entry table, image headers and section
// records, then runs the program's own start-up validation on it.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

// Returns whether the container passes the start-up validation. Safe on any bytes: nothing
// outside the container is read.
bool WriteContainerReport(std::span<const std::uint8_t> container, std::ostream& out);
