// corvane-convert: runs a deck converter of the plug-in on a file or standard input.
#include "corvane/CorvaneBackEnd.h"
#include "quellin/QuellinBackEnd.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "support/Utf16.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace corvane;

constexpr int kExitOk = 0;
constexpr int kExitConversionFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: corvane-convert deck [--engine corvane|quellin] [--graphs on|off] [--lf] [FILE]\n"
    "Converts FILE (or standard input, also for FILE \"-\") and writes the converted "
    "deck to standard output.\n"
    "--graphs on|off: whether the simulator shows the graphs (default on); off keeps plot requests\n"
    "as *GRAPH comments. Messages of the conversion go to standard error, one line each.\n";

using TBackEndFactory = ComPtr<ISimBackEnd> (*)();

struct TEngine {
    std::string_view Name;
    TBackEndFactory CreateBackEnd;
};

constexpr TEngine kEngines[] = {
    {"corvane", CreateCorvaneBackEnd},
    {"quellin", CreateQuellinBackEnd},
};

struct TOptions {
    std::string_view Engine = "corvane";
    bool LineFeeds = false;
    bool DisplayGraphs = true;       // the simulator shows the graphs: plot requests become ".GRAPH" lines
    std::optional<std::string> File; // none: standard input
};

// A usage or file problem: its one-line text goes to standard error and the program ends with kExitUsage.
struct EUsage {
    std::string Message;
    bool ShowUsage = false; // the command line itself was wrong
};

TOptions ParseArguments(const std::vector<std::string_view>& arguments) {
    if (arguments.empty()) throw EUsage{"missing sub-command", true};
    if (arguments[0] == "model") throw EUsage{"the model sub-command is not available yet"};
    if (arguments[0] != "deck") throw EUsage{"unknown sub-command: " + std::string(arguments[0]), true};
    TOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--engine") {
            if (++i == arguments.size()) throw EUsage{"--engine needs a value", true};
            options.Engine = arguments[i];
        } else if (argument == "--graphs") {
            if (++i == arguments.size() || (arguments[i] != "on" && arguments[i] != "off"))
                throw EUsage{"--graphs needs on or off", true};
            options.DisplayGraphs = arguments[i] == "on";
        } else if (argument == "--lf") {
            options.LineFeeds = true;
        } else if (argument.starts_with("-") && argument != "-") {
            throw EUsage{"unknown option: " + std::string(argument), true};
        } else if (options.File) {
            throw EUsage{"more than one FILE", true};
        } else if (argument != "-") {
            options.File = std::string(argument);
        }
    }
    return options;
}

const TEngine& FindEngine(std::string_view name) {
    for (const TEngine& engine : kEngines)
        if (engine.Name == name) return engine;
    throw EUsage{"unknown engine: " + std::string(name)};
}

std::string ReadAll(std::FILE* stream, const std::string& shownName) {
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
    if (std::ferror(stream)) throw EUsage{"cannot read " + shownName + ": " + std::strerror(errno)};
    return bytes;
}

// The deck as bytes: text in another encoding than UTF-8 travels through the conversion unchanged.
std::string ReadDeck(const TOptions& options) {
    if (!options.File) return ReadAll(stdin, "standard input");
    std::FILE* file = std::fopen(options.File->c_str(), "rb");
    if (!file) throw EUsage{"cannot open " + *options.File + ": " + std::strerror(errno)};
    std::string bytes;
    try {
        bytes = ReadAll(file, *options.File);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return bytes;
}

std::string WithLineFeeds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    return result;
}

int Run(const std::vector<std::string_view>& arguments) {
    const TOptions options = ParseArguments(arguments);
    const TEngine& engine = FindEngine(options.Engine);
    std::string bytes = ReadDeck(options);
    // A stand-in host whose netlist knows the deck's devices, so messages name them as the host would.
    const auto host = standin::InstallConverterHost(options.DisplayGraphs);
    const auto netlist = standin::BuildNetlistFromDeck(bytes, options.File.value_or("standard input"));
    WideString deck = Utf8ToWide(bytes);
    std::string().swap(bytes); // from here on only the 16-bit deck is needed
    const ComPtr<ISimBackEnd> backEnd = engine.CreateBackEnd();
    WideString converted;
    const HResult status = backEnd->ConvertDeck(deck, netlist.Get(), converted);
    for (const standin::TMessageRecord& record : host->Workspace->Panel->Records)
        std::fprintf(stderr, "%s\n", record.Line().c_str());
    if (status != kOk) {
        std::fprintf(stderr, "conversion failed (status 0x%08X)\n", static_cast<unsigned>(status));
        return kExitConversionFailed;
    }
    WideString().swap(deck);
    std::string text = WideToUtf8(converted);
    if (options.LineFeeds) text = WithLineFeeds(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // CR LF is part of the converted text; the C library must not add or drop any.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
        return kExitOk;
    }
    try {
        return Run(arguments);
    } catch (const EUsage& error) {
        std::fprintf(stderr, "%s\n", error.Message.c_str());
        if (error.ShowUsage) std::fwrite(kUsage.data(), 1, kUsage.find('\n') + 1, stderr);
        return kExitUsage;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "conversion failed: %s\n", error.what());
        return kExitConversionFailed;
    }
}
