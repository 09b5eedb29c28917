/*
 * Makes the private directory: Create builds a security descriptor from PrivateAccess, which
 * embeds the current user's SID read from the process token, and creates a directory named prefix
 * plus random hex with it, trying new names on collisions. WriteFile then adds files that must be
 * new, and Remove or the destructor deletes the whole tree. The move constructor clears the
 * source, so only one object ever removes a given directory.
 */
#include "external/drivertools/windows/PrivateDirectory.h"

#include "external/win32/Win32Text.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <algorithm>
#include <bcrypt.h>
#include <memory>
#include <sddl.h>
#include <system_error>
#include <utility>

namespace DriverTools::Windows
{

namespace
{

// Number of random names tried; only a name that exists already leads to another try.
constexpr int CreateAttempts = 8;

struct CLocalFree
{
    void operator()(void* memory) const { LocalFree(memory); }
};

struct CHandleClose
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using CHandle = std::unique_ptr<void, CHandleClose>;

// The current user's SID as text ("S-1-5-21-..."); empty with systemError set on failure.
std::wstring CurrentUserSid(unsigned long& systemError)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    {
        systemError = GetLastError();
        return {};
    }
    // Owned from here, so the token is closed on every return below.
    const CHandle tokenHandle(token);
    DWORD size = 0;
    // This first call only asks for the size, so its failure is expected; size stays 0 when even
    // that fails.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    wchar_t* text = nullptr;
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.get(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
    {
        systemError = GetLastError();
        return {};
    }
    const std::unique_ptr<wchar_t, CLocalFree> owned(text);
    // The returned wstring is built from text before owned frees it with LocalFree.
    return text;
}

std::unique_ptr<void, CLocalFree> PrivateDescriptor(unsigned long& systemError)
{
    const std::wstring text = CPrivateDirectory::PrivateAccess(systemError);
    if (text.empty())
    {
        return nullptr;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    {
        systemError = GetLastError();
        return nullptr;
    }
    // The converted descriptor is memory to be freed with LocalFree, hence the deleter.
    return std::unique_ptr<void, CLocalFree>(descriptor);
}

// 16 hex digits from the system's random number generator; empty with systemError on failure.
std::wstring RandomName(unsigned long& systemError)
{
    unsigned char bytes[8];
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0)
    {
        systemError = static_cast<unsigned long>(status);
        return {};
    }
    static constexpr wchar_t Digits[] = L"0123456789abcdef";
    std::wstring name;
    for (const unsigned char byte : bytes)
    {
        // High nibble first: the byte 0x3c gives "3c", so eight bytes give 16 digits.
        name.push_back(Digits[byte >> 4]);
        name.push_back(Digits[byte & 0xF]);
    }
    return name;
}

} // namespace

// BA: the built-in administrators group, SY: the local system account.
std::wstring CPrivateDirectory::PrivateAccess(unsigned long& systemError)
{
    const std::wstring sid = CurrentUserSid(systemError);
    return sid.empty() ? std::wstring() : L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
}

std::filesystem::path CPrivateDirectory::UserTemporaryFolder()
{
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    // A result above MAX_PATH + 1 is the size the path needs, not a length written; a good result
    // keeps the path's trailing backslash.
    if (length == 0 || length > MAX_PATH + 1)
    {
        return {};
    }
    return std::filesystem::path(std::wstring(buffer, length));
}

std::optional<CPrivateDirectory> CPrivateDirectory::Create(const std::filesystem::path& parent,
                                                           std::string_view prefix,
                                                           unsigned long& systemError)
{
    if (parent.empty())
    {
        systemError = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    // Kept alive through the whole loop, as attributes points into it.
    const auto descriptor = PrivateDescriptor(systemError);
    if (!descriptor)
    {
        return std::nullopt;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    // A name that exists already, whoever made it, is passed over: the directory is always new.
    for (int attempt = 0; attempt < CreateAttempts; ++attempt)
    {
        const std::wstring random = RandomName(systemError);
        if (random.empty())
        {
            return std::nullopt;
        }
        std::filesystem::path path = parent / (Frelk::Win32::ToWide(prefix) + random);
        if (CreateDirectoryW(path.c_str(), &attributes))
        {
            return CPrivateDirectory(std::move(path));
        }
        systemError = GetLastError();
        if (systemError != ERROR_ALREADY_EXISTS)
        {
            return std::nullopt;
        }
    }
    // After eight names that all existed, systemError is still ERROR_ALREADY_EXISTS.
    return std::nullopt;
}

CPrivateDirectory::CPrivateDirectory(std::filesystem::path path) : m_path(std::move(path)) {}

CPrivateDirectory::CPrivateDirectory(CPrivateDirectory&& other) noexcept : m_path(std::move(other.m_path))
{
    // Cleared so that the moved-from object's destructor finds nothing to remove.
    other.m_path.clear();
}

CPrivateDirectory::~CPrivateDirectory()
{
    Remove();
}

bool CPrivateDirectory::Remove()
{
    if (m_path.empty())
    {
        return true;
    }
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    // On failure m_path stays, so Path() still names what is left and a later Remove can try
    // again.
    if (error)
    {
        return false;
    }
    m_path.clear();
    return true;
}

std::optional<std::filesystem::path>
CPrivateDirectory::WriteFile(std::string_view name, std::string_view bytes, unsigned long& systemError) const
{
    std::filesystem::path path = m_path / Frelk::Win32::ToWide(name);
    // CREATE_NEW fails on an existing name, and share mode 0 keeps others from opening the file
    // while it is written.
    const HANDLE created =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE)
    {
        systemError = GetLastError();
        return std::nullopt;
    }
    const CHandle file(created);
    std::size_t done = 0;
    while (done < bytes.size())
    {
        // Written in pieces of at most 1 MiB (1 << 20 bytes), as one WriteFile takes a DWORD
        // count; 2.5 MiB takes three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        // A write that moves no byte ends the loop, which would otherwise never finish.
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0)
        {
            systemError = GetLastError();
            return std::nullopt;
        }
        done += written;
    }
    return path;
}

} // namespace DriverTools::Windows
