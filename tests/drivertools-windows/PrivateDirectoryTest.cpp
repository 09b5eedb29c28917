// The installer's directory: always a new one with an unpredictable name, for this user, the
// administrators and the system alone, and gone with everything in it afterwards.
#include "external/drivertools/windows/PrivateDirectory.h"

#include "tests/drivertools-windows/WindowsTestSupport.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>
#include <regex>
#include <sddl.h>

namespace
{

using DriverTools::Windows::CPrivateDirectory;
using DriverToolsWindowsTest::CScratchFolder;

TEST(PrivateDirectoryTest, IsNewWithARandomNameAndGoesWithItsFiles)
{
    const CScratchFolder parent;
    unsigned long error = 0;
    std::filesystem::path first;
    {
        auto one = CPrivateDirectory::Create(parent.Path(), "frelk-driver-", error);
        auto two = CPrivateDirectory::Create(parent.Path(), "frelk-driver-", error);
        ASSERT_TRUE(one && two) << error;
        first = one->Path();
        EXPECT_NE(one->Path(), two->Path());
        EXPECT_TRUE(
            std::regex_match(one->Path().filename().string(), std::regex("frelk-driver-[0-9a-f]{16}")))
            << one->Path();
        const auto file = one->WriteFile("Setup.exe", "bytes", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(DriverToolsWindowsTest::ReadFile(*file), "bytes");
        EXPECT_FALSE(one->WriteFile("Setup.exe", "again", error)) << "a file that exists is never reused";
        EXPECT_EQ(error, static_cast<unsigned long>(ERROR_FILE_EXISTS));
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(parent.Contents().empty());
}

// The list the directory is made with. (wine keeps no access lists of its own on files: what it
// reads back from a directory is its fixed default, so the list is checked as it is handed over.)
// An installer elevated as another administrator reads the package through the administrators'
// entry; nobody else may enter.
TEST(PrivateDirectoryTest, OnlyThisUserTheAdministratorsAndTheSystemMayEnterIt)
{
    unsigned long error = 0;
    const std::wstring access = CPrivateDirectory::PrivateAccess(error);
    ASSERT_FALSE(access.empty()) << error;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from the parent";
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present && acl != nullptr);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char user[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
    CloseHandle(token);
    unsigned char administrators[SECURITY_MAX_SID_SIZE];
    unsigned char system[SECURITY_MAX_SID_SIZE];
    DWORD administratorsSize = sizeof administrators;
    DWORD systemSize = sizeof system;
    ASSERT_TRUE(
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize));
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize));
    const PSID expected[] = {reinterpret_cast<TOKEN_USER*>(user)->User.Sid, administrators, system};

    ASSERT_EQ(acl->AceCount, 3);
    for (WORD index = 0; index < acl->AceCount; ++index)
    {
        SCOPED_TRACE(index);
        ACCESS_ALLOWED_ACE* entry = nullptr;
        ASSERT_TRUE(GetAce(acl, index, reinterpret_cast<void**>(&entry)));
        EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(entry->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(entry->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        EXPECT_TRUE(EqualSid(&entry->SidStart, expected[index]))
            << "the user's own, the administrators', the system's";
    }
    LocalFree(descriptor);
}

TEST(PrivateDirectoryTest, AParentThatIsNotThereIsAnError)
{
    const CScratchFolder parent;
    unsigned long error = 0;
    EXPECT_FALSE(CPrivateDirectory::Create(parent.Path() / "missing", "frelk-driver-", error));
    EXPECT_EQ(error, static_cast<unsigned long>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(CPrivateDirectory::Create({}, "frelk-driver-", error));
}

TEST(PrivateDirectoryTest, TheUsersTemporaryFolderIsKnown)
{
    const std::filesystem::path folder = CPrivateDirectory::UserTemporaryFolder();
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

} // namespace
