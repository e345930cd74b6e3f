// corvane-convert: runs a converter of the plug-in on a file or standard input.
#include "corvane/CorvaneBackEnd.h"
#include "corvane/CorvaneFrontEnd.h"
#include "host/Messages.h"
#include "host/ParameterList.h"
#include "quellin/QuellinBackEnd.h"
#include "quellin/QuellinFrontEnd.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "support/Utf16.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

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
    "text unchanged. Messages go to standard error, one line each; a message about a device starts with\n"
    "FILE:LINE of its card.\n"
    "Exit status: 0 converted (warnings and hints allowed), 1 the conversion reported an error (the\n"
    "converted deck is still written) or failed, 2 usage, input or output error.\n";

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

using TBackEndFactory = ComPtr<ISimBackEnd> (*)();
using TFrontEndFactory = ComPtr<ISimFrontEnd> (*)();

struct TEngine {
    std::string_view Name;
    TBackEndFactory CreateBackEnd;
    TFrontEndFactory CreateFrontEnd;
};

constexpr TEngine kEngines[] = {
    {"corvane", CreateCorvaneBackEnd, CreateCorvaneFrontEnd},
    {"quellin", CreateQuellinBackEnd, CreateQuellinFrontEnd},
};

const TEngine& FindEngine(std::string_view name) {
    std::string names;
    for (const TEngine& engine : kEngines) {
        if (engine.Name == name) return engine;
        names += (names.empty() ? "" : ", ") + std::string(engine.Name);
    }
    throw EUsage{"unknown engine: " + std::string(name) + " (valid engines: " + names + ")"};
}

// ---- reading the deck straight into 16-bit text

// The input: a file, or standard input when File is none.
struct TSource {
    std::optional<std::string> File;
    // As messages show it.
    std::string ShownName() const { return File.value_or("<stdin>"); }
};

// Bytes at the end of chunk that start a UTF-8 sequence the next chunk may complete; decoding them with the
// next chunk gives the same text as decoding the input in one piece.
std::size_t IncompleteUtf8Tail(std::string_view chunk) {
    for (std::size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
        const auto c = static_cast<unsigned char>(chunk[chunk.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

enum class TEncoding { Utf8, Utf16Le, Utf16Be };

// Decodes the input chunk by chunk, so the whole deck exists only once, as 16-bit text.
class TDeckDecoder {
public:
    explicit TDeckDecoder(std::string shownName) : shownName_(std::move(shownName)) {}

    void Add(std::string_view chunk) {
        pending_.append(chunk);
        if (first_) {
            if (pending_.size() < 3) return; // the byte-order mark may not be complete yet
            TakeByteOrderMark();
        }
        Decode(false);
    }
    WideString Finish() {
        if (first_) TakeByteOrderMark();
        Decode(true);
        return std::move(text_);
    }
    void Reserve(std::size_t bytes) { text_.reserve(bytes); }

private:
    void TakeByteOrderMark() {
        first_ = false;
        const std::string_view start(pending_);
        std::size_t markSize = 0;
        if (start.starts_with("\xEF\xBB\xBF")) {
            markSize = 3;
        } else if (start.starts_with("\xFF\xFE")) {
            encoding_ = TEncoding::Utf16Le, markSize = 2;
        } else if (start.starts_with("\xFE\xFF")) {
            encoding_ = TEncoding::Utf16Be, markSize = 2;
        }
        pending_.erase(0, markSize);
        offset_ += markSize;
    }

    void Decode(bool last) {
        if (encoding_ == TEncoding::Utf8) {
            if (const void* nul = std::memchr(pending_.data(), '\0', pending_.size())) {
                const auto at =
                    offset_ + static_cast<std::size_t>(static_cast<const char*>(nul) - pending_.data());
                throw EUsage{shownName_ + " is not a text deck (NUL byte at offset " + std::to_string(at) +
                             ")"};
            }
            const std::size_t keep = last ? 0 : IncompleteUtf8Tail(pending_);
            AppendUtf8ToWide(text_, std::string_view(pending_).substr(0, pending_.size() - keep));
            Consume(pending_.size() - keep);
            return;
        }
        const bool bigEndian = encoding_ == TEncoding::Utf16Be;
        const std::size_t units = pending_.size() / 2;
        for (std::size_t i = 0; i < units; ++i) {
            const auto a = static_cast<unsigned char>(pending_[2 * i]);
            const auto b = static_cast<unsigned char>(pending_[2 * i + 1]);
            text_ += static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        }
        Consume(2 * units);
        // A lone last byte cannot be a UTF-16 unit: it is shown as the replacement character.
        if (last && !pending_.empty()) text_ += u'\uFFFD';
    }
    void Consume(std::size_t bytes) {
        pending_.erase(0, bytes);
        offset_ += bytes;
    }

    std::string shownName_;
    bool first_ = true;
    TEncoding encoding_ = TEncoding::Utf8;
    std::string pending_;    // bytes read but not decoded yet
    std::size_t offset_ = 0; // offset in the input of pending_'s first byte
    WideString text_;
};

WideString ReadDeck(const TSource& source) {
    std::FILE* stream = stdin;
    if (source.File) {
        stream = std::fopen(source.File->c_str(), "rb");
        if (!stream) throw EUsage{"cannot open " + *source.File + ": " + std::strerror(errno)};
    }
    const auto closeFile = [&] {
        if (stream != stdin) std::fclose(stream);
    };
    try {
        TDeckDecoder decoder(source.ShownName());
#ifndef _WIN32
        // A UTF-8 deck never needs more 16-bit units than it has bytes.
        struct stat status {};
        if (fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode))
            decoder.Reserve(static_cast<std::size_t>(status.st_size));
#endif
        std::vector<char> buffer(1 << 16);
        std::size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0)
            decoder.Add(std::string_view(buffer.data(), got));
        if (std::ferror(stream))
            throw EUsage{"cannot read " + source.ShownName() + ": " + std::strerror(errno)};
        WideString deck = decoder.Finish();
        closeFile();
        return deck;
    } catch (...) {
        closeFile();
        throw;
    }
}

// ---- the netlist the messages name devices from

// The stand-in host's netlist of the deck, built on the first question: only a deck whose conversion reports
// a message pays for reading its devices.
class TDeckNetlist : public TComObject<IHostNetlist> {
public:
    TDeckNetlist(const WideString& deck, std::string document)
        : deck_(deck), document_(std::move(document)) {}

    HResult GetComponentContainer(IComponentContainer** container) override {
        HResult status = kUnexpected;
        const HResult built = ComBoundary([&] { status = Built().GetComponentContainer(container); });
        return built == kOk ? status : built;
    }
    // The line of the card of the component with that primary id; 0 when there is none.
    int DeckLine(std::string_view primaryId) {
        if (!netlist_) return 0;
        if (lines_.empty())
            for (const auto& entry : netlist_->Container->Entries)
                for (const auto& component : entry->Components)
                    lines_[component->PrimaryId] = component->DeckLine;
        const auto found = lines_.find(std::string(primaryId));
        return found == lines_.end() ? 0 : found->second;
    }

private:
    standin::TNetlist& Built() {
        if (!netlist_) netlist_ = standin::BuildNetlistFromDeck(WideToUtf8(deck_), document_);
        return *netlist_.Get();
    }

    const WideString& deck_; // outlives the conversion that asks
    std::string document_;
    ComPtr<standin::TNetlist> netlist_;
    std::unordered_map<std::string, int> lines_;
};

// One message line; a message about a device gets the place of its card in front, as compilers write it.
std::string MessageLine(const standin::TMessageRecord& record, TDeckNetlist& netlist,
                        const std::string& shownName) {
    TParameterList parameters;
    parameters.Parse(record.CallbackParameters);
    std::string primaryId;
    const int line = parameters.GetParameterItem("PrimaryId", primaryId) ? netlist.DeckLine(primaryId) : 0;
    return line > 0 ? shownName + ":" + std::to_string(line) + ": " + record.Line() : record.Line();
}

// ---- writing the converted deck in pieces

// Writes 16-bit text as UTF-8, a piece at a time, with CR LF turned into LF on request.
class TOutputWriter {
public:
    explicit TOutputWriter(bool lineFeeds) : lineFeeds_(lineFeeds) {}

    void Write(std::u16string_view text) {
        std::fflush(stderr); // the messages come before the deck; standard error was never checked
        constexpr std::size_t kPiece = 1 << 16;
        while (!text.empty()) {
            std::size_t size = std::min(kPiece, text.size());
            // A surrogate pair stays in one piece.
            if (size < text.size() && text[size - 1] >= 0xD800 && text[size - 1] <= 0xDBFF) --size;
            Put(WideToUtf8(text.substr(0, size)));
            text.remove_prefix(size);
        }
    }
    void Finish() {
        if (carriageReturn_) Emit("\r");
        if (std::fflush(stdout) != 0) Fail();
    }

private:
    // With lineFeeds, every CR right before an LF is dropped: the text between is copied in runs.
    void Put(std::string_view piece) {
        if (!lineFeeds_) return Emit(piece);
        out_.clear();
        if (carriageReturn_ && !piece.empty()) {
            if (piece.front() != '\n') out_ += '\r';
            carriageReturn_ = false;
        }
        for (std::size_t start = 0; start < piece.size();) {
            const std::size_t cr = piece.find('\r', start);
            out_.append(piece.substr(start, cr - start));
            if (cr == std::string_view::npos) break;
            if (cr + 1 == piece.size()) {
                carriageReturn_ = true; // held back until the next piece shows whether LF follows
                break;
            }
            if (piece[cr + 1] != '\n') out_ += '\r';
            start = cr + 1;
        }
        Emit(out_);
    }
    void Emit(std::string_view bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) Fail();
    }
    [[noreturn]] static void Fail() {
        throw EUsage{std::string("cannot write output: ") + std::strerror(errno)};
    }

    bool lineFeeds_;
    bool carriageReturn_ = false; // a CR held back until the next character shows whether LF follows
    std::string out_;             // the piece with LF line breaks, kept for the next piece
};

// The arguments both sub-commands take: --lf, and FILE or "-" for standard input.
void TakeSharedArgument(std::string_view argument, bool& lineFeeds, TSource& source) {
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
bool WriteConverted(HResult status, const WideString& converted, bool lineFeeds) {
    if (status != kOk) {
        std::fprintf(stderr, "conversion failed (status 0x%08X)\n", static_cast<unsigned>(status));
        return false;
    }
    TOutputWriter writer(lineFeeds);
    writer.Write(converted);
    writer.Finish();
    return true;
}

// ---- the deck sub-command

struct TDeckOptions {
    std::string_view Engine = "corvane";
    bool LineFeeds = false;
    bool DisplayGraphs = true; // the simulator shows the graphs: plot requests become ".GRAPH" lines
    TSource Source;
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
    WideString deck = ReadDeck(options.Source);
    const std::string shownName = options.Source.ShownName();
    // A stand-in host whose netlist knows the deck's devices, so messages name them as the host would.
    const auto host = standin::InstallConverterHost(options.DisplayGraphs);
    const auto netlist = standin::Make<TDeckNetlist>(deck, shownName);
    const ComPtr<ISimBackEnd> backEnd = engine.CreateBackEnd();
    WideString converted;
    const HResult status = backEnd->ConvertDeck(deck, netlist.Get(), converted);
    WideString().swap(deck);
    bool errorReported = false;
    for (const standin::TMessageRecord& record : host->Workspace->Panel->Records) {
        std::fprintf(stderr, "%s\n", MessageLine(record, *netlist.Get(), shownName).c_str());
        errorReported = errorReported || record.Class == MessageClassText(MessageKind::Error);
    }
    if (!WriteConverted(status, converted, options.LineFeeds)) return kExitErrorReported;
    return errorReported ? kExitErrorReported : kExitOk;
}

// ---- the model sub-command

struct TModelOptions {
    std::string_view Engine = "corvane";
    std::string Name;   // of the expanded subcircuit
    std::string Values; // of its VARS: variables
    bool LineFeeds = false;
    TSource Source;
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

// A failing pre-processor shows its dialog on standard error and leaves an empty text, which is success.
int RunModel(TArguments arguments) {
    const TModelOptions options = ParseModelArguments(arguments);
    const TEngine& engine = FindEngine(options.Engine);
    const WideString model = ReadDeck(options.Source);
    const auto host = standin::InstallConverterHost(true);
    WideString converted;
    const HResult status = engine.CreateFrontEnd()->ConvertModel(model, Utf8ToWide(options.Name),
                                                                 Utf8ToWide(options.Values), converted);
    for (const standin::TMessageRecord& record : host->Workspace->Panel->Records)
        std::fprintf(stderr, "%s\n", record.Line().c_str());
    return WriteConverted(status, converted, options.LineFeeds) ? kExitOk : kExitErrorReported;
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
#ifdef _WIN32
    // CR LF is part of the converted text; the C library must not add or drop any.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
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
