// corvane-convert: runs a converter of the plug-in on a file or standard input.
#include "corvane/CorvaneBackEnd.h"
#include "corvane/CorvaneFrontEnd.h"
#include "host/Messages.h"
#include "netlist/LineHelpers.h"
#include "quellin/QuellinBackEnd.h"
#include "quellin/QuellinFrontEnd.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "support/Text.h"
#include "support/Utf16.h"
#include "tools/DeckInput.h"
#include "tools/MessageLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvane;

constexpr int kExitOk = 0;
constexpr int kExitErrorReported = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: corvane-convert deck [--engine corvane|quellin] [--graphs on|off] [--lf] [FILE]\n"
    "       corvane-convert model [--engine corvane|quellin] [--name NAME] [--vars VALUES] [--lf] [FILE]\n";

constexpr std::string_view kHelp =
    "Sub-commands:\n"
    "  deck   converts the deck FILE (or standard input, also for FILE \"-\") and writes the converted\n"
    "         deck to standard output: CR LF line breaks, no final line break.\n"
    "  model  converts the library model or subcircuit text FILE through the engine's front end and\n"
    "         writes the converted text the same way; --name NAME and --vars VALUES name and expand a\n"
    "         subcircuit whose header declares VARS: (through the simulator's pre-processor).\n"
    "Options of deck:\n"
    "  --engine corvane|quellin  the converter (default corvane)\n"
    "  --graphs on|off           whether the simulator shows the graphs (default on); off keeps plot\n"
    "                            requests as *GRAPH comments\n"
    "  --lf                      LF line breaks instead of CR LF\n"
    "Every line of the deck is a card, as the host writes it: a title line is converted like any card,\n"
    "so start a hand-written deck with a \"*\" comment line. UTF-8 (with or without byte-order mark),\n"
    "UTF-16 with byte-order mark and 8-bit text are read; the converted deck is written as UTF-8, 8-bit\n"
    "text unchanged. Messages go to standard error, one line each; a message about a device or a\n"
    "top-level card starts with FILE:LINE of that card.\n"
    "FILE must be a regular file; standard input may be a pipe. Directories, FIFOs, devices and binary\n"
    "data are refused.\n"
    "Exit status: 0 converted with warnings and hints only, 1 the conversion printed an error or an\n"
    "error dialog (the converted deck is still written) or failed (the deck written ends early),\n"
    "2 usage, input or output error.\n";

// A usage, input or output problem: its one-line text goes to standard error and the program ends with
// kExitUsage.
struct EUsage {
    std::string Message;
    bool ShowUsage = false; // the command line itself was wrong
};

using TArguments = std::span<const std::string_view>;

bool IsHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h";
}

void WriteHelp() {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
    std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
}

// ---- engines

// The back ends' 8-bit conversion, handing the converted text to sink in pieces with lines ended by
// lineBreak: the deck never has to exist as 16-bit text here, nor the converted deck as a whole. Raises on an
// internal fault.
using TDeckConverter = void (*)(std::string deck, IHostNetlist* netlist, const TTextSink& sink,
                                std::string_view lineBreak);
using TFrontEndFactory = ComPtr<ISimFrontEnd> (*)();

void ConvertForCorvane(std::string deck, IHostNetlist*, const TTextSink& sink, std::string_view lineBreak) {
    const auto backEnd = ComPtr<TCorvaneBackEnd>::Share(new TCorvaneBackEnd);
    backEnd->Convert(std::move(deck), sink, lineBreak);
}

void ConvertForQuellin(std::string deck, IHostNetlist* netlist, const TTextSink& sink,
                       std::string_view lineBreak) {
    TQuellinBackEnd::Create()->Convert(std::move(deck), netlist, sink, lineBreak);
}

struct TEngine {
    std::string_view Name;
    TDeckConverter ConvertDeck;
    TFrontEndFactory CreateFrontEnd;
    bool NamesDevices; // its messages name the deck's devices and cards through the host's netlist
};

constexpr TEngine kEngines[] = {
    {"corvane", ConvertForCorvane, CreateCorvaneFrontEnd, false},
    {"quellin", ConvertForQuellin, CreateQuellinFrontEnd, true},
};

const TEngine& FindEngine(std::string_view name) {
    std::string names;
    for (const TEngine& engine : kEngines) {
        if (engine.Name == name) return engine;
        names += (names.empty() ? "" : ", ") + std::string(engine.Name);
    }
    throw EUsage{"unknown engine: " + std::string(name) + " (valid engines: " + names + ")"};
}

// ---- the input

std::string ReadInput(const tools::TDeckSource& source) {
    try {
        return tools::ReadDeck(source);
    } catch (const tools::EInput& error) {
        throw EUsage{error.Message};
    }
}

// ---- writing the converted deck in pieces

// Writes the converted text a piece at a time.
class TOutputWriter {
public:
    // The first failure is kept for Finish: a piece is written while the conversion runs, which must not end
    // half-way for it.
    void Write(std::string_view text) {
        std::fflush(stderr); // the messages come before the deck; standard error was never checked
        if (!writeError_.empty()) return;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
            writeError_ = std::strerror(errno);
    }
    // Raises EUsage when some piece could not be written.
    void Finish() {
        if (std::fflush(stdout) != 0 && writeError_.empty()) writeError_ = std::strerror(errno);
        if (!writeError_.empty()) throw EUsage{"cannot write output: " + writeError_};
    }

private:
    std::string writeError_; // why writing failed; empty while it works
};

// The arguments both sub-commands take: --lf, and FILE or "-" for standard input.
void TakeSharedArgument(std::string_view argument, bool& lineFeeds, tools::TDeckSource& source) {
    if (argument == "--lf") {
        lineFeeds = true;
    } else if (argument.starts_with("-") && argument != "-") {
        throw EUsage{"unknown option: " + std::string(argument), true};
    } else if (source.File) {
        throw EUsage{"more than one FILE", true};
    } else if (argument != "-") {
        source.File = std::string(argument);
    }
}

// A failed conversion is reported on standard error; a finished one is written to standard output.
int ReportFailure(HResult status) {
    std::fprintf(stderr, "conversion failed (status 0x%08X)\n", static_cast<unsigned>(status));
    return kExitErrorReported;
}

bool WriteConverted(HResult status, std::string_view converted, bool lineFeeds) {
    if (status != kOk) {
        ReportFailure(status);
        return false;
    }
    TOutputWriter writer;
    writer.Write(lineFeeds ? ReplaceAll(converted, kCrLf, "\n") : std::string(converted));
    writer.Finish();
    return true;
}

// Whether what was printed holds an error: an error message, or an error dialog.
bool ErrorShown(const standin::TStandInHost& host) {
    const auto& records = host.Workspace->Panel->Records;
    const auto& dialogs = host.Dialogs.Dialogs;
    return std::any_of(records.begin(), records.end(),
                       [](const standin::TMessageRecord& record) {
                           return record.Class == MessageClassText(MessageKind::Error);
                       }) ||
           std::any_of(dialogs.begin(), dialogs.end(),
                       [](const standin::TDialogRecord& dialog) { return dialog.Kind == DialogKind::Error; });
}

// ---- the deck sub-command

struct TDeckOptions {
    std::string_view Engine = "corvane";
    bool LineFeeds = false;
    bool DisplayGraphs = true; // the simulator shows the graphs: plot requests become ".GRAPH" lines
    tools::TDeckSource Source;
};

TDeckOptions ParseDeckArguments(TArguments arguments) {
    TDeckOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--engine") {
            if (++i == arguments.size()) throw EUsage{"--engine needs a value", true};
            options.Engine = arguments[i];
        } else if (argument == "--graphs") {
            if (++i == arguments.size() || (arguments[i] != "on" && arguments[i] != "off"))
                throw EUsage{"--graphs needs on or off", true};
            options.DisplayGraphs = arguments[i] == "on";
        } else {
            TakeSharedArgument(argument, options.LineFeeds, options.Source);
        }
    }
    return options;
}

int RunDeck(TArguments arguments) {
    const TDeckOptions options = ParseDeckArguments(arguments);
    const TEngine& engine = FindEngine(options.Engine);
    std::string deck = ReadInput(options.Source);
    const std::string shownName = options.Source.ShownName();
    // A stand-in host whose netlist knows the deck's devices, so messages name them as the host would. It is
    // read from the deck as written, before the converter folds its continuation lines, and makes its
    // components only when a message asks for them.
    const auto host = standin::InstallConverterHost(options.DisplayGraphs);
    const auto netlist = engine.NamesDevices ? standin::BuildNetlistFromDeck(deck, shownName, true)
                                             : ComPtr<standin::TNetlist>();
    std::optional<tools::TDeckLines> places;
    if (netlist) places.emplace(*netlist.Get());
    // The messages reported so far go out before each piece of the deck, so they stand before the text
    // that follows their cards; a dialog, which ends the conversion, after the messages about its models.
    // Shown ones are dropped: a deck with a message per card keeps none of them.
    host->Dialogs.EchoToStandardError = false;
    auto& records = host->Workspace->Panel->Records;
    auto& dialogs = host->Dialogs.Dialogs;
    bool errorShown = false;
    const auto showMessages = [&] {
        errorShown = errorShown || ErrorShown(*host);
        for (const standin::TMessageRecord& record : records)
            std::fprintf(stderr, "%s\n",
                         tools::PlacedLine(record, shownName,
                                           places ? places->PlaceOf(record) : tools::TMessagePlace())
                             .c_str());
        for (const standin::TDialogRecord& dialog : dialogs)
            std::fprintf(stderr, "%s\n", dialog.Line().c_str());
        records.clear();
        dialogs.clear();
    };
    TOutputWriter writer;
    const HResult status = ComBoundary([&] {
        const auto writePiece = [&](std::string_view piece) {
            showMessages();
            writer.Write(piece);
        };
        engine.ConvertDeck(std::move(deck), netlist.Get(), writePiece, options.LineFeeds ? "\n" : kCrLf);
    });
    showMessages();
    // The deck written so far stays: it ends early, and the exit status tells.
    if (status != kOk) return ReportFailure(status);
    writer.Finish();
    return errorShown ? kExitErrorReported : kExitOk;
}

// ---- the model sub-command

struct TModelOptions {
    std::string_view Engine = "corvane";
    std::string Name;   // of the expanded subcircuit
    std::string Values; // of its VARS: variables
    bool LineFeeds = false;
    tools::TDeckSource Source;
};

TModelOptions ParseModelArguments(TArguments arguments) {
    TModelOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const auto value = [&] {
            if (++i == arguments.size()) throw EUsage{std::string(argument) + " needs a value", true};
            return arguments[i];
        };
        if (argument == "--engine") {
            options.Engine = value();
        } else if (argument == "--name") {
            options.Name = value();
        } else if (argument == "--vars") {
            options.Values = value();
        } else {
            TakeSharedArgument(argument, options.LineFeeds, options.Source);
        }
    }
    return options;
}

// A failing pre-processor shows its dialog on standard error and leaves an empty text: exit status 1.
int RunModel(TArguments arguments) {
    const TModelOptions options = ParseModelArguments(arguments);
    const TEngine& engine = FindEngine(options.Engine);
    const WideString model = Utf8ToWide(ReadInput(options.Source));
    const auto host = standin::InstallConverterHost(true);
    WideString converted;
    const HResult status = engine.CreateFrontEnd()->ConvertModel(model, Utf8ToWide(options.Name),
                                                                 Utf8ToWide(options.Values), converted);
    for (const standin::TMessageRecord& record : host->Workspace->Panel->Records)
        std::fprintf(stderr, "%s\n", record.Line().c_str());
    if (!WriteConverted(status, WideToUtf8(converted), options.LineFeeds)) return kExitErrorReported;
    return ErrorShown(*host) ? kExitErrorReported : kExitOk;
}

// ---- sub-commands

struct TSubCommand {
    std::string_view Name;
    int (*Run)(TArguments arguments);
};

constexpr TSubCommand kSubCommands[] = {
    {"deck", RunDeck},
    {"model", RunModel},
};

int Run(TArguments arguments) {
    if (arguments.empty()) throw EUsage{"missing sub-command", true};
    for (const TSubCommand& command : kSubCommands) {
        if (command.Name != arguments[0]) continue;
        const TArguments rest = arguments.subspan(1);
        for (const std::string_view argument : rest) {
            if (!IsHelp(argument)) continue;
            WriteHelp();
            return kExitOk;
        }
        return command.Run(rest);
    }
    throw EUsage{"unknown sub-command: " + std::string(arguments[0]), true};
}

} // namespace

int main(int argc, char** argv) {
    // A deck may produce a message per card: written a line at a time, standard error would cost several
    // system calls for each. Everything on it is flushed before the converted deck is written.
    std::setvbuf(stderr, nullptr, _IOFBF, 1 << 16);
    std::cerr.unsetf(std::ios_base::unitbuf);
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && IsHelp(arguments[0])) {
        WriteHelp();
        return kExitOk;
    }
    try {
        return Run(arguments);
    } catch (const EUsage& error) {
        std::fprintf(stderr, "%s\n", error.Message.c_str());
        if (error.ShowUsage) std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "conversion failed: %s\n", error.what());
        return kExitErrorReported;
    }
}
