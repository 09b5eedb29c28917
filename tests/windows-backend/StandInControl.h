// The test controls of the stand-in winusb.dll: it hosts emulated instruments on an emulated bus
// in the test's process and answers the WinUsb_* calls for them. Plain C, so that nothing of the
// library's runtime crosses the module boundary. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

#ifdef FRELK_STANDIN_WINUSB_BUILD
#define FRELK_STANDIN_API extern "C" __declspec(dllexport)
#else
#define FRELK_STANDIN_API extern "C" __declspec(dllimport)
#endif

// A new emulated WinUSB instrument, plugged in; returns its number (0, 1, ...).
FRELK_STANDIN_API int StandIn_AddInstrument();
FRELK_STANDIN_API void StandIn_Unplug(int instrument);

// The device paths of the instruments present, each ended by a line feed, as much as fits
// (terminated); returns the length of the whole list.
FRELK_STANDIN_API std::size_t StandIn_ListPaths(char* buffer, std::size_t size);

// What CreateFileW gives for a listed path: a handle that WinUsb_Initialize accepts, owned by the
// caller (CloseHandle). INVALID_HANDLE_VALUE and the last error set for a path not present.
FRELK_STANDIN_API HANDLE StandIn_CreateFile(const char* path);

// The sizes of the frames the instrument has received, oldest first, as many as fit; returns
// how many there are.
FRELK_STANDIN_API std::size_t StandIn_ReceivedFrameSizes(int instrument, std::uint32_t* sizes,
                                                         std::size_t count);

// The SHORT_PACKET_TERMINATE policy last set on the instrument's pipe (0 when never set).
FRELK_STANDIN_API int StandIn_ShortPacketTerminate(int instrument, std::uint8_t pipeId);

// WinUSB transfers started with an OVERLAPPED and not yet completed.
FRELK_STANDIN_API std::size_t StandIn_TransfersInFlight();
