/*
 * Handles Ctrl-C by phase, through flags shared between the signal handlers and Enter. In
 * Converting or Loading the handler prints endLine and exits with status 130. In Simulating it
 * arms an alarm, and OnAlarm ends the program unless StopHandled cancels it first. In Writing it
 * only sets the flag that Interrupted() reports. The constructor installs both handlers; the
 * destructor cancels any alarm and restores the earlier handlers.
 */
#include "tools/Interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace corvane::tools {
namespace {

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t phase = static_cast<int>(TPhase::Converting);
const char* volatile endLine = "lumora-host: stopped\n";

// A plug-in polling its simulator comes to the message loop every half second; this is ample.
constexpr unsigned kMessageLoopSeconds = 2;

// It runs inside signal handlers, so it uses only write and _exit. These skip exit handlers and
// stdio flushing.
[[noreturn]] void EndNow() {
    const char* line = endLine;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, std::strlen(line));
    ::_exit(kExitInterrupted);
}

void OnInterrupt(int) {
    interrupted = 1;
    switch (static_cast<TPhase>(phase)) {
    case TPhase::Converting:
    case TPhase::Loading:
        EndNow();
    case TPhase::Simulating:
        ::alarm(kMessageLoopSeconds);
        return;
    case TPhase::Writing:
        return;
    }
}

void OnAlarm(int) {
    if (interrupted) EndNow();
}

struct sigaction Install(int signal, void (*handler)(int), int flags) {
    struct sigaction action = {}, previous = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &previous);
    return previous;
}

struct sigaction previousInterrupt = {}, previousAlarm = {};

} // namespace

TInterruptScope::TInterruptScope() {
    // Removed by the first Ctrl-C, so that a second one ends the program when the first does not.
    previousInterrupt = Install(SIGINT, OnInterrupt, SA_RESETHAND);
    previousAlarm = Install(SIGALRM, OnAlarm, 0);
}

TInterruptScope::~TInterruptScope() {
    ::alarm(0);
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGALRM, &previousAlarm, nullptr);
}

void TInterruptScope::Enter(TPhase next, const char* line) {
    endLine = line;
    phase = static_cast<int>(next);
    // An interrupt that came in Simulating or Writing ends the program as soon as the phase moves
    // to one that ends at once.
    if (interrupted && (next == TPhase::Converting || next == TPhase::Loading)) EndNow();
}

bool Interrupted() {
    return interrupted != 0;
}

void StopHandled() {
    ::alarm(0);
}

} // namespace corvane::tools
