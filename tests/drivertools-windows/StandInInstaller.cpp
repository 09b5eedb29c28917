// Stands in for the driver installer in the runner's tests. It writes its own path and its working
// directory, one a line, into the file that FRELK_STAND_IN_MARKER names, waits
// FRELK_STAND_IN_SLEEP_MS milliseconds and ends with the exit code FRELK_STAND_IN_EXIT_CODE (0
// without it).
// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <cstdio>
#include <cstdlib>

int wmain()
{
    char program[MAX_PATH];
    char directory[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    GetCurrentDirectoryA(MAX_PATH, directory);
    if (const char* marker = std::getenv("FRELK_STAND_IN_MARKER"))
    {
        if (std::FILE* file = std::fopen(marker, "w"))
        {
            std::fprintf(file, "%s\n%s\n", program, directory);
            std::fclose(file);
        }
    }
    if (const char* sleep = std::getenv("FRELK_STAND_IN_SLEEP_MS"))
    {
        Sleep(static_cast<DWORD>(std::atoi(sleep)));
    }
    const char* exitCode = std::getenv("FRELK_STAND_IN_EXIT_CODE");
    return exitCode != nullptr ? std::atoi(exitCode) : 0;
}
