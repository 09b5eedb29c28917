// Stands in for the driver package's installer (pnputil) in the runner's tests. Into the file
// that FRELK_STAND_IN_MARKER names it writes, one a line: its own path, its working directory, its
// arguments, and the first line of the INF that its second argument names and of the catalog
// beside it ("-" for one that is not there). It then waits FRELK_STAND_IN_SLEEP_MS milliseconds
// and ends with the exit code FRELK_STAND_IN_EXIT_CODE (0 without it).
// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace
{

std::string FirstLine(const std::wstring& path)
{
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
    {
        return "-";
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    {
        text.pop_back();
    }
    return text;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace

int wmain(int argc, wchar_t** argv)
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
            std::wstring inf;
            for (int index = 1; index < argc; ++index)
            {
                std::fprintf(file, "%s%s", index > 1 ? " " : "", Narrow(argv[index]).c_str());
            }
            std::fprintf(file, "\n");
            if (argc > 2)
            {
                inf = argv[2];
                std::wstring catalog = inf.substr(0, inf.rfind(L'.')) + L".cat";
                std::fprintf(file, "%s\n%s\n", FirstLine(inf).c_str(), FirstLine(catalog).c_str());
            }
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
