/*
 * Creates a directory that only its owner may enter and writes new files into it, each created
 * fresh with exclusive, no-follow flags. Errors come back as errno values, and the destructor
 * removes the directory with all its contents. A moved-from object holds an empty path and removes
 * nothing.
 */
#include "external/drivertools/linux/PrivateDirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace DriverTools
{

namespace
{

bool WriteAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        // A write interrupted by a signal before any byte went out is tried again instead of
        // failing.
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written < 0)
        {
            return false;
        }
        // A short write only advances the view: 10 bytes with 4 written leaves 6 for the next
        // round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::optional<CPrivateDirectory> CPrivateDirectory::Create(const std::filesystem::path& parent,
                                                           std::string_view prefix, int& systemError)
{
    // mkdtemp makes the directory with mode 0700, failing rather than reusing an existing name.
    std::string name = (parent / prefix).string() + "XXXXXX";
    // mkdtemp replaces the six X characters in the buffer itself, so name then holds the path that
    // was actually made.
    if (::mkdtemp(name.data()) == nullptr)
    {
        systemError = errno;
        return std::nullopt;
    }
    return CPrivateDirectory(std::move(name));
}

CPrivateDirectory::CPrivateDirectory(std::filesystem::path path) : m_path(std::move(path)) {}

CPrivateDirectory::CPrivateDirectory(CPrivateDirectory&& other) noexcept : m_path(std::move(other.m_path))
{
    // The source's path is cleared so that its destructor does not remove the directory that now
    // belongs to this object.
    other.m_path.clear();
}

CPrivateDirectory::~CPrivateDirectory()
{
    if (!m_path.empty())
    {
        // The destructor cannot report anything, so removal errors are dropped.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::optional<std::filesystem::path>
CPrivateDirectory::WriteFile(std::string_view name, std::string_view bytes, int& systemError) const
{
    const std::filesystem::path path = m_path / name;
    // O_EXCL fails if the name already exists, and O_NOFOLLOW refuses a symbolic link as the last
    // part of the path.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        systemError = errno;
        return std::nullopt;
    }
    const bool written = WriteAll(descriptor, bytes);
    // errno is saved before close, which may overwrite it.
    const int writeError = errno;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed)
    {
        systemError = written ? errno : writeError;
        return std::nullopt;
    }
    return path;
}

} // namespace DriverTools
