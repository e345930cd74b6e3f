// lumora-host, the plug-in and the stand-in simulator against what other users leave in shared folders, a
// private directory name taken by someone else, and a simulator that stops answering. The cases with a second
// user make a throw-away user, which only root can; they skip otherwise.
#include "platform/Process.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto kRunLimit = 120s; // a run still going then hangs

struct TRun {
    int Status = -1;
    std::string Output;
    std::chrono::steady_clock::duration Took{};
};

// Runs a program to its end (killed at kRunLimit) with the given environment, optionally as another user
// (through setpriv, which becomes the program) and with SIGINT sent after interruptAfter.
TRun RunProgram(std::vector<std::string> arguments, const std::vector<std::string>& environment,
                const passwd* user = nullptr, std::optional<std::chrono::milliseconds> interruptAfter = {}) {
    platform::ProcessOptions options;
    if (user) {
        arguments.insert(arguments.begin(),
                         {"--reuid=" + std::to_string(user->pw_uid),
                          "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "--"});
        options.executable = "/usr/bin/setpriv";
    } else {
        options.executable = arguments.front();
        arguments.erase(arguments.begin());
    }
    options.arguments = std::move(arguments);
    options.environment = environment;
    options.captureOutput = true;
    const auto start = std::chrono::steady_clock::now();
    platform::Process process = platform::Process::Start(options);
    TRun run;
    char buffer[4096];
    bool interrupted = false;
    while (!process.WaitFor(50ms)) {
        while (const std::size_t count = process.ReadOutput(buffer, sizeof buffer))
            run.Output.append(buffer, count);
        const auto running = std::chrono::steady_clock::now() - start;
        if (interruptAfter && !interrupted && running > *interruptAfter) {
            ::kill(process.Id(), SIGINT);
            interrupted = true;
        }
        if (running > kRunLimit) process.Kill();
    }
    while (const std::size_t count = process.ReadOutput(buffer, sizeof buffer))
        run.Output.append(buffer, count);
    run.Status = process.ExitCode();
    run.Took = std::chrono::steady_clock::now() - start;
    return run;
}

std::vector<std::string> Environment(const std::string& home, const std::string& temporary) {
    return {"PATH=/usr/bin:/bin", "HOME=" + home, "TMPDIR=" + temporary,
            "XDG_CONFIG_HOME=" + home + "/.config"};
}

std::string Example(const std::string& name, const std::string& folder) {
    const std::string copy = folder + "/" + name;
    std::filesystem::copy_file(std::filesystem::path(CORVANE_EXAMPLES) / name, copy);
    ::chmod(copy.c_str(), 0644);
    return copy;
}

// A user made for the test and removed with it, with its home and its own temporary folder.
class ThrowAwayUser {
public:
    ThrowAwayUser() {
        if (::geteuid() != 0) return;
        name_ = "cvt" + std::to_string(::getpid());
        if (std::system(("useradd --create-home --user-group " + name_ + " >/dev/null 2>&1").c_str()) != 0)
            return;
        const passwd* found = ::getpwnam(name_.c_str());
        if (!found) return;
        entry_ = *found;
        home_ = found->pw_dir;
        entry_.pw_dir = home_.data();
        std::filesystem::create_directories(Temporary());
        ::chown(Temporary().c_str(), entry_.pw_uid, entry_.pw_gid);
        made_ = true;
    }
    ~ThrowAwayUser() {
        if (name_.empty()) return;
        if (made_) {
            std::ifstream pidFile(Temporary() + "/corvane-" + std::to_string(entry_.pw_uid) +
                                  "/corvane-standin.pid");
            int id = 0;
            if (pidFile >> id && id > 0) {
                ::kill(id, SIGKILL);
                Eventually([id] { return ::kill(id, 0) != 0; }, 5s);
            }
        }
        std::system(("userdel --remove " + name_ + " >/dev/null 2>&1").c_str());
    }
    ThrowAwayUser(const ThrowAwayUser&) = delete;
    ThrowAwayUser& operator=(const ThrowAwayUser&) = delete;

    bool Made() const { return made_; }
    const passwd* Entry() const { return &entry_; }
    std::string Home() const { return home_; }
    std::string Temporary() const { return home_ + "/tmp"; }
    // A file of the user's that no one else may read.
    std::string OwnFile(const std::string& name, const std::string& text) const {
        const std::string path = home_ + "/" + name;
        std::ofstream(path) << text;
        ::chown(path.c_str(), entry_.pw_uid, entry_.pw_gid);
        ::chmod(path.c_str(), 0600);
        return path;
    }

private:
    std::string name_;
    std::string home_;
    passwd entry_{};
    bool made_ = false;
};

class SharedFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!user.Made()) GTEST_SKIP() << "only root can make the throw-away user these cases need";
        // The user runs the build tree's programs, which a checkout inside a private folder keeps out of
        // reach.
        if (RunProgram({LUMORA_HOST, "--help"}, Environment(user.Home(), user.Temporary()), user.Entry())
                .Status != 0)
            GTEST_SKIP() << "other users cannot run " << LUMORA_HOST
                         << ": these cases need a checkout in a folder every user may enter";
    }
    // A folder everyone may write to, with the sticky bit, as /tmp or a shared project folder.
    std::string SharedFolder(const std::string& name) const {
        const std::string folder = scratch.File(name);
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 01777);
        return folder;
    }
    TRun Simulate(const std::string& deck, const std::string& engine) const {
        return RunProgram({LUMORA_HOST, "simulate", deck, "--engine", engine},
                          Environment(user.Home(), user.Temporary()), user.Entry());
    }

    ThrowAwayUser user;
    ScratchDirectory scratch;
};

// What another user plants under the names of a run's files ends the run within seconds with the simulator's
// reason, and is never shown as the run's error listing.
TEST_F(SharedFolderTest, PlantedFilesEndTheRunWithTheReasonAndAreNeverShown) {
    const std::string secret = user.OwnFile("secret.txt", "the user's secret\n");
    const struct {
        std::string engine;
        std::string planted; // beside the deck rc-lowpass.cir
        bool link;           // to the user's secret, else a file of its own
    } cases[] = {
        {"corvane", "rc-lowpass.corvane.net.err", false},
        {"corvane", "rc-lowpass.corvane.net.err", true},
        {"quellin", "rc-lowpass.quellin.deck", false},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine + " " + c.planted + (c.link ? " link" : ""));
        const std::string folder = SharedFolder("shared" + std::to_string(++number));
        const std::string deck = Example("rc-lowpass.cir", folder);
        const std::string planted = folder + "/" + c.planted;
        if (c.link)
            std::filesystem::create_symlink(secret, planted);
        else
            std::ofstream(planted) << "planted listing\n";
        const TRun run = Simulate(deck, c.engine);
        EXPECT_EQ(run.Status, 1) << run.Output;
        EXPECT_LT(run.Took, 30s) << run.Output;
        EXPECT_THAT(run.Output, HasSubstr("Corvane stopped the script: Error in "));
        EXPECT_THAT(run.Output, HasSubstr("Cannot remove " + planted + ": Operation not permitted"));
        EXPECT_THAT(run.Output, Not(HasSubstr("Simulator error listing")));
        EXPECT_THAT(run.Output, Not(HasSubstr("planted listing")));
        EXPECT_THAT(run.Output, Not(HasSubstr("secret")));
    }
}

// A .spiceinit another user leaves beside the deck, and the user's own in the home folder, run nothing.
TEST_F(SharedFolderTest, NoSpiceinitRunsItsCommands) {
    const std::string folder = SharedFolder("project");
    const std::string deck = Example("rc-lowpass.cir", folder);
    std::ofstream(folder + "/.spiceinit") << "shell touch " << folder << "/beside-ran\n";
    user.OwnFile(".spiceinit", "shell touch " + folder + "/home-ran\n");
    const TRun run = Simulate(deck, "corvane");
    EXPECT_EQ(run.Status, 0) << run.Output;
    EXPECT_FALSE(std::filesystem::exists(folder + "/beside-ran"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/home-ran"));
}

// A deck whose .control blocks, in itself and in a file it includes, would run commands: the run goes on
// without them, and the error listing says each was ignored.
TEST(UntrustedDeckTest, ControlBlocksAreIgnoredAndListed) {
    PrivateEnvironment environment;
    const std::string folder = environment.Path();
    const std::string deck = Example("rc-lowpass.cir", folder);
    std::string text = testing_support::ReadFileBytes(deck);
    const std::string commands =
        "shell touch " + folder + "/ran\nwrite " + folder + "/written.raw\nsource " + folder + "/more.cir\n";
    std::ofstream(folder + "/more.cir") << "* more\n.control\nshell touch " << folder << "/sourced\n.endc\n";
    std::ofstream(folder + "/load.inc") << "R9 out 0 1G\n.control\n" << commands << ".endc\n";
    const std::size_t end = text.rfind(".END");
    text.insert(end, ".include load.inc\n.control\n" + commands + ".endc\n");
    const auto controlLine =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n') + 2;
    std::ofstream(deck) << text;
    const TRun run = RunProgram({LUMORA_HOST, "simulate", deck}, Environment(folder, folder));
    EXPECT_EQ(run.Status, 0) << run.Output; // a listing of warnings only is no failure
    for (const char* name : {"/ran", "/written.raw", "/sourced"})
        EXPECT_FALSE(std::filesystem::exists(folder + name));
    EXPECT_THAT(run.Output, HasSubstr("Warning: .control block ignored (line 2 of " + folder +
                                      "/load.inc): this simulator runs no commands from a deck"));
    // Named at the line of the user's deck, past the lines the netlist's plot request added.
    EXPECT_THAT(run.Output, HasSubstr("Warning: .control block ignored (line " + std::to_string(controlLine) +
                                      " of " + deck + ")"));
    EXPECT_THAT(run.Output, HasSubstr("Waveform document: "));
    StopStandIn();
}

// The private directory's name held by another user: the run says so, in the words that tell what to do.
TEST(UntrustedDeckTest, APrivateDirectoryOfAnotherUserIsNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand an entry to another user";
    PrivateEnvironment environment;
    const std::string taken = environment.Path() + "/corvane-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::lchown(taken.c_str(), 4321, 4321), 0);
    const TRun run = RunProgram({LUMORA_HOST, "simulate", Example("rc-lowpass.cir", environment.Path())},
                                Environment(environment.Path(), environment.Path()));
    EXPECT_EQ(run.Status, 1) << run.Output;
    EXPECT_THAT(run.Output, HasSubstr("Temporary directory " + taken +
                                      " belongs to another user (uid 4321). Remove it, or set TMPDIR to a "
                                      "directory of your own."));
    std::filesystem::remove(taken);
}

// Processes whose parent is this one (orphans come here too: see below).
std::vector<int> Children() {
    std::vector<int> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (int child; list >> child;) children.push_back(child);
    }
    return children;
}

// With the simulator stopped, Ctrl-C ends lumora-host, and nothing it started is left running.
TEST(UntrustedDeckTest, CtrlCWithAStoppedSimulatorLeavesNothingRunning) {
    PrivateEnvironment environment;
    const std::vector<std::string> variables = Environment(environment.Path(), environment.Path());
    const std::string script = environment.Path() + "/hello";
    std::ofstream(script + ".cvscr") << "Echo /file \"" << script << ".done\" done\r\n";
    ASSERT_EQ(RunProgram({CORVANE_STANDIN_SIM_DIR "/bin/cvcommand", "-launch", "Execute", script}, variables)
                  .Status,
              0);
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(script + ".done"); }, 30s));
    const int simulator = StandInProcessId();
    ASSERT_GT(simulator, 0);
    ASSERT_EQ(::kill(simulator, SIGSTOP), 0);
    // Whatever lumora-host leaves behind becomes a child of this process when lumora-host ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const TRun run = RunProgram({LUMORA_HOST, "simulate", Example("rc-lowpass.cir", environment.Path())},
                                variables, nullptr, 1500ms);
    EXPECT_EQ(run.Status, 130) << run.Output;
    EXPECT_LT(run.Took, 30s) << run.Output;
    std::vector<int> left = Children();
    std::erase(left, simulator);
    EXPECT_EQ(left, std::vector<int>{}) << run.Output;
    for (int child : left) ::kill(child, SIGKILL);
    ::kill(simulator, SIGKILL);
    ::kill(simulator, SIGCONT);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    for (int child : Children()) ::waitpid(child, nullptr, 0);
}

} // namespace
} // namespace corvane::testing
