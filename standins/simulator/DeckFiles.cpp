#include "standins/simulator/DeckFiles.h"

#include "standins/simulator/SafeFiles.h"
#include "support/Text.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <string_view>

namespace corvane::standin {
namespace {

constexpr std::size_t kMaxNesting = 32;
// Of all files read for one deck together: files that include each other many times stay bounded.
constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

constexpr std::string_view kBlanks = " \t";

// The lines ngspice acts on before it simulates. It compares only the start of the first word, letter case
// ignored, so ".controls" opens a block as ".control" does, and ".incl" includes.
enum class LineKind { Card, ControlStart, ControlEnd, Include, Library, LibraryEnd, End };

LineKind KindOf(std::string_view line, std::string_view& arguments) {
    const std::size_t start = line.find_first_not_of(kBlanks);
    if (start == std::string_view::npos || line[start] != '.') return LineKind::Card;
    line.remove_prefix(start);
    const std::size_t wordEnd = std::min(line.find_first_of(kBlanks), line.size());
    const std::string word = LowerCase(line.substr(0, wordEnd));
    arguments = line.substr(wordEnd);
    if (word.starts_with(".control")) return LineKind::ControlStart;
    if (word.starts_with(".endc")) return LineKind::ControlEnd;
    if (word.starts_with(".inc")) return LineKind::Include;
    if (word.starts_with(".lib")) return LineKind::Library;
    if (word.starts_with(".endl")) return LineKind::LibraryEnd;
    return word == ".end" ? LineKind::End : LineKind::Card;
}

// The words of a line's arguments; a file name may be in double or single quotes.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    while (true) {
        const std::size_t start = text.find_first_not_of(kBlanks);
        if (start == std::string_view::npos) return words;
        text.remove_prefix(start);
        const bool quoted = text[0] == '"' || text[0] == '\'';
        const std::size_t end =
            std::min(quoted ? text.find(text[0], 1) : text.find_first_of(kBlanks), text.size());
        words.emplace_back(quoted ? text.substr(1, end - 1) : text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One file being read: the deck itself (no path) or an included file.
struct Source {
    std::string path;
    std::string folder;
    std::string section;                      // the .lib section wanted, or empty for the whole file
    const std::vector<LinePlace>* deckPlaces; // of the deck's lines

    LinePlace PlaceOf(std::size_t line) const {
        if (!path.empty()) return {path, static_cast<int>(line + 1)};
        return line < deckPlaces->size() ? (*deckPlaces)[line] : LinePlace{};
    }
    std::string Place(std::size_t line) const {
        const LinePlace place = PlaceOf(line);
        return place.file.empty() ? "in the netlist"
                                  : "line " + std::to_string(place.line) + " of " + place.file;
    }
};

class Expander {
public:
    explicit Expander(WholeDeck& deck) : deck_(deck) {}

    void Add(const std::vector<std::string>& lines, const Source& source) {
        bool control = false;                  // inside a .control block
        std::optional<std::string> definition; // the ".lib NAME" section the lines are in
        bool found = source.section.empty();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view arguments;
            // The deck's first line is its title, whatever it says.
            const LineKind kind =
                i == 0 && source.path.empty() ? LineKind::Card : KindOf(lines[i], arguments);
            if (control) {
                control = kind != LineKind::ControlEnd;
                continue;
            }
            const bool taken =
                source.section.empty() ? !definition : definition && SameText(*definition, source.section);
            switch (kind) {
            case LineKind::ControlStart:
                control = true;
                if (taken)
                    deck_.messages.push_back("Warning: .control block ignored (" + source.Place(i) +
                                             "): this simulator runs no commands from a deck");
                break;
            case LineKind::Include:
            case LineKind::Library: {
                const std::vector<std::string> words = Words(arguments);
                const auto word = [&](std::size_t n) { return n < words.size() ? words[n] : std::string(); };
                if (kind == LineKind::Library && words.size() == 1) {
                    definition = words[0];
                    found = found || SameText(words[0], source.section);
                } else if (taken) {
                    Include(word(0), kind == LineKind::Library ? word(1) : std::string(), source, i);
                }
                break;
            }
            case LineKind::LibraryEnd:
                definition.reset();
                break;
            case LineKind::End: // in an included file, not the end of the deck
                if (taken && source.path.empty()) Keep(lines[i], source.PlaceOf(i));
                break;
            case LineKind::Card:
                if (taken) Keep(lines[i], source.PlaceOf(i));
                break;
            case LineKind::ControlEnd: // without its .control: nothing to leave out
                break;
            }
        }
        if (!found) Fail(source.path + ": no library section " + source.section);
    }

private:
    void Keep(const std::string& line, LinePlace place) {
        deck_.lines.push_back(line);
        deck_.places.push_back(std::move(place));
    }

    // The file, or its library section, in place of the line that names it.
    void Include(const std::string& name, const std::string& section, const Source& from, std::size_t line) {
        if (name.empty()) return Fail(from.Place(line) + ": no file name");
        Source source{name, {}, section, from.deckPlaces};
        if (!source.path.starts_with('/') && !from.folder.empty())
            source.path = from.folder + (from.folder.ends_with('/') ? "" : "/") + source.path;
        source.folder = FolderOf(source.path);
        if (open_.size() >= kMaxNesting || std::find(open_.begin(), open_.end(), source.path) != open_.end())
            return Fail(from.Place(line) + ": " + name + " includes itself");
        std::string text;
        try {
            text = ReadRegularFile(source.path, kMaxBytes - bytes_);
        } catch (const std::exception& error) {
            return Fail(from.Place(line) + ": " + error.what());
        }
        bytes_ += text.size();
        open_.push_back(source.path);
        Add(SplitLines(text), source);
        open_.pop_back();
    }

    void Fail(const std::string& message) {
        deck_.messages.push_back("Error: " + message);
        deck_.failed = true;
    }

    WholeDeck& deck_;
    std::vector<std::string> open_; // the files being read, outermost first
    std::size_t bytes_ = 0;
};

} // namespace

WholeDeck ExpandDeck(const std::vector<std::string>& deck, const std::string& folder,
                     const std::vector<LinePlace>& places) {
    WholeDeck whole;
    Expander(whole).Add(deck, {{}, folder, {}, &places});
    return whole;
}

std::string PlaceLineNumbers(std::string_view message, const std::vector<LinePlace>& places) {
    static const std::regex number(R"([Ll]ine(?: no\.?)? (\d{1,9}))");
    std::string placed;
    std::size_t copied = 0;
    for (std::cregex_iterator match(message.data(), message.data() + message.size(), number), end;
         match != end; ++match) {
        const std::size_t at = static_cast<std::size_t>((*match)[1].first - message.data());
        // ngspice's "internal line no." counts lines of its own making.
        const bool internal =
            message.substr(0, static_cast<std::size_t>(match->position())).ends_with("internal ");
        const std::size_t line = std::stoul((*match)[1].str());
        if (internal || line == 0 || line > places.size() || places[line - 1].file.empty()) continue;
        placed.append(message.substr(copied, at - copied));
        placed += std::to_string(places[line - 1].line) + " of " + places[line - 1].file;
        copied = at + static_cast<std::size_t>((*match)[1].length());
    }
    placed.append(message.substr(copied));
    return placed;
}

} // namespace corvane::standin
