// What the process sets up before anything else runs, so that a hostile start (closed standard
// streams, a reader that went away, too few descriptors, too little memory) ends with a clear
// text or is survived, and never with a crash. Main thread, before the toolkit starts.
#pragma once

#include <optional>
#include <string>

// Opens each of the standard descriptors 0-2 that is closed on /dev/null: otherwise the next
// descriptor the program opens would take its number, and text meant for the terminal would land
// in a pipe of our own. A closed input then reads as ended, a closed output swallows the text.
void OpenClosedStandardStreams();

// A reader that has gone (`| head`) must not end the program halfway through an update: writes
// to it fail instead, and the text is lost.
void IgnoreBrokenPipes();

// The fewest descriptors a run needs, with a margin: the console on the emulated bus uses about a
// dozen, the window and libusb some more.
inline constexpr long NeededDescriptors = 64;
// The least address space a run needs, with a margin: a whole update peaks at about 450 MiB in the
// console and 650 MiB in the window (mostly reserved thread stacks and libraries). An update that
// runs out of memory halfway would leave the instrument without a working OS, so the program
// does not start with less.
inline constexpr long NeededAddressSpaceMiB = 1024;

// Raises the soft limits on open descriptors and on address space to what a run needs, if the
// hard limits allow it. Returns the text that ends the program when they do not.
std::optional<std::string> EnsureResources();

// Inside a catch block: one line that names what went wrong, for an exception that nothing
// handled (most likely a lack of memory or threads).
std::string UnhandledExceptionText();
