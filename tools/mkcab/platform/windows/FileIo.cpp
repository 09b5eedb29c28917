// Windows: the same contract through the standard library; a device cannot be named as a file
// there, so every write goes beside the target and is renamed over it.
#include "tools/mkcab/FileIo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

namespace
{

namespace fs = std::filesystem;

// Produces the same one-line message shape as the other FileIo.cpp, naming the action and the
// file.
bool Failed(std::string& error, const std::string& what, const std::string& path, const std::string& reason)
{
    error = "cannot " + what + " " + path + ": " + reason;
    return false;
}

// A missing or unreachable path fails here with the system's message. A failing file_size returns
// the largest uintmax_t, which exceeds LargestInputFile. One test therefore catches both an error
// and a too-large file, and code then tells them apart.
bool CheckReadable(const fs::path& file, const std::string& path, std::string& error)
{
    std::error_code code;
    const fs::file_status status = fs::status(file, code);
    if (code)
    {
        return Failed(error, "read", path, code.message());
    }
    if (fs::is_directory(status))
    {
        return Failed(error, "read", path, "it is a directory");
    }
    if (!fs::is_regular_file(status))
    {
        return Failed(error, "read", path, "it is not a regular file");
    }
    if (fs::file_size(file, code) > LargestInputFile || code)
    {
        return code ? Failed(error, "read", path, code.message())
                    : Failed(error, "read", path, "it is larger than 64 MiB, more than any container can be");
    }
    return true;
}

// A name beside the target that no other writer picks.
fs::path TemporaryBeside(const fs::path& target)
{
    // The name is two random_device values in hex. For a bare file name the parent path is empty,
    // so the temporary lands in the current directory, beside the target.
    std::random_device random;
    std::ostringstream name;
    name << ".mkcab-" << std::hex << random() << random();
    return target.parent_path() / name.str();
}

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    const fs::path file(path);
    if (!CheckReadable(file, path, error))
    {
        return false;
    }
    std::ifstream input(file, std::ios::binary);
    if (!input)
    {
        return Failed(error, "read", path, "it cannot be opened");
    }
    bytes.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    if (input.bad())
    {
        return Failed(error, "read", path, "reading failed");
    }
    // Checked again after reading, because the file can grow after its size was checked.
    if (bytes.size() > LargestInputFile)
    {
        return Failed(error, "read", path, "it is larger than 64 MiB, more than any container can be");
    }
    return true;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error)
{
    const fs::path target(path);
    std::error_code code;
    // An error from is_directory, such as a target that does not exist yet, counts as not a
    // directory, and writing goes ahead.
    if (fs::is_directory(target, code))
    {
        return Failed(error, "write", path, "it is a directory");
    }
    const fs::path temporary = TemporaryBeside(target);
    {
        std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        output.close();
        // Closing before the state test makes a failure that appears only on flush count as a
        // write failure; the partial temporary is then removed.
        if (!output)
        {
            fs::remove(temporary, code);
            return Failed(error, "write", path, "writing failed");
        }
    }
    // If rename fails, the temporary is removed before the error is reported.
    fs::rename(temporary, target, code);
    if (code)
    {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failed(error, "write", path, code.message());
    }
    return true;
}
