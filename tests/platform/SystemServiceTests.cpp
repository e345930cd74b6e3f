/*
 * Tests the platform services other than processes. These are the private temporary directory and
 * how it deals with entries others planted, file writes that do not follow links, unique file
 * creation, registry reads, shared-library loading, and the replaceable folder dialog and message
 * pump. On POSIX the registry is a per-user text store; on Windows it is the system registry.
 * ScopedVariable points TMPDIR, TMP, XDG_RUNTIME_DIR and XDG_CONFIG_HOME at scratch directories,
 * so each test works in a directory of its own.
 */
#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "platform/Registry.h"
#include "platform/TempDir.h"
#include "platform/UserInterface.h"
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane::platform {
namespace {

using testing::ScopedVariable;
using testing::ScratchDirectory;

TEST(TempDir, PrivateDirectoryExistsAndIsReused) {
    ScratchDirectory scratch;
    // The temporary directory of POSIX and of Windows.
    ScopedVariable tmpdir("TMPDIR", scratch.Path());
    // XDG_RUNTIME_DIR is unset so that the runtime folder cannot be chosen over the temporary
    // directory.
    ScopedVariable tmp("TMP", scratch.Path());
    ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string first = PrivateTempDirectory();
    EXPECT_TRUE(DirectoryExists(first));
    // A second call returns the same path, which has no trailing separator and lies below
    // UserTempDirectory.
    EXPECT_EQ(PrivateTempDirectory(), first);
    EXPECT_FALSE(first.ends_with('/') || first.ends_with('\\'));
    EXPECT_TRUE(first.starts_with(UserTempDirectory())) << first;
}

#ifndef _WIN32
// Members are set up in declaration order, so scratch exists before TMPDIR takes its path and
// before expected is built from it. For example, uid 1000 gives scratch/corvane-1000.
class PrivateTempDirectoryTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;
    ScopedVariable tmpdir{"TMPDIR", scratch.Path()};
    ScopedVariable runtime{"XDG_RUNTIME_DIR", std::nullopt};
    std::string expected = scratch.Path() + "/corvane-" + std::to_string(::geteuid());

    // The message of the thrown EPlatformError is returned, or "no error", so an unexpected
    // success shows in the comparison.
    std::string Failure() {
        try {
            PrivateTempDirectory();
        } catch (const EPlatformError& error) {
            return error.what();
        }
        return "no error";
    }
};

TEST_F(PrivateTempDirectoryTest, IsCreatedInsideTMPDIRWithMode0700) {
    EXPECT_EQ(PrivateTempDirectory(), expected);
    struct stat info {};
    ASSERT_EQ(::stat(expected.c_str(), &info), 0);
    // Only the permission bits are compared. They must be exactly 0700, so nobody but the owner
    // has any access.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The user's runtime folder comes first when it is set to a folder; TMPDIR otherwise.
TEST_F(PrivateTempDirectoryTest, LiesInTheRuntimeFolderWhenThereIsOne) {
    ScratchDirectory runtimeFolder;
    const std::string inRuntime = runtimeFolder.Path() + "/corvane-" + std::to_string(::geteuid());
    // A runtime folder with or without a trailing slash gives the same path, with no doubled
    // separator. A missing folder, a relative value or an empty value falls back to TMPDIR.
    const struct {
        std::string value;
        std::string directory;
    } cases[] = {
        {runtimeFolder.Path(), inRuntime},
        {runtimeFolder.Path() + "/", inRuntime},
        {runtimeFolder.Path() + "/missing", expected},
        {"relative", expected},
        {"", expected},
    };
    for (const auto& c : cases) {
        // The variable is set anew for each case and put back at the end of each pass.
        ScopedVariable value("XDG_RUNTIME_DIR", c.value);
        EXPECT_EQ(PrivateTempDirectory(), c.directory) << c.value;
    }
}

TEST_F(PrivateTempDirectoryTest, ReplacesADirectoryOfOursThatOthersCouldReach) {
    // What someone planted while it was open: a link to a file of ours and a file they may hold open.
    ScratchDirectory elsewhere;
    const std::string victim = elsewhere.File("victim");
    std::ofstream(victim) << "precious";
    // The expected directory is created open to everyone. The chmod after it sets the mode the
    // umask may have reduced. A link to a file elsewhere and a foreign file are then placed
    // inside.
    ASSERT_EQ(::mkdir(expected.c_str(), 0777), 0);
    ::chmod(expected.c_str(), 0777);
    ASSERT_EQ(::symlink(victim.c_str(), (expected + "/LumoraRunCorvane.cvscr").c_str()), 0);
    std::ofstream(expected + "/planted") << "foreign";

    // The same path comes back, but as a fresh, empty 0700 directory. lstat is used so that a link
    // in its place would not pass as a directory.
    EXPECT_EQ(PrivateTempDirectory(), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(expected));
    // Nothing of the old directory is left beside it, and the file behind the link is untouched.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("corvane-") && entry.path() != expected)
            << entry.path();
    // The victim still holds its bytes, so the planted link was never written through while the
    // old directory was dealt with.
    EXPECT_EQ(testing_support::ReadFileBytes(victim), "precious");
}

TEST_F(PrivateTempDirectoryTest, RefusesALinkOrAFileOfOursInItsPlace) {
    ScratchDirectory elsewhere;
    // A link to a directory stands where the private directory should be.
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), expected.c_str()), 0);
    const std::string refusal = "Temporary directory " + expected +
                                " is not a directory. Remove it, or set TMPDIR to a directory of "
                                "your own.";
    // The link is refused with an exact message, and after it a plain file gets the same refusal.
    EXPECT_EQ(Failure(), refusal);
    ::unlink(expected.c_str());
    std::ofstream(expected) << "planted";
    EXPECT_EQ(Failure(), refusal);
}

TEST_F(PrivateTempDirectoryTest, RefusesAnEntryOfAnotherUserNamingTheOwner) {
    // Only root can give an entry to another owner, so the test is skipped for other users.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand an entry to another user";
    // A user without a name shows as its uid; the name of one that has one is tested with "nobody".
    const struct {
        uid_t owner;
        std::string shown;
        bool directory;
    } cases[] = {{4321, "uid 4321", true}, {65534, "nobody", false}};
    // Each case makes the entry, a directory or a link, and gives it to the other owner. lchown
    // changes the link itself rather than its target. The entry is removed at the end of the pass,
    // so the next case starts clean.
    for (const auto& c : cases) {
        if (c.directory) {
            ASSERT_EQ(::mkdir(expected.c_str(), 0700), 0);
        } else {
            ASSERT_EQ(::symlink("/tmp", expected.c_str()), 0);
        }
        ASSERT_EQ(::lchown(expected.c_str(), c.owner, c.owner), 0);
        // An owner without a user name is shown as "uid " followed by the number; 65534 is
        // expected to show as "nobody".
        EXPECT_EQ(Failure(), "Temporary directory " + expected + " belongs to another user (" + c.shown +
                                 "). Remove it, or set TMPDIR to a directory of your own.");
        std::filesystem::remove(expected);
    }
}

TEST(Files, WriteNewFileNeverWritesThroughWhatWasThere) {
    ScratchDirectory scratch;
    const std::string victim = scratch.File("victim");
    std::ofstream(victim) << "precious";
    const std::string path = scratch.File("script");
    // The target path starts out as a link to the victim.
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    WriteNewFile(path, "first\r\n");
    // The victim is unchanged while the path holds the new bytes, so the link was replaced and not
    // followed.
    EXPECT_EQ(testing_support::ReadFileBytes(victim), "precious");
    EXPECT_EQ(testing_support::ReadFileBytes(path), "first\r\n");

    // Someone holding the old file open writes into a file nobody reads any more.
    std::ofstream holder(path, std::ios::in | std::ios::out);
    // The second write replaces the file, so the bytes written through the handle still open on
    // the old file never reach the path.
    WriteNewFile(path, "second");
    holder << "rewritten" << std::flush;
    EXPECT_EQ(testing_support::ReadFileBytes(path), "second");
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The replacement is a regular file with mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, CreateUniqueFileMakesANewPrivateFileEachTime) {
    ScratchDirectory scratch;
    // Each call creates a new, empty 0600 file named with the prefix and ending in .tmp, so the
    // two paths differ.
    const std::string first = CreateUniqueFile(scratch.Path(), "Pro");
    const std::string second = CreateUniqueFile(scratch.Path(), "Pro");
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        EXPECT_TRUE(path.starts_with(scratch.Path() + "/Pro")) << path;
        EXPECT_TRUE(path.ends_with(".tmp")) << path;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
    }
    // CreateEmptyFile returns false for a path that already exists.
    EXPECT_FALSE(CreateEmptyFile(first));
    // A directory that does not exist makes CreateUniqueFile throw.
    EXPECT_THROW(CreateUniqueFile(scratch.File("missing"), "Pro"), EPlatformError);
}

TEST(Registry, ReadsValuesFromThePerUserStore) {
    ScratchDirectory scratch;
    ScopedVariable config("XDG_CONFIG_HOME", scratch.Path());
    std::filesystem::create_directories(scratch.File("corvane"));
    // The store is XDG_CONFIG_HOME/corvane/registry. Sections name the full root and key, @ is the
    // default value, and a comment line and both CR LF and LF endings appear.
    std::ofstream(scratch.File("corvane/registry"))
        << "; comment\r\n"
        << "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CorvaneComponent\\shell\\Open\\command]\r\n"
        << "@=\"/opt/corvane/bin/corvane\" \"%1\"\r\n"
        << "Other=x=y\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Lumora2004\\Preference Location]\n"
        << "Application=Lumora\n";
    // The trailing backslash on the key is ignored in the lookup.
    const std::string command = "Software\\Classes\\CorvaneComponent\\shell\\Open\\command\\";
    const struct {
        RegistryRoot root;
        std::string key;
        std::string value;
        std::optional<std::string> expected;
    } cases[] = {
        {RegistryRoot::LocalMachine, command, "", "\"/opt/corvane/bin/corvane\" \"%1\""},
        {RegistryRoot::LocalMachine, "SOFTWARE\\classes\\corvanecomponent\\SHELL\\open\\COMMAND", "",
         "\"/opt/corvane/bin/corvane\" \"%1\""},
        {RegistryRoot::LocalMachine, command, "other", "x=y"},
        {RegistryRoot::LocalMachine, command, "Missing", std::nullopt},
        {RegistryRoot::CurrentUser, command, "", std::nullopt},
        {RegistryRoot::CurrentUser, "Software\\Lumora2004\\Preference Location", "Application", "Lumora"},
        {RegistryRoot::LocalMachine, "Software\\Lumora2004\\Preference Location", "Application",
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegistryText(c.root, c.key, c.value), c.expected) << c.key << c.value;
}

TEST(Registry, AMissingStoreMeansNoValue) {
    ScratchDirectory scratch;
    ScopedVariable config("XDG_CONFIG_HOME", scratch.Path());
    // A store file that does not exist means no value, not an error.
    EXPECT_EQ(ReadRegistryText(RegistryRoot::LocalMachine, "Software", ""), std::nullopt);
}

TEST(DynamicLibrary, LoadsALibraryAndFindsItsSymbols) {
    // The library is loaded by soname. An unknown symbol gives nullptr, and a missing library
    // gives an empty result instead of throwing.
    auto library = DynamicLibrary::Load("libm.so.6");
    ASSERT_TRUE(library);
    EXPECT_NE(library->Symbol("cos"), nullptr);
    EXPECT_EQ(library->Symbol("no_such_symbol_here"), nullptr);
    EXPECT_FALSE(DynamicLibrary::Load("/no/such/library.so"));
}
#else
TEST(Registry, ReadsTextValuesOfTheSystemRegistry) {
    const wchar_t* key = L"Software\\CorvaneTests\\shell\\Open\\command";
    const std::wstring command = L"\"C:\\Corvane\\bin\\Corvane.exe\" \"%1\"";
    // The size passed includes the terminating null, in bytes.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, command.c_str(),
                              static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // The trailing backslash on the key is ignored here as well.
    EXPECT_EQ(
        ReadRegistryText(RegistryRoot::CurrentUser, "Software\\CorvaneTests\\shell\\Open\\command\\", ""),
        "\"C:\\Corvane\\bin\\Corvane.exe\" \"%1\"");
    EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, "Software\\CorvaneTests\\shell\\Open\\command",
                               "Missing"),
              std::nullopt);
    EXPECT_EQ(ReadRegistryText(RegistryRoot::LocalMachine, "Software\\CorvaneTests\\NoSuchKey", ""),
              std::nullopt);
    // The test key is deleted so that a rerun starts clean.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\CorvaneTests");
}

TEST(Registry, AValueLongerThanTheBufferReadsAsNone) {
    // 600 characters is more than the reader accepts, and the test expects such a value to read as
    // none.
    const std::wstring longValue(600, L'x');
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\CorvaneTests", nullptr, REG_SZ,
                              longValue.c_str(),
                              static_cast<DWORD>((longValue.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryText(RegistryRoot::CurrentUser, "Software\\CorvaneTests", ""), std::nullopt);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\CorvaneTests");
}

TEST(DynamicLibrary, LoadsALibraryAndFindsItsSymbols) {
    // The call and the two checks behave as on POSIX, here with a system library.
    auto library = DynamicLibrary::Load("kernel32.dll");
    ASSERT_TRUE(library);
    EXPECT_NE(library->Symbol("GetTickCount"), nullptr);
    EXPECT_EQ(library->Symbol("NoSuchSymbolHere"), nullptr);
    EXPECT_FALSE(DynamicLibrary::Load("C:\\no\\such\\library.dll"));
}
#endif

TEST(UserInterface, AnInstalledDialogAnswersInPlaceOfTheSystem) {
    std::string seenTitle;
    // While a callback is installed, SelectFolder calls it instead of the system dialog and
    // returns its answer.
    SetFolderDialog([&](std::string_view title, std::string_view) -> std::optional<std::string> {
        seenTitle = title;
        return "/chosen";
    });
    EXPECT_EQ(SelectFolder("Pick", "/start"), "/chosen");
    EXPECT_EQ(seenTitle, "Pick");
    // Clearing the callback gives later tests the system dialog again.
    SetFolderDialog({});
}

TEST(UserInterface, AnInstalledPumpRunsForPendingMessages) {
    int calls = 0;
    // The pump runs once per ProcessPendingMessages while installed. After it is cleared the next
    // call does not reach it, so calls stays at 1.
    SetMessagePump([&] { ++calls; });
    ProcessPendingMessages();
    SetMessagePump({});
    ProcessPendingMessages();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace corvane::platform
