// The test controls of the stand-in winusb.dll: it hosts emulated instruments on an emulated bus
// in the test's process, answers the WinUsb_* calls for them, and plays the part of SetupAPI for
// the backend's device seam: which driver Windows gave each instrument, and the interfaces that
// driver registered. Plain C, so that nothing of the library's runtime crosses the module
// boundary. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <windows.h>

#ifdef FRELK_STANDIN_WINUSB_BUILD
#define FRELK_STANDIN_API extern "C" __declspec(dllexport)
#else
#define FRELK_STANDIN_API extern "C" __declspec(dllimport)
#endif

// How Windows came to serve an instrument.
enum EStandInDriver
{
    // The carried driver package: WinUSB, registering the package's interface class.
    StandInDriverPackage = 0,
    // None: the instrument is present, no interface of it.
    StandInNoDriver = 1,
    // What its Microsoft OS 2.0 descriptors ask for, read from the instrument as Windows reads them
    // when it plugs in: WinUSB under the class they name, or nothing without them.
    StandInOsDescriptors = 2,
};

// A new emulated WinUSB instrument, plugged in; returns its number (0, 1, ...). With
// StandInOsDescriptors the instrument presents descriptors naming msOsInterfaceGuid ("{...}"),
// none when it is empty; the other drivers ignore it.
FRELK_STANDIN_API int StandIn_AddInstrument(int driver, const char* msOsInterfaceGuid);
FRELK_STANDIN_API void StandIn_Unplug(int instrument);

// The device paths of the present interfaces of the class ("{...}"), each ended by a line feed,
// as much as fits (terminated); returns the length of the whole list.
FRELK_STANDIN_API std::size_t StandIn_ListPaths(const char* interfaceClass, char* buffer, std::size_t size);

// The present instruments' device nodes, one a line: instance id, service and the registered
// interface classes (comma-separated), separated by tabs; as ListPaths.
FRELK_STANDIN_API std::size_t StandIn_ListNodes(char* buffer, std::size_t size);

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

// The next transfer started on the instrument's pipe does not reach it: it completes (on the
// completion thread, as the system's do) with the Win32 error, as real WinUSB reports a stall
// (ERROR_GEN_FAILURE), a time-out (ERROR_SEM_TIMEOUT) or a device gone (ERROR_NO_SUCH_DEVICE).
FRELK_STANDIN_API void StandIn_FailNextTransfer(int instrument, std::uint8_t pipeId, DWORD error);

// From now on WinUsb_SetPipePolicy refuses PIPE_TRANSFER_TIMEOUT with the error (0: accepts it).
FRELK_STANDIN_API void StandIn_RefuseTimeoutPolicy(DWORD error);
