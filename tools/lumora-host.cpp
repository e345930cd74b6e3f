// lumora-host: a stand-in of the host's simulation server and user interface. "simulate" loads the plug-in
// library as the host does, makes the deck the host would write from a user's SPICE deck, converts it with
// the converters the plug-in hands out, writes the netlist, opens it in the netlist editor and runs the
// plug-in's "RunSimulator" command on it, then saves the waveform document the run filled, with its chart
// images.
#include "host/api/PluginInterfaces.h"
#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "plugin/Simulator.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "standins/results/GroupPoints.h"
#include "standins/simulator/Channel.h"
#include "standins/wavora/ChartImage.h"
#include "support/Text.h"
#include "support/Utf16.h"
#include "tools/DeckInput.h"
#include "tools/HostDeck.h"
#include "tools/Interrupt.h"
#include "tools/MessageLines.h"
#include "tools/OutputFiles.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvane;
using tools::TInterruptScope;
using tools::TPhase;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Larger decks are refused unless --max-deck-size allows them: a netlist of a design is far smaller, and a
// deck is held in memory a few times over while it is converted.
constexpr std::uint64_t kDefaultMaxDeckSize = std::uint64_t{64} << 20;

constexpr std::string_view kUsage =
    "usage: lumora-host simulate DECK [--engine corvane|quellin] [--models DIR] "
    "[--simulator DIR] [--max-deck-size SIZE] [--max-points N]\n";

constexpr std::string_view kHelp =
    "Loads the plug-in library (" CORVANE_PLUGIN_LIBRARY ") as the host does and simulates the SPICE deck\n"
    "DECK, which it never changes:\n"
    "  1. makes the deck the host would write: the first line is the title and becomes a comment; the\n"
    "     output cards (.print, .plot, .probe, .save) become the host's plot requests (*PLOT), one per\n"
    "     analysis that has none (without output cards: every node voltage, at most 16 nodes), also from\n"
    "     the files DECK includes; every file of --models DIR, converted by the engine's front end, goes\n"
    "     before the .END card;\n"
    "  2. converts it with the engine's back end into the netlist DECK.ENGINE.net (DECK without its\n"
    "     extension, ENGINE corvane or quellin);\n"
    "  3. opens the netlist in the netlist editor and runs the plug-in's command RunSimulator on it with\n"
    "     the simulator installed in --simulator DIR (default: the build tree's stand-in simulator,\n"
    "     " CORVANE_STANDIN_SIM_DIR "), started when needed and left running, like the real one.\n"
    "The message panel is printed as it fills, messages about a device with FILE:LINE of its card; while\n"
    "the simulator works, the elapsed time and the simulator's own progress are shown on standard error.\n"
    "The results go into the waveform document DECK.ENGINE.sdf, saved with one chart image per analysis\n"
    "(DECK.ENGINE.sdf.1.svg, ...) and the interactive viewer page DECK.ENGINE.html; the results of an\n"
    "earlier run are removed first, and a run that fails or is stopped saves none. The simulator's error\n"
    "listing, when the run leaves one, is printed. Loading and saving that last over a second show a\n"
    "progress bar on a terminal.\n"
    "Ctrl-C stops the run in any phase (the simulation with the command StopSimulator) and saves nothing;\n"
    "a second Ctrl-C ends lumora-host at once.\n"
    "Options:\n"
    "  --engine corvane|quellin  the simulator mode (default corvane)\n"
    "  --models DIR              library model files to convert into the deck\n"
    "  --simulator DIR           the simulator's installation; a simulator of another installation that\n"
    "                            is already running is not used\n"
    "  --max-deck-size SIZE      the largest deck read, in bytes or with k, M or G (default 64M)\n"
    "  --max-points N            the most points a run may load (default 10000000); a run with more loads\n"
    "                            nothing and says so\n"
    "  --repeat N                (for tests) runs everything N times in this process and reports open\n"
    "                            descriptors, child processes, heap and resident memory after the first and\n"
    "                            the last run\n"
    "Exit status: 0 success, 1 the conversion, the run or the loading failed (a simulator listing of\n"
    "warnings only is no failure), 2 usage or file error, 130 stopped by Ctrl-C.\n";

struct TOptions {
    std::string Deck;
    std::string Engine = "corvane";
    std::string ModelsDir;
    std::string SimulatorDir = CORVANE_STANDIN_SIM_DIR;
    std::uint64_t MaxDeckSize = kDefaultMaxDeckSize;
    int Repeat = 1;
    std::size_t MaxPoints = standin::kDefaultPointLimit;
};

struct EUsage {
    std::string Message;
};

// A failed step: its text goes to standard error and the program ends with kExitFailed.
struct EFailed {
    std::string Message;
};

std::size_t ParseCount(std::string_view option, std::string_view text, std::size_t most) {
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count > most)
        throw EUsage{std::string(option) + " needs a count up to " + std::to_string(most) + ", not " +
                     std::string(text)};
    if (count < 1) throw EUsage{std::string(option) + " needs a count of at least 1"};
    return count;
}

// The simulator runs in a folder of its own, and the plug-in starts programs of the installation from other
// folders: every path is made absolute once, when it is read.
std::string AbsolutePath(std::string_view path) {
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

TOptions ParseArguments(const std::vector<std::string_view>& arguments) {
    if (arguments.empty() || arguments[0] != "simulate") throw EUsage{"expected the sub-command simulate"};
    TOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const auto value = [&] {
            if (++i == arguments.size()) throw EUsage{std::string(argument) + " needs a value"};
            return std::string(arguments[i]);
        };
        if (argument == "--engine") {
            options.Engine = value();
            if (options.Engine != "corvane" && options.Engine != "quellin")
                throw EUsage{"unknown engine: " + options.Engine + " (corvane or quellin)"};
        } else if (argument == "--models") {
            options.ModelsDir = AbsolutePath(value());
        } else if (argument == "--simulator") {
            options.SimulatorDir = AbsolutePath(value());
        } else if (argument == "--max-deck-size") {
            const std::string size = value();
            const auto bytes = tools::ParseSize(size);
            if (!bytes || *bytes == 0) throw EUsage{"--max-deck-size needs a size such as 64M, not " + size};
            options.MaxDeckSize = *bytes;
        } else if (argument == "--repeat") {
            options.Repeat = static_cast<int>(ParseCount(argument, value(), 100000));
        } else if (argument == "--max-points") {
            options.MaxPoints = ParseCount(argument, value(), std::size_t{1} << 40);
        } else if (argument.starts_with("-")) {
            throw EUsage{"unknown option: " + std::string(argument)};
        } else if (!options.Deck.empty()) {
            throw EUsage{"more than one DECK"};
        } else {
            options.Deck = AbsolutePath(argument);
        }
    }
    if (options.Deck.empty()) throw EUsage{"missing DECK"};
    return options;
}

// The names of what lumora-host writes for a deck: DECK.ENGINE.net and what the plug-in derives from it.
// The input is DECK.EXT, and no extension holds a dot, so none of them can name the input.
struct TOutputNames {
    TOutputNames(const std::string& deck, std::string_view engine)
        : Netlist(std::filesystem::path(deck).replace_extension().string() + "." + std::string(engine) +
                  ".net"),
          Results(std::filesystem::path(Netlist).replace_extension(".sdf").string()),
          Project(std::filesystem::path(deck).replace_extension(".prj").string()) {}

    std::string Netlist;
    std::string Results;
    std::string Project; // a name only: no file is written
};

// Refuses a deck that an output name reaches through a link: writing there would look like overwriting it.
void RefuseOutputOnInput(const std::string& output, const std::string& input) {
    std::error_code error;
    if (std::filesystem::equivalent(output, input, error))
        throw EUsage{output + " is " + input +
                     " itself (a link to it): lumora-host would write its netlist "
                     "there; rename or remove it"};
}

std::string ReadFile(const std::string& path, std::uint64_t maxBytes) {
    try {
        return tools::ReadDeck(tools::TDeckSource{path}, maxBytes);
    } catch (const tools::EInput& error) {
        throw EUsage{error.Message};
    }
}

// ---- which simulator serves a run

struct TRunningSimulator {
    int ProcessId = 0;
    std::string Installation; // the folder above the program's bin folder
};

// The simulator of this user that runs now, from its pid file in the private directory; none when none
// runs or its program cannot be seen.
std::optional<TRunningSimulator> RunningSimulator() {
    std::ifstream pidFile(standin::GetStandInPaths().pid);
    int pid = 0;
    if (!(pidFile >> pid) || pid <= 0) return std::nullopt;
    std::error_code error;
    std::string program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error) return std::nullopt;
    // A program rebuilt while it runs is still the program of that installation.
    constexpr std::string_view kDeleted = " (deleted)";
    if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
    const std::filesystem::path path(program);
    if (path.filename() != "corvane")
        return std::nullopt; // a stale pid file: the number is another program's
    return TRunningSimulator{pid, path.parent_path().parent_path().string()};
}

bool SameInstallation(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

// Refuses to run when another installation's simulator would serve the run.
void RefuseOtherSimulator(const std::string& installation) {
    const auto running = RunningSimulator();
    if (!running || SameInstallation(running->Installation, installation)) return;
    const std::string pid = std::to_string(running->ProcessId);
    throw EFailed{"the simulator of " + running->Installation + " (process " + pid +
                  ") is running and would serve this run instead of the one of " + installation +
                  ": end it with 'kill " + pid + "', or simulate with --simulator " + running->Installation};
}

// Elapsed time and the stand-in simulator's own progress ("tran 42.5"), from the progress file it keeps in
// its private directory. On a terminal one line is rewritten in place; shorter than any panel line, so the
// panel's next line covers it. Elsewhere a line now and then.
class TProgress {
public:
    void Start() {
        start_ = std::chrono::steady_clock::now();
        lastLine_ = start_;
        shown_ = false;
    }
    void Show() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::string simulator;
        std::getline(std::ifstream(standin::GetStandInPaths().progress), simulator);
        // Shown on a terminal: no control character of the file reaches it.
        std::replace_if(
            simulator.begin(), simulator.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, '?');
        char line[64];
        std::snprintf(line, sizeof line, "%7.1f s  %.16s%s", seconds, simulator.c_str(),
                      simulator.empty() ? "" : " %");
        if (terminal_) {
            std::cerr << "\r\033[K" << line << '\r' << std::flush;
            shown_ = true;
        } else if (now - lastLine_ >= std::chrono::seconds(10)) {
            std::cerr << "lumora-host: simulating:" << line << '\n';
            lastLine_ = now;
        }
    }
    void Finish() {
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

private:
    const bool terminal_ = ::isatty(STDERR_FILENO) == 1;
    std::chrono::steady_clock::time_point start_, lastLine_;
    bool shown_ = false;
};

// ---- what one process holds, for --repeat

int OpenDescriptors() {
    int count = -2; // "." and ".."
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        while (::readdir(directory)) ++count;
        ::closedir(directory);
        --count; // the one opendir holds
    }
    return count;
}

// Processes whose parent is this one, running or not yet waited for.
int ChildProcesses() {
    int children = 0;
    const std::string parent = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string line;
        if (!std::getline(std::ifstream(entry.path() / "stat"), line)) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos) continue;
        std::istringstream rest(line.substr(nameEnd + 1));
        std::string state, ppid;
        if (rest >> state >> ppid && ppid == parent) ++children;
    }
    return children;
}

long ResidentKilobytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void ReportResources(int run) {
    std::cerr << "lumora-host: after run " << run << ": " << OpenDescriptors() << " open descriptors, "
              << ChildProcesses() << " child processes, heap in use " << ::mallinfo2().uordblks
              << " bytes, resident " << ResidentKilobytes() << " kB\n";
}

// Where a plot request made for the user came from: "from the output cards", "every node voltage, 16 of 40
// nodes".
std::string PlotSource(const tools::TDerivedPlot& plot, std::size_t nodeCount) {
    if (!plot.EveryNode) return "from the output cards";
    const std::size_t shown = std::min(nodeCount, tools::kMostNodesPlotted);
    return "every node voltage, " + std::to_string(shown) + " of " + std::to_string(nodeCount) + " nodes";
}

// ---- the host's side of a run

// What a run of Simulate came to.
enum class TOutcome { Succeeded, Failed, Stopped };

class TLumoraHost {
public:
    explicit TLumoraHost(const TOptions& options) : options_(options), names_(options.Deck, options.Engine) {
        host_.Dialogs.EchoToStandardError = true;
        const auto server = host_.LoadSimServer();
        server->Options->InstallPath = options.SimulatorDir;
        server->Options->DisplayGraphs = false; // the results come into the host's waveform document
        host_.MessageLoop = [this] { OnMessages(); };
        // The host's workspace library, where the plug-in finds it, before the plug-in.
        projora_ = platform::DynamicLibrary::Load(CORVANE_PROJORA_LIBRARY);
        if (!projora_) throw EUsage{"cannot load " CORVANE_PROJORA_LIBRARY};
        plugin_ = platform::DynamicLibrary::Load(CORVANE_PLUGIN_LIBRARY);
        if (!plugin_) throw EUsage{"cannot load the plug-in " CORVANE_PLUGIN_LIBRARY};
        const auto factory = reinterpret_cast<ServerFactoryFn>(plugin_->Symbol(kServerFactoryName));
        if (!factory) throw EUsage{CORVANE_PLUGIN_LIBRARY " does not export ServerFactory"};
        if (factory(host_.Client.Get(), module_.Put()) != kOk || !module_)
            throw EFailed{"the plug-in's ServerFactory failed"};
        if (module_->GetCommandLauncher(&commands_) != kOk || !commands_)
            throw EFailed{"the plug-in has no command launcher"};
        provider_ = QueryAs<ISimEngineProvider>(module_.Get());
        if (!provider_) throw EFailed{"the plug-in hands out no converters"};
    }
    TLumoraHost(const TLumoraHost&) = delete;
    TLumoraHost& operator=(const TLumoraHost&) = delete;

    // One run from the user's deck to the saved results.
    TOutcome Simulate() {
        // Nothing of an earlier run stays beside the deck to be taken for this one's.
        for (const std::string& old : tools::ResultsOutputs(names_.Results)) platform::EraseFile(old);
        RefuseOtherSimulator(options_.SimulatorDir);
        TInterruptScope::Enter(TPhase::Converting,
                               "lumora-host: stopped while converting the deck; nothing written\n");
        const tools::THostDeck hostDeck = HostDeck();
        const std::string netlist = ConvertDeck(hostDeck);
        TInterruptScope::Enter(TPhase::Writing, "");
        tools::WriteOutputFile(names_.Netlist, netlist);
        std::cout << "Netlist: " << names_.Netlist << std::endl;
        if (tools::Interrupted()) return Stopped("before the simulation");

        TInterruptScope::Enter(TPhase::Simulating, "lumora-host: stopped the run; nothing saved\n");
        const std::size_t firstMessage = host_.Workspace->Panel->Records.size();
        const bool completed = Run();
        TInterruptScope::Enter(TPhase::Writing, "");
        if (tools::Interrupted()) return Stopped(stopSent_ ? "the simulation (StopSimulator)" : "the run");
        ShowSimulator();
        const bool listedErrors =
            ShowErrorListings(tools::TNetlistLines(hostDeck.Text, hostDeck.OwnLines, netlist));
        // A listing of warnings only (a .control block left out, say) is no failed run, though the plug-in
        // takes any listing for errors.
        const auto& records = host_.Workspace->Panel->Records;
        const bool errors = std::any_of(records.begin() + static_cast<std::ptrdiff_t>(firstMessage),
                                        records.end(), [&](const standin::TMessageRecord& record) {
                                            return record.Class == MessageClassText(MessageKind::Error) &&
                                                   (listedErrors || record.Text != kSimulationErrorsText);
                                        });
        bool saved = false;
        try {
            saved = SaveResults();
        } catch (const tools::ECancelled&) {
            return Stopped("saving the results");
        }
        CloseDocuments();
        return completed && !errors && saved ? TOutcome::Succeeded : TOutcome::Failed;
    }

private:
    std::uint8_t EngineKind() const { return options_.Engine == "quellin" ? kQuellinEngine : kCorvaneEngine; }

    // The deck the host writes from the user's deck, with the model files converted by the front end.
    tools::THostDeck HostDeck() {
        const std::string deck = ReadFile(options_.Deck, options_.MaxDeckSize);
        const std::vector<std::string> modelFiles = ModelFiles();
        for (const std::string& file : modelFiles) RefuseOutputOnInput(names_.Netlist, file);
        RefuseOutputOnInput(names_.Netlist, options_.Deck);
        std::string models;
        for (const std::string& file : modelFiles) {
            ComPtr<ISimFrontEnd> frontEnd;
            if (provider_->GetFrontEnd(EngineKind(), frontEnd.Put()) != kOk || !frontEnd)
                throw EFailed{"the plug-in has no front end for " + options_.Engine};
            // No schematic instance here: no name and values for a subcircuit with VARS:.
            WideString converted;
            if (frontEnd->ConvertModel(Utf8ToWide(ReadFile(file, options_.MaxDeckSize)), u"", u"",
                                       converted) != kOk)
                throw EFailed{"the conversion of the model file " + file + " failed"};
            std::cout << "Model: " << file << std::endl;
            models += WideToUtf8(converted) + "\r\n";
        }
        tools::THostDeck hostDeck = tools::MakeHostDeck(
            deck, models, EngineKind() == kQuellinEngine, options_.Deck, [&](const std::string& path) {
                try {
                    return std::optional(tools::ReadDeck(tools::TDeckSource{path}, options_.MaxDeckSize));
                } catch (const tools::EInput&) {
                    return std::optional<std::string>();
                }
            });
        for (const std::string& note : hostDeck.Notes) std::cout << note << '\n';
        for (const tools::TDerivedPlot& plot : hostDeck.DerivedPlots)
            std::cout << "Plot request (" << PlotSource(plot, hostDeck.NodeCount) << "): " << plot.Line
                      << '\n';
        return hostDeck;
    }

    // The files of the models folder, in name order.
    std::vector<std::string> ModelFiles() const {
        std::vector<std::string> files;
        if (options_.ModelsDir.empty()) return files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(options_.ModelsDir, error))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        if (error)
            throw EUsage{"cannot read the models folder " + options_.ModelsDir + ": " + error.message()};
        std::sort(files.begin(), files.end());
        return files;
    }

    // The converter's messages are printed when it is done, each about a device with the place of its card in
    // the user's deck; those of the run as they come.
    std::string ConvertDeck(const tools::THostDeck& deck) {
        ComPtr<ISimBackEnd> backEnd;
        if (provider_->GetBackEnd(EngineKind(), backEnd.Put()) != kOk || !backEnd)
            throw EFailed{"the plug-in has no back end for " + options_.Engine};
        // The parts and cards of the user's lines: those the host adds after them have no place in DECK.
        const auto netlist = standin::BuildNetlistFromDeck(deck.OwnText(), options_.Deck, true);
        WideString converted;
        const HResult status = backEnd->ConvertDeck(Utf8ToWide(deck.Text), netlist.Get(), converted);
        const tools::TDeckLines lines(*netlist.Get());
        for (const standin::TMessageRecord& record : host_.Workspace->Panel->Records)
            std::cout << tools::PlacedLine(record, options_.Deck, lines.PlaceOf(record)) << '\n';
        std::cout << std::flush;
        host_.Workspace->Panel->Echo = &std::cout;
        if (status != kOk) throw EFailed{"the conversion of " + options_.Deck + " failed"};
        return WideToUtf8(converted);
    }

    // The netlist opened in the netlist editor of a project of its own, run by the plug-in's command.
    bool Run() {
        if (host_.Workspace->Projects.empty()) {
            auto project = host_.Workspace->AddProject(names_.Project);
            project->AddDocument(ProjectDocumentList::Primary, names_.Netlist, names_.Netlist);
        }
        host_.Client->OpenInView(names_.Netlist, "Edrana");
        const std::string parameters =
            "NetlistType=" + std::string(EngineKind() == kQuellinEngine ? "Quellin" : "Corvane") +
            "|ProjectFullPath=" + names_.Project + "|File1=" + names_.Netlist;
        std::cout << "RunSimulator " << parameters << std::endl;
        stopSent_ = false;
        const std::vector<std::string> groupsBefore = standin::StandInGroups();
        standin::LoadSettings().ExpectedPoints = [groupsBefore] {
            return standin::NewGroupPoints(groupsBefore);
        };
        standin::LoadSettings().LoadingStarts = [] {
            TInterruptScope::Enter(TPhase::Loading,
                                   "lumora-host: stopped while loading the results; nothing saved\n");
        };
        progress_.Start();
        const HResult status = commands_->InvokeCommand("RunSimulator", parameters.c_str(),
                                                        static_cast<std::int32_t>(parameters.size() + 1),
                                                        host_.Client->CurrentView.Get());
        progress_.Finish();
        if (status != kOk) std::cerr << "lumora-host: the command RunSimulator failed\n";
        return status == kOk;
    }

    // Called by the plug-in while it waits for the simulator.
    void OnMessages() {
        tools::StopHandled();
        progress_.Show();
        if (tools::Interrupted() && !stopSent_) {
            stopSent_ = true;
            progress_.Finish();
            commands_->InvokeCommand("StopSimulator", "", 1, nullptr);
        }
    }

    // One line at the end of a stopped run.
    TOutcome Stopped(const std::string& what) {
        progress_.Finish();
        CloseDocuments();
        std::cerr << "lumora-host: stopped " << what << "; nothing saved\n";
        return TOutcome::Stopped;
    }

    // Which installation's simulator served the run; a warning when it is not the one asked for (it started
    // during the run).
    void ShowSimulator() const {
        const auto running = RunningSimulator();
        if (!running) return;
        std::cout << "Simulator: " << running->Installation << " (process " << running->ProcessId << ")"
                  << std::endl;
        if (!SameInstallation(running->Installation, options_.SimulatorDir))
            std::cerr << "lumora-host: the run was served by the simulator of " << running->Installation
                      << ", not by the one of " << options_.SimulatorDir << '\n';
    }

    // The file whose lines a listing names: the netlist, or in Quellin mode the deck written from it, line
    // for line.
    static std::string ListedFile(const std::string& listing) {
        return listing.ends_with(".err") ? listing.substr(0, listing.size() - 4) : listing;
    }

    // Prints the error listings the run opened, with the lines of the netlist shown as those of the user's
    // deck; an empty one is removed and not shown. Whether any line of them is more than a warning.
    bool ShowErrorListings(const tools::TNetlistLines& lines) {
        bool errors = false;
        for (const auto& [kind, path] : host_.Client->OpenRequests) {
            if (kind != kTextDocumentKind) continue;
            struct stat status {};
            if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
                platform::EraseFile(path);
                continue;
            }
            std::string text;
            try {
                constexpr std::uint64_t kLongestListing = std::uint64_t{1} << 20;
                text = tools::ReadDeck(tools::TDeckSource{path}, kLongestListing);
            } catch (const tools::EInput& error) {
                text = "(not shown: " + error.Message + ")";
            }
            if (!text.empty() && text.back() != '\n') text += '\n';
            std::cout << "Simulator error listing (" << path << "):\n"
                      << tools::PlaceListing(text, ListedFile(path), options_.Deck, lines);
            bool warningsOnly = true;
            for (std::string_view rest = text; !rest.empty();) {
                const std::string_view line = rest.substr(0, rest.find('\n'));
                rest.remove_prefix(std::min(line.size() + 1, rest.size()));
                if (!TrimControls(line).empty() && !line.starts_with("Warning")) warningsOnly = false;
            }
            if (warningsOnly) std::cout << "(warnings only: no error of the simulation)\n";
            errors = errors || !warningsOnly;
        }
        return errors;
    }

    // Whether the plug-in said it could not bring all of the results into the document.
    bool LoadingFailed() const {
        const auto& records = host_.Workspace->Panel->Records;
        return std::any_of(records.begin(), records.end(), [](const standin::TMessageRecord& record) {
            return record.Text == kCannotLoadResultsText || record.Text == kCannotInitialiseInterfaceText;
        });
    }

    // Every file of the results, written and then renamed into place together: the waveform document and one
    // chart image per analysis. False when there is nothing complete to save.
    bool SaveResults() {
        if (host_.Client->Waveforms.empty()) return false;
        const auto& document = *host_.Client->Waveforms.back().Get();
        if (document.Loading->LimitReached()) {
            std::cerr << "lumora-host: the results hold more than " << options_.MaxPoints
                      << " points, the most a run may load (--max-points); nothing was saved\n";
            return false;
        }
        if (document.Charts.empty()) return false;
        if (LoadingFailed()) {
            std::cerr << "lumora-host: the results were not loaded completely; no waveform document saved\n";
            return false;
        }
        std::vector<std::string> images;
        try {
            images = document.Save([] { return tools::Interrupted(); });
        } catch (const standin::ESaveCancelled&) {
            throw tools::ECancelled{};
        }
        if (tools::Interrupted()) {
            // Stopped as the last file took its name: "nothing saved" stays true.
            for (const std::string& saved : tools::ResultsOutputs(document.Path)) platform::EraseFile(saved);
            throw tools::ECancelled{};
        }
        std::cout << "Waveform document: " << document.Path << '\n';
        for (const std::string& image : images) std::cout << "Chart image: " << image << '\n';
        std::cout << "Viewer: " << standin::ViewerPagePath(document.Path) << '\n';
        std::cout << std::flush;
        return true;
    }

    // As the user closes them before the next run.
    void CloseDocuments() {
        host_.Client->CurrentView.Reset();
        host_.Client->Documents.clear();
        host_.Client->OpenRequests.clear();
        host_.Client->ShownDocuments.clear();
        for (const auto& waveforms : host_.Client->Waveforms) standin::CloseChartCollection(*waveforms.Get());
        host_.Client->Waveforms.clear();
        host_.Workspace->Panel->Records.clear();
        host_.Workspace->Panel->Echo = nullptr;
    }

    const TOptions& options_;
    const TOutputNames names_;
    standin::TStandInHost host_;
    std::optional<platform::DynamicLibrary> projora_;
    std::optional<platform::DynamicLibrary> plugin_;
    // Released before the library that holds their code.
    ComPtr<IPluginModule> module_;
    ICommandSink* commands_ = nullptr;
    ComPtr<ISimEngineProvider> provider_;
    TProgress progress_;
    bool stopSent_ = false;
};

int Simulate(const TOptions& options) {
    for (const char* program : {"/bin/corvane", "/bin/cvcommand"})
        if (!platform::FileExists(options.SimulatorDir + program))
            throw EUsage{"no simulator installation in " + options.SimulatorDir};
    const TInterruptScope interrupts;
    standin::LoadSettings().PointLimit = options.MaxPoints;
    TLumoraHost host(options);
    TOutcome outcome = TOutcome::Succeeded;
    for (int run = 1; run <= options.Repeat && outcome != TOutcome::Stopped; ++run) {
        const TOutcome last = host.Simulate();
        if (last != TOutcome::Succeeded) outcome = last;
        if (options.Repeat > 1 && (run == 1 || run == options.Repeat)) ReportResources(run);
    }
    switch (outcome) {
    case TOutcome::Succeeded:
        return kExitOk;
    case TOutcome::Failed:
        return kExitFailed;
    case TOutcome::Stopped:
        return tools::kExitInterrupted;
    }
    return kExitFailed;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << kUsage << kHelp;
        return kExitOk;
    }
    try {
        return Simulate(ParseArguments(arguments));
    } catch (const EUsage& error) {
        std::cerr << "lumora-host: " << error.Message << '\n' << kUsage;
        return kExitUsage;
    } catch (const EFailed& error) {
        std::cerr << "lumora-host: " << error.Message << '\n';
        return kExitFailed;
    } catch (const tools::EOutput& error) {
        std::cerr << "lumora-host: " << error.Message << '\n';
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "lumora-host: " << error.what() << '\n';
        return kExitFailed;
    }
}
