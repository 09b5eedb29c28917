#include "external/log/platform/LogFile.h"

#include "external/log/DiagnosticLog.h"
#include "external/log/RunFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Frelk::Log
{

namespace
{

constexpr mode_t PrivateFolder = 0700;
constexpr mode_t PrivateFile = 0600;

// Opens an existing entry of the folder for reading without following a link or waiting on a
// pipe; -1 unless it is a plain file.
int OpenPlainFile(const std::filesystem::path& path, struct stat& status)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)))
    {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty())
    {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

long ProcessId()
{
    return static_cast<long>(getpid());
}

// The folders above are made like the XDG rules ask, open to the user alone. A folder of the
// user's own that others may read is closed; one of another user's is left alone and not used.
bool PrepareLogFolder(const std::filesystem::path& folder)
{
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder)
    {
        made /= part;
        if (mkdir(made.c_str(), PrivateFolder) != 0 && errno != EEXIST)
        {
            return false;
        }
    }
    struct stat status
    {
    };
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
    {
        return false;
    }
    if ((status.st_mode & 077) != 0)
    {
        chmod(folder.c_str(), PrivateFolder);
    }
    return true;
}

// O_EXCL fails on any name that exists, a link included. The lock marks the file as in use: it
// goes when the file is closed, also when the program dies.
std::FILE* CreateRunFile(const std::filesystem::path& path)
{
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, PrivateFile);
    if (fd < 0)
    {
        return nullptr;
    }
    flock(fd, LOCK_EX | LOCK_NB);
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr)
    {
        const int error = errno;
        unlink(path.c_str());
        close(fd);
        errno = error;
    }
    return file;
}

// A run that still goes on holds its file's lock.
void RemoveEndedRun(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    const int fd = OpenPlainFile(path, status);
    if (fd < 0)
    {
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        unlink(path.c_str());
    }
    close(fd);
}

std::optional<std::string> ReadFolderFile(const std::filesystem::path& path, std::size_t limit)
{
    struct stat status
    {
    };
    const int fd = OpenPlainFile(path, status);
    if (fd < 0)
    {
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (static_cast<std::uintmax_t>(status.st_size) <= limit)
    {
        text.emplace(static_cast<std::size_t>(status.st_size), '\0');
        const ssize_t read = ::read(fd, text->data(), text->size());
        text->resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    }
    close(fd);
    return text;
}

// rename replaces the entry itself, whatever it is, and never writes through a link.
bool ReplaceFolderFile(const std::filesystem::path& path, std::string_view text)
{
    const std::filesystem::path temporary = path.string() + "." + std::to_string(getpid()) + ".new";
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, PrivateFile);
    if (fd < 0)
    {
        return false;
    }
    const bool written = WriteAll(fd, text);
    const bool closed = close(fd) == 0;
    if (written && closed && rename(temporary.c_str(), path.c_str()) == 0)
    {
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

// The runs hold the lock for a few file operations only: a short poll is enough.
CFolderLock::CFolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait)
{
    const std::filesystem::path path = folder / FolderLockName;
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, PrivateFile);
    struct stat status
    {
    };
    if (fd < 0)
    {
        return;
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    {
        close(fd);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
        {
            close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_handle = fd;
}

CFolderLock::~CFolderLock()
{
    if (IsHeld())
    {
        close(static_cast<int>(m_handle));
    }
}

std::filesystem::path DefaultLogDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG ignores a relative path here.
    if (state != nullptr && state[0] == '/')
    {
        return std::filesystem::path(state) / LogFolderName;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
    {
        return std::filesystem::path(home) / ".local" / "state" / LogFolderName;
    }
    return {};
}

std::string_view DefaultLogLocation()
{
    return "$XDG_STATE_HOME/frelk-os-update/frelk-os-update-<start>-<process id>.log\n"
           "(by default under ~/.local/state)";
}

} // namespace Frelk::Log
