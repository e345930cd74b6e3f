/*
 * Runs the ngspice worker as a child process, feeds it the expanded deck and collects what it
 * reports. RunEngine first makes the deck whole with ExpandDeck, passing on its messages and
 * stopping with NetlistErrors when a file failed. It then starts a Worker in a private temporary
 * directory holding an empty .spiceinit, sends the whole deck and closes the worker's input. Next
 * it polls the worker's output, checking for an abort between polls, and feeds each chunk to a
 * RecordReader. The records it hands out carry messages (line numbers mapped back to the user's
 * files), progress, result groups and the final status. Worker's destructor kills and reaps the
 * child, so a return or an exception leaves no process behind.
 */
#include "standins/simulator/EngineRun.h"

#include "platform/TempDir.h"
#include "standins/simulator/Channel.h"
#include "standins/simulator/DeckFiles.h"
#include "standins/simulator/EngineProtocol.h"
#include "standins/simulator/SafeFiles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::standin {
namespace {

// This bounds how long an abort request waits while the worker is silent.
constexpr int kPollMilliseconds = 20;

// The worker with a socket as its standard input and another as its standard output (sockets, so that a
// worker gone early gives an error on sending instead of SIGPIPE).
class Worker {
public:
    Worker(const std::string& program, const std::string& directory) {
        int input[2], output[2];
        // Close-on-exec keeps every socket end out of the child except the two that dup2 installs;
        // dup2 clears the flag on the copy.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
            throw std::runtime_error("socketpair");
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            throw std::runtime_error("socketpair");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // The worker's standard error is discarded; everything it reports comes through the
        // records on standard output.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // A non-portable glibc extension: the child starts in the private directory, so ngspice
        // finds the empty .spiceinit there.
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        // posix_spawn returns its error number instead of setting errno.
        const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[1]);
        ::close(output[1]);
        // The parent keeps only its own ends. With the child's ends closed here, read returns 0
        // once the worker exits.
        input_ = input[0];
        output_ = output[0];
        if (error != 0) {
            // Marks that there is no child to kill or wait for.
            pid_ = 0;
            throw std::runtime_error("Cannot start the simulation engine " + program);
        }
    }
    // The child is killed and reaped before the sockets close.
    ~Worker() {
        Kill();
        CloseInput();
        ::close(output_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // False when the worker stopped reading (it has ended).
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
            const ssize_t sent = ::send(input_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    void CloseInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    int Output() const { return output_; }
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    // How the worker ended: its wait status.
    int Wait() {
        // Retried only on EINTR; any other failure leaves the status 0. Resetting pid_ makes a
        // second Wait return 0 without waiting.
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = 0;
        return status;
    }

private:
    pid_t pid_ = 0;
    int input_ = -1;
    int output_ = -1;
};

std::string EndedText(int status) {
    if (WIFSIGNALED(status))
        return "The simulation engine failed on this netlist (signal " + std::to_string(WTERMSIG(status)) +
               ")";
    return "The simulation engine ended without a result (exit status " +
           std::to_string(WEXITSTATUS(status)) + ")";
}

} // namespace

EngineOutcome RunEngine(const std::string& workerProgram, const std::vector<std::string>& deck,
                        const std::string& deckFolder, const EngineEvents& events,
                        const std::vector<LinePlace>& places) {
    EngineOutcome outcome;
    // Expanded before anything is spawned, so a deck with an unreadable include never starts the
    // worker.
    const WholeDeck whole = ExpandDeck(deck, deckFolder, places);
    if (events.message)
        for (const std::string& message : whole.messages) events.message(message);
    if (whole.failed) {
        outcome.status = "NetlistErrors";
        return outcome;
    }
    // ngspice reads the .spiceinit of its working directory, or else the one in the home folder.
    const std::string directory = platform::PrivateTempDirectory();
    KeepEmptyFile(directory + "/.spiceinit");
    Worker worker(workerProgram, directory);
    std::string text;
    // Each line ends with a newline, the last one included.
    for (const std::string& line : whole.lines) text += line + "\n";
    worker.Send(text); // a worker that stops reading early tells why on its output
    // Closing the input lets the worker see the end of the deck.
    worker.CloseInput();

    RecordReader reader;
    char chunk[65536];
    while (true) {
        // Checked before every poll. An abort discards any groups already received and reports
        // SimErrors.
        if (events.abortRequested && events.abortRequested()) {
            worker.Kill();
            outcome.aborted = true;
            outcome.status = "SimErrors";
            outcome.groups.clear();
            return outcome;
        }
        pollfd ready{worker.Output(), POLLIN, 0};
        // A timeout (or poll failure) goes back to the abort check.
        if (::poll(&ready, 1, kPollMilliseconds) <= 0) continue;
        const ssize_t count = ::read(worker.Output(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        // A read of 0 means the worker closed its output.
        if (count <= 0) break;
        reader.Feed(std::string_view(chunk, static_cast<std::size_t>(count)));
        // One chunk may hold several records, or only part of one; RecordReader keeps the rest for
        // the next chunk.
        while (std::optional<Record> record = reader.Next()) {
            switch (record->kind) {
            case RecordKind::Message:
                if (events.message) events.message(PlaceLineNumbers(record->payload, whole.places));
                break;
            case RecordKind::Progress: {
                // Split at the first blank: "tran 45" gives "tran" and "45". A payload without a
                // blank is dropped.
                const std::size_t blank = record->payload.find(' ');
                if (events.progress && blank != std::string::npos)
                    events.progress(std::string_view(record->payload).substr(0, blank),
                                    std::string_view(record->payload).substr(blank + 1));
                break;
            }
            case RecordKind::Group:
                // A malformed group throws out of RunEngine, and Worker's destructor then kills
                // the child.
                outcome.groups.push_back(DecodeGroup(record->payload));
                break;
            case RecordKind::End:
                // Reading continues after End until the worker closes its output.
                outcome.status = record->payload;
                break;
            }
        }
    }
    // The wait status is used only when no End record arrived.
    const int status = worker.Wait();
    if (outcome.status.empty()) {
        // A worker that died in ngspice: the deck made the engine fail, and the stand-in carries on.
        if (events.message) events.message(EndedText(status));
        outcome.status = "NetlistErrors";
        outcome.groups.clear();
    }
    return outcome;
}

// The worker is looked for in the directory of the running program.
std::string EngineProgramPath() {
    return OwnProgramDirectory() + "/cvngspice";
}

} // namespace corvane::standin
