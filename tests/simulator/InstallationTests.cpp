/*
 * Tests how the simulator installation is found and checked: a directory or its bin folder is
 * validated and normalised, a path is read from the registry command, and a path comes from the
 * sim server's options or the settings file. The folder dialog is asked only when browsing is
 * allowed, a lookup scope keeps its first answer, and only the current user's simulator process
 * counts as running. Each test gets a private directory and registry command from
 * PrivateEnvironment, and the fixture clears the preference platform and folder dialog so nothing
 * set by one test reaches the next.
 */
#include "host/HostSettings.h"
#include "platform/TempDir.h"
#include "platform/UserInterface.h"
#include "simulator/Installation.h"
#include "standins/host/StandInHost.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

class InstallationTest : public ::testing::Test {
protected:
    // Cleared before and after each test, so no preference source set elsewhere is seen here.
    void SetUp() override { SetPreferencePlatform(nullptr); }
    void TearDown() override {
        // An empty function removes the folder dialog a test installed.
        platform::SetFolderDialog({});
        SetPreferencePlatform(nullptr);
    }

    testing::PrivateEnvironment environment;
    // The name has a blank; the returned directory ends with '/', so the tests add "bin" straight
    // to it.
    const std::string installation = environment.MakeInstallation("Corvane 5", "", "");
};

TEST_F(InstallationTest, ValidateAcceptsTheDirectoryOrItsBinFolder) {
    // An installation without cvcommand, to show that the command tool is needed for a valid
    // installation.
    environment.MakeInstallation("half", "", "");
    std::filesystem::remove(environment.Path() + "/half/bin/cvcommand");
    const std::string root = environment.Path();
    // Each case gives the path passed in, the expected result and the path as changed: an existing
    // directory gains a trailing '/' even when it is invalid, a bin folder becomes its parent, and
    // a missing path is left as it was.
    const struct {
        std::string path;
        bool valid;
        std::string normalised;
    } cases[] = {
        {root + "/Corvane 5", true, installation},
        {installation, true, installation},
        {installation + "bin", true, installation},
        {installation + "bin/", true, installation},
        {root + "/half", false, root + "/half/"},
        {root + "/half/bin", false, root + "/half/bin/"},
        {root, false, root + "/"},
        {root + "/missing", false, root + "/missing"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(ValidateInstallDir(path), c.valid) << c.path;
        EXPECT_EQ(path, c.normalised) << c.path;
    }
}

// A command gives the directory above the bin folder holding the executable, case-insensitively
// for "BIN", or the executable's own directory when there is no bin; a command with no directory
// gives "". The fifth case shows that a path ending in bin/ can come back, which the next test
// turns into its parent.
TEST_F(InstallationTest, RegistryCommandGivesTheDirectoryAboveBin) {
    const struct {
        std::string command;
        std::string expected;
    } cases[] = {
        {"\"/opt/corvane/bin/corvane\" \"%1\"", "/opt/corvane/"},
        {"/opt/corvane/bin/corvane %1", "/opt/corvane/"},
        {"\"/opt/Corvane/BIN/corvane\"", "/opt/Corvane/"},
        {"\"/opt/corvane/corvane\" \"%1\"", "/opt/corvane/"},
        {"\"/opt/bin/corvane/bin/corvane\"", "/opt/bin/corvane/bin/"},
        {"corvane", ""},
        {"", ""},
    };
    // The registry command is changed before each read, so every case is read afresh.
    for (const auto& c : cases) {
        environment.SetRegistryCommand(c.command);
        EXPECT_EQ(ReadInstallPathFromRegistry(), c.expected) << c.command;
    }
}

TEST_F(InstallationTest, ARegistryDirectoryWithBinInsideIsAcceptedThroughItsParent) {
    // The installation lies in a folder named bin/corvane, so the registry answer ends in bin/ and
    // FindInstallDir normalises it to the directory.
    const std::string nested = environment.MakeInstallation("bin/corvane", "", "");
    environment.SetRegistryCommand("\"" + nested + "bin/corvane\" \"%1\"");
    EXPECT_EQ(ReadInstallPathFromRegistry(), nested + "bin/");
    EXPECT_EQ(FindInstallDir(false), nested);
}

// With no host there is no stored setting, so the registry command decides, and each tool path is
// built from the directory it gives.
TEST_F(InstallationTest, WithoutAHostTheRegistryAnswers) {
    environment.SetRegistryCommand("\"" + installation + "bin/corvane\" \"%1\"");
    EXPECT_EQ(ReadInstallPathSetting(), "");
    EXPECT_EQ(FindInstallDir(false), installation);
    EXPECT_TRUE(InstallationValid(false));
    EXPECT_EQ(GetBinDir(), installation + "bin/");
    EXPECT_EQ(GetCorvaneExePath(), installation + "bin/corvane");
    EXPECT_EQ(GetCommandToolPath(), installation + "bin/cvcommand");
}

// A conversion looks the installation up once: inside a scope the first answer stands, found or not.
TEST_F(InstallationTest, InsideALookupScopeTheFirstAnswerStands) {
    {
        // The first lookup in the scope finds nothing; setting the registry afterwards and opening
        // a nested scope still gives no valid installation.
        const TInstallationLookupScope scope;
        EXPECT_EQ(FindInstallDir(false), "");
        environment.SetRegistryCommand("\"" + installation + "bin/corvane\" \"%1\"");
        const TInstallationLookupScope nested;
        EXPECT_FALSE(InstallationValid(false));
    }
    // Outside the scope the lookup is done again and finds the directory.
    EXPECT_EQ(FindInstallDir(false), installation);
    const TInstallationLookupScope scope;
    EXPECT_EQ(FindInstallDir(false), installation);
    // Inside the new scope the found answer stays even after the registry command is cleared.
    environment.SetRegistryCommand("");
    EXPECT_EQ(GetCommandToolPath(), installation + "bin/cvcommand");
}

// Loading the sim server gives an Options object, where the directory found in the registry is
// stored; the later lookup with the registry cleared is answered from that setting.
TEST_F(InstallationTest, ADirectoryFoundInTheRegistryIsStoredInTheSettingsObject) {
    standin::TStandInHost host;
    auto server = host.LoadSimServer();
    environment.SetRegistryCommand("\"" + installation + "bin/corvane\" \"%1\"");
    EXPECT_EQ(FindInstallDir(false), installation);
    EXPECT_EQ(server->Options->InstallPath, installation);
    environment.SetRegistryCommand("");
    EXPECT_EQ(FindInstallDir(false), installation);
}

// FindInstallDir returns the normalised directory but leaves the stored setting as it was, still
// ending in "bin".
TEST_F(InstallationTest, ASettingPointingAtBinIsNormalisedButNotRewritten) {
    standin::TStandInHost host;
    auto server = host.LoadSimServer();
    server->Options->InstallPath = installation + "bin";
    EXPECT_EQ(FindInstallDir(false), installation);
    EXPECT_EQ(server->Options->InstallPath, installation + "bin");
}

// No sim server is loaded here, so the path is written to and read from the settings file, which
// holds an "InstallPath=" line.
TEST_F(InstallationTest, WithoutTheSimServerTheSettingsFileIsUsed) {
    standin::TStandInHost host;
    EXPECT_EQ(ReadInstallPathSetting(), "");
    StoreInstallPathSetting(installation);
    EXPECT_EQ(ReadInstallPathSetting(), installation);
    std::ifstream file(GetSimSettingsFileName());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("InstallPath=" + installation), std::string::npos) << text;
}

// The dialog hands back the bin folder and records each title it is shown with.
TEST_F(InstallationTest, TheUserIsAskedOnlyWhenBrowsingIsAllowed) {
    standin::TStandInHost host;
    auto server = host.LoadSimServer();
    std::vector<std::string> titles;
    platform::SetFolderDialog([&](std::string_view title, std::string_view) -> std::optional<std::string> {
        titles.emplace_back(title);
        return installation + "bin";
    });
    // With browsing off, nothing is found and the dialog is never shown.
    EXPECT_EQ(FindInstallDir(false), "");
    EXPECT_FALSE(InstallationValid(false));
    EXPECT_TRUE(titles.empty());
    // With browsing on, the dialog is shown once, its bin folder is normalised to the directory,
    // and the result is stored in the server options.
    EXPECT_EQ(FindInstallDir(true), installation);
    EXPECT_EQ(titles, std::vector<std::string>{"Select the installation directory for Corvane"});
    EXPECT_EQ(server->Options->InstallPath, installation);
}

TEST_F(InstallationTest, ACancelledDialogFindsNothing) {
    // An empty optional is a cancelled dialog.
    platform::SetFolderDialog(
        [](std::string_view, std::string_view) { return std::optional<std::string>(); });
    EXPECT_EQ(FindInstallDir(true), "");
    EXPECT_FALSE(InstallationValid(true));
}

// The temporary directory is the private one with a '/' added, and it lies under the test's
// private path with a "corvane-" prefix.
TEST_F(InstallationTest, TempDirIsThePrivateDirectoryWithASeparator) {
    EXPECT_EQ(GetTempDir(), platform::PrivateTempDirectory() + "/");
    EXPECT_TRUE(GetTempDir().starts_with(environment.Path() + "/corvane-"));
}

// A copy of sleep under the simulator's name, running as the given user.
pid_t StartNamedLikeTheSimulator(const std::string& program, uid_t user) {
    // Runs in the child: the group is set before the user, because once the user is no longer root
    // setgid would fail; the user id also serves as the group id, and any failure ends the child
    // with 127.
    const pid_t id = ::fork();
    if (id == 0) {
        if (user != ::geteuid() && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(127);
        ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return id;
}

// True once the process runs the program (after its exec) as the user.
bool RunsAs(pid_t id, uid_t user) {
    // After exec the Name line shows the executable's file name, "corvane"; before it the test
    // binary's name shows. The Uid line starts with the real uid followed by a tab.
    std::ifstream status("/proc/" + std::to_string(id) + "/status");
    bool named = false;
    bool owned = false;
    for (std::string line; std::getline(status, line);) {
        named = named || line == "Name:\tcorvane";
        owned = owned || line.starts_with("Uid:\t" + std::to_string(user) + "\t");
    }
    return named && owned;
}

TEST_F(InstallationTest, OnlyTheCurrentUsersSimulatorCounts) {
    // setuid to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start a process as another user";
    const std::string program = environment.Path() + "/fake/corvane";
    std::filesystem::create_directories(environment.Path() + "/fake");
    // A copy of sleep named corvane, so the process shows under the simulator's name.
    std::filesystem::copy_file("/bin/sleep", program);
    using std::filesystem::perms;
    // Both directories are opened to group and others, so user 4321 can reach and run the copy.
    for (const std::string& directory : {environment.Path(), environment.Path() + "/fake"})
        std::filesystem::permissions(directory, perms::owner_all | perms::group_read | perms::group_exec |
                                                    perms::others_read | perms::others_exec);
    // First a process of another user, then one of the current effective user.
    for (const uid_t user : {uid_t{4321}, ::geteuid()}) {
        const pid_t id = StartNamedLikeTheSimulator(program, user);
        ASSERT_GT(id, 0);
        // Only this process may count, whatever else runs on the machine.
        SetSimulatorProcessFilter([id](int candidate) { return candidate == id; });
        // Waits until exec and the change of user are done; before that the process would show the
        // test binary's name or root's uid.
        EXPECT_TRUE(testing::Eventually([&] { return RunsAs(id, user); }, 5s));
        // Only the process of the current effective user counts as the simulator.
        EXPECT_EQ(IsSimulatorRunning(), user == ::geteuid()) << "uid " << user;
        ::kill(id, SIGKILL);
        ::waitpid(id, nullptr, 0);
        // After the kill and waitpid the process is gone, so nothing counts as running.
        EXPECT_FALSE(IsSimulatorRunning());
    }
    // An empty filter removes the test's filter.
    SetSimulatorProcessFilter({});
}

} // namespace
} // namespace corvane
