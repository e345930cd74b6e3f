#include "tools/HostDeck.h"

#include "support/Text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace corvane::tools {
namespace {

using TLines = std::vector<std::string>;

TLines SplitKeepingEnds(std::string_view text) {
    TLines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

std::vector<std::string_view> Tokens(std::string_view line) {
    std::vector<std::string_view> tokens;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == ','; };
    for (std::size_t i = 0; i < line.size();) {
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t start = i;
        // A bracketed item such as v(a, b) stays one token.
        for (int depth = 0; i < line.size() && (depth > 0 || !blank(line[i])); ++i) {
            if (line[i] == '(') ++depth;
            if (line[i] == ')' && depth > 0) --depth;
        }
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// The line without a ";" comment.
std::string_view CardText(std::string_view line) {
    return line.substr(0, line.find(';'));
}

bool IsContinuation(std::string_view line) {
    return TrimControls(line).starts_with('+');
}

bool IsGround(std::string_view node) {
    return node == "0" || SameText(node, "gnd");
}

// Plot requests of the analyses each mode plots: the card that asks for the analysis, the word of *PLOT.
struct TAnalysis {
    std::string_view Card;
    std::string_view Name;
    bool Corvane;
    bool Quellin;
};
constexpr TAnalysis kAnalyses[] = {
    {".tran", "TRAN", true, true},
    {".ac", "AC", true, true},
    {".dc", "DC", true, false},
    {".pop", "POP", false, true},
};

const TAnalysis* FindAnalysis(std::string_view word, bool byCard) {
    for (const TAnalysis& analysis : kAnalyses)
        if (SameText(word, byCard ? analysis.Card : analysis.Name)) return &analysis;
    return nullptr;
}

// The pins of a device card that are nodes, by its first letter; X cards have as many as they list.
std::size_t NodeCount(char letter) {
    switch (UpperChar(letter)) {
    case 'M':
    case 'T':
    case 'O':
        return 4;
    case 'Q':
    case 'J':
    case 'Z':
        return 3;
    case 'R':
    case 'C':
    case 'L':
    case 'D':
    case 'V':
    case 'I':
    case 'B':
    case 'E':
    case 'F':
    case 'G':
    case 'H':
    case 'S':
    case 'W':
        return 2;
    default:
        return 0;
    }
}

bool IsNodeToken(std::string_view token) {
    return token.find_first_of("=(){}") == std::string_view::npos && !SameText(token, "params:");
}

std::vector<std::string_view> DeviceNodes(const std::vector<std::string_view>& tokens) {
    if (tokens.empty()) return {};
    std::size_t count = NodeCount(tokens[0].front());
    if (UpperChar(tokens[0].front()) == 'X') {
        // The nodes end before the subcircuit's name, the last token before any parameter.
        std::size_t end = 1;
        while (end < tokens.size() && IsNodeToken(tokens[end])) ++end;
        count = end > 2 ? end - 2 : 0;
    }
    std::vector<std::string_view> nodes;
    for (std::size_t i = 1; i <= count && i < tokens.size(); ++i)
        if (IsNodeToken(tokens[i])) nodes.push_back(tokens[i]);
    return nodes;
}

constexpr std::array<std::string_view, 7> kPinCurrents = {"i", "ib", "ic", "id", "ie", "ig", "is"};

// The *PLOT items of one output-card item ("v(out)", "i(V1)", "@q1[ic]", "out"); none when there is no such
// request, with the reason in why.
std::optional<std::vector<std::string>> PlotItems(std::string_view item, std::string& why) {
    if (item.starts_with('(')) return std::vector<std::string>{}; // the axis limits of a .plot card
    if (SameText(item, "all")) return std::vector<std::string>{};
    if (item.starts_with('@')) {
        const std::size_t open = item.find('[');
        if (open != std::string_view::npos && item.ends_with(']')) {
            const std::string parameter = LowerCase(item.substr(open + 1, item.size() - open - 2));
            if (std::find(kPinCurrents.begin(), kPinCurrents.end(), parameter) != kPinCurrents.end())
                return std::vector<std::string>{std::string(item.substr(1, open - 1)) + "[" + parameter +
                                                "]"};
        }
        why = "only pin currents ([i], [ib], [ic], [id], [ie], [ig], [is]) of a device can be plotted";
        return std::nullopt;
    }
    const std::size_t open = item.find('(');
    if (open == std::string_view::npos) {
        if (item.find_first_of("+-*/^{}[]=") == std::string_view::npos)
            return std::vector<std::string>{std::string(item)};
        why = "an expression cannot be plotted";
        return std::nullopt;
    }
    const std::string function = LowerCase(item.substr(0, open));
    std::string_view inside = item.substr(open + 1);
    if (!inside.ends_with(')') ||
        inside.substr(0, inside.size() - 1).find_first_of("()") != std::string_view::npos) {
        why = "an expression cannot be plotted";
        return std::nullopt;
    }
    inside.remove_suffix(1);
    const std::vector<std::string_view> arguments = Tokens(inside);
    static constexpr std::string_view kVoltages[] = {"v", "vm", "vr", "vi", "vp", "vdb"};
    static constexpr std::string_view kCurrents[] = {"i", "im", "ir", "ii", "ip", "idb"};
    const auto among = [&](const auto& names) {
        return std::find(std::begin(names), std::end(names), function) != std::end(names);
    };
    if (among(kVoltages) && (arguments.size() == 1 || arguments.size() == 2)) {
        std::vector<std::string> nodes;
        for (const std::string_view node : arguments)
            if (!IsGround(node)) nodes.emplace_back(node);
        // A difference of two nodes has no plot request: both node voltages are shown.
        if (nodes.size() == 2) why = "shown as the node voltages " + nodes[0] + " and " + nodes[1];
        return nodes;
    }
    if (among(kCurrents) && arguments.size() == 1)
        return std::vector<std::string>{std::string(arguments[0]) + "[i]"};
    why = "only node voltages v(...), currents i(...) and pin currents @device[i] can be plotted";
    return std::nullopt;
}

// The output cards and analyses of a deck and of the files it includes, read once.
class TDeckReader {
public:
    TDeckReader(bool quellin, const TIncludedFileReader& readIncluded)
        : quellin_(quellin), readIncluded_(readIncluded) {}

    // Reads every card before .END, and makes the output cards comments; gives the index of the .END line,
    // or the line count.
    std::size_t Read(TLines& lines, const std::string& path) { return ReadLines(lines, 1, path, 0); }

    // One request per analysis of the deck that has none of its own.
    std::vector<TDerivedPlot> Plots() const {
        std::vector<TDerivedPlot> plots;
        for (const std::string& analysis : analyses_) {
            if (plotted_.contains(analysis)) continue;
            TDerivedPlot plot{"*PLOT " + analysis + " 0 0"};
            std::vector<std::string> items;
            for (const TRequest& request : requests_)
                if (request.Analysis.empty() || request.Analysis == analysis)
                    for (const std::string& item : request.Items) Add(items, item);
            if (items.empty()) {
                plot.EveryNode = true;
                items = nodes_;
            }
            for (const std::string& item : items) plot.Line += " A=" + item;
            if (!items.empty()) plots.push_back(std::move(plot));
        }
        return plots;
    }

    std::size_t NodeCount() const { return nodeNames_.size(); }
    std::vector<std::string> Notes;

private:
    // More nesting than this is a file that includes itself through others.
    static constexpr std::size_t kMostNesting = 32;

    // The deck's lines stop at .END; an included file's do not, as the simulator reads on after one there.
    // The commands of a .control block are no cards.
    std::size_t ReadLines(TLines& lines, std::size_t first, const std::string& path, std::size_t nesting) {
        bool inControlBlock = false;
        for (std::size_t n = first; n < lines.size(); ++n) {
            const std::vector<std::string_view> tokens = Tokens(CardText(lines[n]));
            if (tokens.empty()) continue;
            const std::string keyword = LowerCase(tokens[0]);
            if (inControlBlock || keyword.starts_with(".control")) {
                inControlBlock = !keyword.starts_with(".endc");
            } else if (keyword == ".end") {
                if (nesting == 0) return n;
            } else if (keyword.starts_with(".inc") && tokens.size() > 1) {
                ReadIncluded(tokens[1], path, nesting);
            } else if (keyword.starts_with(".subckt")) {
                ++subcircuitDepth_;
            } else if (keyword.starts_with(".ends")) {
                if (subcircuitDepth_ > 0) --subcircuitDepth_;
            } else if (keyword == ".print" || keyword == ".plot" || keyword == ".probe" ||
                       keyword == ".save") {
                ReadOutputCard(lines, n, Place(path, n), keyword == ".print" || keyword == ".plot");
            } else if (keyword == "*plot" && tokens.size() > 1) {
                plotted_.insert(UpperCase(tokens[1]));
            } else if (const TAnalysis* analysis = FindAnalysis(keyword, true)) {
                if (quellin_ ? analysis->Quellin : analysis->Corvane) Add(analyses_, analysis->Name);
            } else if (subcircuitDepth_ == 0 && keyword.front() != '.' && keyword.front() != '*' &&
                       keyword.front() != '+') {
                for (const std::string_view node : DeviceNodes(tokens))
                    if (!IsGround(node)) AddNode(node);
            }
        }
        return lines.size();
    }

    // A relative name starts from the folder of the file that names it, as the simulator reads it; a file
    // that cannot be read is left to the simulator to report.
    void ReadIncluded(std::string_view name, const std::string& from, std::size_t nesting) {
        if (!readIncluded_ || nesting >= kMostNesting) return;
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        const std::string path = (std::filesystem::path(from).parent_path() / name).string();
        if (!included_.insert(path).second) return;
        const std::optional<std::string> text = readIncluded_(path);
        if (!text) return;
        TLines lines = SplitKeepingEnds(*text);
        ReadLines(lines, 0, path, nesting + 1);
    }

    static std::string Place(const std::string& path, std::size_t n) {
        return (path.empty() ? "" : path + ":") + std::to_string(n + 1);
    }

    struct TRequest {
        std::string Analysis; // empty: every analysis
        std::vector<std::string> Items;
    };

    // Gathers the card with its continuation lines and makes every one of them a comment.
    void ReadOutputCard(TLines& lines, std::size_t first, const std::string& place, bool namesAnalysis) {
        std::string card(CardText(lines[first]));
        Comment(lines[first]);
        for (std::size_t n = first + 1; n < lines.size() && IsContinuation(lines[n]); ++n) {
            card += ' ';
            card += CardText(TrimControls(lines[n]).substr(1));
            Comment(lines[n]);
        }
        std::vector<std::string_view> tokens = Tokens(card);
        TRequest request;
        std::size_t start = 1;
        if (namesAnalysis && tokens.size() > 1 && !tokens[1].ends_with(')')) {
            request.Analysis = UpperCase(tokens[1]);
            start = 2;
        }
        for (std::size_t i = start; i < tokens.size(); ++i) {
            std::string why;
            const auto items = PlotItems(tokens[i], why);
            if (!why.empty()) Notes.push_back(place + ": " + std::string(tokens[i]) + ": " + why);
            if (items)
                for (const std::string& item : *items) Add(request.Items, item);
        }
        requests_.push_back(std::move(request));
    }

    static void Comment(std::string& line) { line.insert(0, "* "); }

    // Only the first nodes are kept; all are counted, each once, in time linear in the deck.
    void AddNode(std::string_view node) {
        if (nodeNames_.insert(LowerCase(node)).second && nodes_.size() < kMostNodesPlotted)
            nodes_.emplace_back(node);
    }

    template <typename T> static void Add(std::vector<std::string>& list, const T& item) {
        if (std::none_of(list.begin(), list.end(),
                         [&](const std::string& known) { return SameText(known, item); }))
            list.emplace_back(item);
    }

    bool quellin_;
    const TIncludedFileReader& readIncluded_;
    std::unordered_set<std::string> included_; // by path, each read once
    std::size_t subcircuitDepth_ = 0;
    std::vector<std::string> analyses_;
    std::unordered_set<std::string> plotted_; // analyses with *PLOT cards of the deck's own
    std::vector<TRequest> requests_;
    std::vector<std::string> nodes_;            // the first ones, as written
    std::unordered_set<std::string> nodeNames_; // every one, lower case
};

} // namespace

std::string_view THostDeck::OwnText() const {
    std::size_t end = 0;
    for (std::size_t line = 0; line < OwnLines && end < Text.size(); ++line)
        end = std::min(Text.find('\n', end), Text.size() - 1) + 1;
    return std::string_view(Text).substr(0, end);
}

THostDeck MakeHostDeck(std::string_view deck, std::string_view models, bool quellinAnalyses,
                       const std::string& deckPath, const TIncludedFileReader& readIncluded) {
    TLines lines = SplitKeepingEnds(deck);
    const std::string lineEnd = !lines.empty() && lines[0].ends_with('\r') ? "\r\n" : "\n";
    // The first line is the title, as in every SPICE deck.
    if (!lines.empty() && !TrimControls(lines[0]).empty() && !lines[0].starts_with('*'))
        lines[0].insert(0, "* ");
    TDeckReader reader(quellinAnalyses, readIncluded);
    const std::size_t end = reader.Read(lines, deckPath);
    THostDeck result;
    result.DerivedPlots = reader.Plots();
    result.NodeCount = reader.NodeCount();
    result.OwnLines = end;
    result.Notes = std::move(reader.Notes);
    TLines added;
    for (const TDerivedPlot& plot : result.DerivedPlots) added.push_back(plot.Line);
    for (const std::string& model : SplitKeepingEnds(models)) added.push_back(model);
    for (std::string& line : added)
        if (!line.ends_with('\r') && lineEnd == "\r\n") line += '\r';
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), added.begin(), added.end());
    for (const std::string& line : lines) result.Text += line + "\n";
    return result;
}

} // namespace corvane::tools
