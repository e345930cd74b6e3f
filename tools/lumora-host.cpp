// lumora-host: a stand-in of the host's simulation server and user interface. "simulate" loads the plug-in
// library as the host does, converts the models and the deck with the converters it hands out, writes the
// netlist, opens it in the netlist editor and runs the plug-in's "RunSimulator" command on it, then saves the
// waveform document the run filled, with its chart images.
#include "host/api/PluginInterfaces.h"
#include "platform/DynamicLibrary.h"
#include "platform/Files.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "standins/results/GroupPoints.h"
#include "standins/simulator/Channel.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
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

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage = "usage: lumora-host simulate DECK [--engine corvane|quellin] [--models "
                                    "DIR] [--simulator DIR] [--max-points N]\n";

constexpr std::string_view kHelp =
    "Loads the plug-in library (" CORVANE_PLUGIN_LIBRARY ") as the host does and simulates DECK:\n"
    "  1. converts every file of --models DIR (library models and subcircuits, in name order) with the\n"
    "     engine's front end and puts the converted texts into the deck before its .END card;\n"
    "  2. converts the deck with the engine's back end into DECK.net (DECK without its extension);\n"
    "  3. opens DECK.net in the netlist editor and runs the plug-in's command RunSimulator on it with the\n"
    "     simulator installed in --simulator DIR (default: the build tree's stand-in "
    "simulator, " CORVANE_STANDIN_SIM_DIR "),\n"
    "     which is started when needed and left running, like the real one.\n"
    "The message panel is printed as it fills; while the simulator works, the elapsed time and the\n"
    "simulator's own progress are shown on standard error. Ctrl-C during a run stops the simulation\n"
    "(command StopSimulator); a second Ctrl-C ends lumora-host at once.\n"
    "The results go into the waveform document DECK.sdf, saved with one chart image per analysis\n"
    "(DECK.sdf.1.svg, ...) and the interactive viewer page DECK.html; the simulator's error listing, when\n"
    "the run leaves one, is printed. Loading and saving that last over a second show a progress bar on a\n"
    "terminal.\n"
    "Options:\n"
    "  --engine corvane|quellin  the simulator mode (default corvane); the stand-in simulator cannot run\n"
    "                            Quellin decks and says so in its error listing\n"
    "  --models DIR              library model files to convert into the deck\n"
    "  --simulator DIR           the simulator's installation\n"
    "  --max-points N            the most points a run may load (default 10000000); a run with more loads\n"
    "                            nothing and says so\n"
    "  --repeat N                (for tests) runs everything N times in this process and reports open\n"
    "                            descriptors, child processes, heap and resident memory after the first and\n"
    "                            the last run\n"
    "Exit status: 0 success, 1 the conversion, the run or the loading failed, 2 usage or file error.\n";

struct TOptions {
    std::string Deck;
    std::string Engine = "corvane";
    std::string ModelsDir;
    std::string SimulatorDir = CORVANE_STANDIN_SIM_DIR;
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
            options.ModelsDir = value();
        } else if (argument == "--simulator") {
            options.SimulatorDir = value();
        } else if (argument == "--repeat") {
            options.Repeat = static_cast<int>(ParseCount(argument, value(), 100000));
        } else if (argument == "--max-points") {
            options.MaxPoints = ParseCount(argument, value(), std::size_t{1} << 40);
        } else if (argument.starts_with("-")) {
            throw EUsage{"unknown option: " + std::string(argument)};
        } else if (!options.Deck.empty()) {
            throw EUsage{"more than one DECK"};
        } else {
            // The simulator runs in a folder of its own: every path it gets is absolute.
            options.Deck = std::filesystem::absolute(std::filesystem::path(argument)).string();
        }
    }
    if (options.Deck.empty()) throw EUsage{"missing DECK"};
    return options;
}

// DECK without its extension, with another one.
std::string Beside(const std::string& deck, std::string_view extension) {
    return std::filesystem::path(deck).replace_extension(extension).string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(platform::Utf8Path(path), std::ios::binary);
    if (!file) throw EUsage{"cannot read " + path};
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// ---- Ctrl-C and the progress line

volatile std::sig_atomic_t interrupted = 0;

// Only a flag: the host's message loop, which the plug-in runs while it waits, sends the stop. The handler
// removes itself, so a second Ctrl-C ends the program when the stop does not.
void OnInterrupt(int) {
    interrupted = 1;
}

class TInterruptHandler {
public:
    TInterruptHandler() {
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previous_);
    }
    ~TInterruptHandler() { ::sigaction(SIGINT, &previous_, nullptr); }
    TInterruptHandler(const TInterruptHandler&) = delete;
    TInterruptHandler& operator=(const TInterruptHandler&) = delete;

private:
    struct sigaction previous_ = {};
};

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

// ---- the host's side of a run

class TLumoraHost {
public:
    explicit TLumoraHost(const TOptions& options) : options_(options) {
        host_.Dialogs.EchoToStandardError = true;
        host_.Workspace->Panel->Echo = &std::cout;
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

    // One run from the models to the saved results; false when anything failed.
    bool Simulate() {
        const std::string netlistPath = Beside(options_.Deck, ".net");
        platform::WriteNewFile(netlistPath, ConvertDeck(DeckWithModels()));
        std::cout << "Netlist: " << netlistPath << std::endl;

        const std::size_t firstMessage = host_.Workspace->Panel->Records.size();
        const bool completed = Run(netlistPath);
        const auto& records = host_.Workspace->Panel->Records;
        const bool errors = std::any_of(records.begin() + static_cast<std::ptrdiff_t>(firstMessage),
                                        records.end(), [](const standin::TMessageRecord& record) {
                                            return record.Class == MessageClassText(MessageKind::Error);
                                        });
        const bool saved = ShowResults();
        CloseDocuments();
        return completed && !errors && saved;
    }

private:
    std::uint8_t EngineKind() const { return options_.Engine == "quellin" ? kQuellinEngine : kCorvaneEngine; }

    // The model files converted by the front end, before the deck's .END card (at its end without one).
    std::string DeckWithModels() {
        std::string deck = ReadFile(options_.Deck);
        if (options_.ModelsDir.empty()) return deck;
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(options_.ModelsDir, error))
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        if (error)
            throw EUsage{"cannot read the models folder " + options_.ModelsDir + ": " + error.message()};
        std::sort(files.begin(), files.end());
        std::string models;
        for (const std::string& file : files) {
            ComPtr<ISimFrontEnd> frontEnd;
            if (provider_->GetFrontEnd(EngineKind(), frontEnd.Put()) != kOk || !frontEnd)
                throw EFailed{"the plug-in has no front end for " + options_.Engine};
            // No schematic instance here: no name and values for a subcircuit with VARS:.
            WideString converted;
            if (frontEnd->ConvertModel(Utf8ToWide(ReadFile(file)), u"", u"", converted) != kOk)
                throw EFailed{"the conversion of the model file " + file + " failed"};
            std::cout << "Model: " << file << std::endl;
            models += WideToUtf8(converted) + "\r\n";
        }
        const std::size_t offset = EndCardOffset(deck);
        if (offset == deck.size() && !deck.empty() && deck.back() != '\n') models.insert(0, "\r\n");
        deck.insert(offset, models);
        return deck;
    }

    // Where the first .END card starts, or the end of the deck.
    static std::size_t EndCardOffset(const std::string& deck) {
        std::size_t start = 0;
        while (start < deck.size()) {
            std::size_t end = deck.find('\n', start);
            if (end == std::string::npos) end = deck.size();
            std::string_view line(deck.data() + start, end - start);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            if (SameText(line, ".end")) return start;
            start = end + 1;
        }
        return deck.size();
    }

    std::string ConvertDeck(const std::string& deck) {
        ComPtr<ISimBackEnd> backEnd;
        if (provider_->GetBackEnd(EngineKind(), backEnd.Put()) != kOk || !backEnd)
            throw EFailed{"the plug-in has no back end for " + options_.Engine};
        const auto netlist = standin::BuildNetlistFromDeck(deck, options_.Deck);
        WideString converted;
        if (backEnd->ConvertDeck(Utf8ToWide(deck), netlist.Get(), converted) != kOk)
            throw EFailed{"the conversion of " + options_.Deck + " failed"};
        return WideToUtf8(converted);
    }

    // The netlist opened in the netlist editor of a project of its own, run by the plug-in's command.
    bool Run(const std::string& netlistPath) {
        const std::string projectPath = Beside(options_.Deck, ".prj");
        if (host_.Workspace->Projects.empty()) {
            auto project = host_.Workspace->AddProject(projectPath);
            project->AddDocument(ProjectDocumentList::Primary, netlistPath, netlistPath);
        }
        host_.Client->OpenInView(netlistPath, "Edrana");
        const std::string parameters =
            "NetlistType=" + std::string(EngineKind() == kQuellinEngine ? "Quellin" : "Corvane") +
            "|ProjectFullPath=" + projectPath + "|File1=" + netlistPath;
        std::cout << "RunSimulator " << parameters << std::endl;
        stopSent_ = false;
        const std::vector<std::string> groupsBefore = standin::StandInGroups();
        standin::LoadSettings().ExpectedPoints = [groupsBefore] {
            return standin::NewGroupPoints(groupsBefore);
        };
        progress_.Start();
        HResult status = kOk;
        {
            const TInterruptHandler handler;
            status = commands_->InvokeCommand("RunSimulator", parameters.c_str(),
                                              static_cast<std::int32_t>(parameters.size() + 1),
                                              host_.Client->CurrentView.Get());
        }
        progress_.Finish();
        if (status != kOk) std::cerr << "lumora-host: the command RunSimulator failed\n";
        return status == kOk && !stopSent_;
    }

    // Called by the plug-in while it waits for the simulator.
    void OnMessages() {
        progress_.Show();
        if (interrupted && !stopSent_) {
            stopSent_ = true;
            progress_.Finish();
            std::cerr << "lumora-host: stopping the simulation (StopSimulator)\n";
            commands_->InvokeCommand("StopSimulator", "", 1, nullptr);
        }
    }

    // Prints the error listings the run opened and saves the waveform document with its chart images; false
    // when there is no document or it holds no chart.
    bool ShowResults() {
        for (const auto& [kind, path] : host_.Client->OpenRequests) {
            if (kind != "TEXT") continue;
            std::cout << "Simulator error listing (" << path << "):\n";
            std::string text = platform::FileExists(path) ? ReadFile(path) : "(missing)\n";
            if (!text.empty() && text.back() != '\n') text += '\n';
            std::cout << text;
        }
        if (host_.Client->Waveforms.empty()) return false;
        const auto& document = *host_.Client->Waveforms.back().Get();
        if (document.Loading->LimitReached()) {
            std::cerr << "lumora-host: the results hold more than " << options_.MaxPoints
                      << " points, the most a run may load (--max-points); nothing was saved\n";
            return false;
        }
        if (document.Charts.empty()) return false;
        const std::vector<std::string> images = document.Save();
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
    }

    const TOptions& options_;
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
    if (!platform::FileExists(options.Deck)) throw EUsage{"cannot read " + options.Deck};
    for (const char* program : {"/bin/corvane", "/bin/cvcommand"})
        if (!platform::FileExists(options.SimulatorDir + program))
            throw EUsage{"no simulator installation in " + options.SimulatorDir};
    standin::LoadSettings().PointLimit = options.MaxPoints;
    TLumoraHost host(options);
    bool succeeded = true;
    for (int run = 1; run <= options.Repeat && !interrupted; ++run) {
        succeeded = host.Simulate() && succeeded;
        if (options.Repeat > 1 && (run == 1 || run == options.Repeat)) ReportResources(run);
    }
    return succeeded ? kExitOk : kExitFailed;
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
    } catch (const std::exception& error) {
        std::cerr << "lumora-host: " << error.what() << '\n';
        return kExitFailed;
    }
}
