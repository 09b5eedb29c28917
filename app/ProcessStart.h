// What the process sets up before anything else runs, so that a hostile start (closed standard
// streams, a reader that went away, too few descriptors, too little memory) ends with a clear
// text or is survived, and never with a crash. Main thread, before the toolkit starts.
#pragma once

#include <optional>
#include <string>

// Opens each of the standard descriptors 0-2 that is closed on /dev/null: otherwise the next
// descriptor the program opens would take its number, and text meant for the terminal would land
// in a pipe of our own. A closed input then reads as ended, a closed output swallows the text.
// True when standard output was closed (Linux; a Windows GUI program often has none of its own).
bool OpenClosedStandardStreams();

// A write that cannot be done must not end the program halfway through an update: a reader that
// has gone (`| head`) or a file that reached the size limit (`ulimit -f`, the diagnostic log)
// fails the write instead, and the text is lost.
void IgnoreWriteSignals();

// A failure that nothing handles (an exception that leaves a thread, a library that gives up
// because it cannot make a thread or a pipe) ends the program like one that main catches: the
// line of UnhandledExceptionText on standard error, into the log and naming it, and status 1;
// never a crash. Main thread, first thing.
void EndUnhandledFailuresWithOneLine();
// Its part for the platform's libraries that would end the program by themselves.
void RouteLibraryFailures();

// The fewest descriptors a run needs, with a margin: the console on the emulated bus uses about a
// dozen, the window and libusb some more.
inline constexpr long NeededDescriptors = 64;
// Of them, the fewest that must be free at start: descriptors the program inherited take from
// the limit, and without a few free ones the toolkit cannot even make its event loop's pipe.
inline constexpr long NeededFreeDescriptors = 32;
// The least address space a run needs, with a margin: a whole update peaks at about 450 MiB in the
// console and 650 MiB in the window (mostly reserved thread stacks and libraries). An update that
// runs out of memory halfway would leave the instrument without a working OS, so the program
// does not start with less.
inline constexpr long NeededAddressSpaceMiB = 1024;

// Raises the soft limits on open descriptors and on address space to what a run needs, if the
// hard limits allow it, and checks that enough descriptors are free. Returns the text that ends
// the program when they do not.
std::optional<std::string> EnsureResources();

// Inside a catch block: one line that names what went wrong, for an exception that nothing
// handled (most likely a lack of memory or threads).
std::string UnhandledExceptionText();

// The same line for a failure described by cause.
std::string CannotGoOnText(const std::string& cause);

// The line that says what (the listing, the help) could not be written to standard output, and
// the system's error that says why.
std::string UnwrittenOutputText(const std::string& what, int error);

// Says line (a failure that ends the program) on standard error, naming the log, and in the log.
void ReportEndingFailure(const std::string& line);

// Ends the program at once with status 1 after saying line on standard error (naming the log)
// and in the log. Any thread.
[[noreturn]] void EndProgramWithLine(const std::string& line);
