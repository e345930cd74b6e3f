// Ctrl-C for lumora-host, by phase. Where nothing is written and nothing needs stopping (converting, loading
// results), the program ends at once; while the simulator runs, the host's message loop sends the stop;
// while files are written, the writer gives up between pieces. Each way ends with one line saying what was
// stopped, and exit status 130. A second Ctrl-C ends the program at once.
#pragma once

namespace corvane::tools {

inline constexpr int kExitInterrupted = 130;

enum class TPhase {
    Converting, // ends at once
    Simulating, // the message loop stops the run; when it does not come, ends at once
    Loading,    // ends at once
    Writing,    // the writer checks Interrupted()
};

// Installs the handler for the life of the object, in the given phase.
class TInterruptScope {
public:
    TInterruptScope();
    ~TInterruptScope();
    TInterruptScope(const TInterruptScope&) = delete;
    TInterruptScope& operator=(const TInterruptScope&) = delete;

    // The phase from now on, with the line an immediate end prints ("stopped while converting the deck").
    static void Enter(TPhase phase, const char* endLine);
};

bool Interrupted();
// The message loop came: a stop is on its way, no immediate end is needed.
void StopHandled();

} // namespace corvane::tools
