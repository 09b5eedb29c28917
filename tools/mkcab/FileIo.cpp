#include "tools/mkcab/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Closes the descriptor when it goes out of scope.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~CFileDescriptor()
    {
        if (m_descriptor >= 0)
        {
            ::close(m_descriptor);
        }
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_descriptor; }
    // Closes now, for the caller to see the result (a delayed write error shows here).
    bool Close()
    {
        const int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0;
    }

private:
    int m_descriptor;
};

bool Failed(std::string& error, const std::string& what, const std::string& path, const std::string& reason)
{
    error = "cannot " + what + " " + path + ": " + reason;
    return false;
}

bool FailedWithErrno(std::string& error, const std::string& what, const std::string& path)
{
    return Failed(error, what, path, std::strerror(errno));
}

bool CheckReadable(const struct stat& status, const std::string& path, std::string& error)
{
    if (S_ISDIR(status.st_mode))
    {
        return Failed(error, "read", path, "it is a directory");
    }
    if (!S_ISREG(status.st_mode))
    {
        return Failed(error, "read", path, "it is not a regular file");
    }
    if (static_cast<std::uint64_t>(status.st_size) > LargestInputFile)
    {
        return Failed(error, "read", path, "it is larger than 64 MiB, more than any container can be");
    }
    return true;
}

// Reads at most one byte more than allowed: files under /proc say they are empty and are not.
bool ReadBounded(int descriptor, const std::string& path, std::vector<std::uint8_t>& bytes,
                 std::string& error)
{
    bytes.clear();
    std::uint8_t buffer[65536];
    while (true)
    {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count < 0)
        {
            return FailedWithErrno(error, "read", path);
        }
        if (count == 0)
        {
            return true;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
        if (bytes.size() > LargestInputFile)
        {
            return Failed(error, "read", path, "it is larger than 64 MiB, more than any container can be");
        }
    }
}

bool WriteAll(int descriptor, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty())
    {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return true;
}

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// A device or FIFO named as the output is written as it is: a file renamed over it would replace
// the device node itself.
bool WriteInPlace(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error)
{
    CFileDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    const bool written = file.Get() >= 0 && WriteAll(file.Get(), bytes) && file.Close();
    return written || FailedWithErrno(error, "write", path);
}

// Writes a file beside the target and renames it over the target once complete.
bool WriteBesideAndRename(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error)
{
    std::string temporary = DirectoryOf(path) + ".mkcab-XXXXXX";
    CFileDescriptor file(::mkstemp(temporary.data()));
    if (file.Get() < 0)
    {
        return FailedWithErrno(error, "write", path);
    }
    // mkstemp creates the file for its owner alone; a container is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const bool written = ::fchmod(file.Get(), 0666 & ~mask) == 0 && WriteAll(file.Get(), bytes) &&
                         ::fsync(file.Get()) == 0 && file.Close() &&
                         ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written)
    {
        const int writeError = errno;
        ::unlink(temporary.c_str());
        errno = writeError;
        return FailedWithErrno(error, "write", path);
    }
    return true;
}

} // namespace

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
    {
        return WriteBesideAndRename(path, bytes, error);
    }
    if (S_ISDIR(status.st_mode))
    {
        return Failed(error, "write", path, "it is a directory");
    }
    return WriteInPlace(path, bytes, error);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    // Non-blocking, so that opening a FIFO does not wait for a writer; the type check follows.
    const CFileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0)
    {
        return FailedWithErrno(error, "read", path);
    }
    struct stat status = {};
    if (::fstat(file.Get(), &status) != 0)
    {
        return FailedWithErrno(error, "read", path);
    }
    return CheckReadable(status, path, error) && ReadBounded(file.Get(), path, bytes, error);
}
