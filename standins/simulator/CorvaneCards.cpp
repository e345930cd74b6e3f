/*
 * Rewrites a Corvane deck's lines so ngspice can read them, and collects a map from engine vector
 * names to result names. Rewriter first joins continued cards, then scans every X card for the
 * parameters it passes after ":". It then walks each card once, tracking .subckt depth and
 * .control blocks, and dispatches on keyword or first letter to a handler that edits the card's
 * word list. Handlers queue sensor sources in added_ and source currents in saved_; these go in
 * just before the top-level .end. Each Rewriter is used once, since Rewrite moves its cards out.
 */
#include "standins/simulator/CorvaneCards.h"

#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "support/Text.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace corvane::standin {
namespace {

using Words = std::vector<std::string>;

// Splits on spaces, tabs and carriage returns, and a run of blanks yields no empty word: "a  b\r"
// gives {"a", "b"}.
Words SplitWords(std::string_view line) {
    Words words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        if (end > at) words.emplace_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::string JoinWords(const Words& words) {
    std::string line;
    // Single spaces only, so a rejoined card loses its original spacing; that is why only changed
    // cards are rejoined.
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
    return line;
}

// A name ngspice reads as one word, in its letter case.
std::string EngineName(std::string_view name) {
    std::string plain;
    // Every other character becomes "_" and letters go lower case: "X$Q7" gives "x_q7".
    for (const char c : name) plain += std::isalnum(static_cast<unsigned char>(c)) ? LowerChar(c) : '_';
    return plain;
}

std::string Parenthesized(std::string_view value) {
    // One outer pair of braces is dropped before wrapping: "{a+b}" gives "(a+b)" and "1" gives
    // "(1)".
    if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
        value = value.substr(1, value.size() - 2);
    return "(" + std::string(value) + ")";
}

// The index of the first word that ends an instance's nodes and subcircuit: ":", "params:", "pinnames:" or a
// name=value item.
std::size_t ParametersStart(const Words& words) {
    // Starts at 1 so the card's own name never counts; the result is words.size() when nothing
    // matches.
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i] == ":" || SameText(words[i], "params:") || SameText(words[i], "pinnames:") ||
            words[i].find('=') != std::string::npos)
            return i;
    return words.size();
}

class Rewriter {
public:
    explicit Rewriter(std::vector<std::string> lines) { cards_.lines = std::move(lines); }

    CorvaneCards Rewrite() {
        JoinContinuationLinesInPlace(cards_.lines, TSubcards::Kept);
        IndexInstanceParameters();
        // With no top-level .end, the added cards land after the last line.
        std::size_t end = cards_.lines.size();
        for (std::size_t i = 0; i < cards_.lines.size(); ++i) {
            Words words = SplitWords(cards_.lines[i]);
            if (words.empty() || words[0].starts_with('*') || InControlBlock(words[0])) continue;
            const std::string word = LowerCase(words[0]);
            // An .end inside a subcircuit does not stop the walk.
            if (word == ".end" && depth_ == 0) {
                end = i;
                break;
            }
            // Kept so that a card which neither renaming nor a handler touched stays byte for byte
            // as written.
            const Words original = words;
            RenameDollarWords(words);
            // Dot keywords match whole; device cards match by lower-case first letter, so "Xamp"
            // looks up "x".
            if (const auto handler = Handlers().find(word[0] == '.' ? word : word.substr(0, 1));
                handler != Handlers().end())
                (this->*handler->second)(words);
            // Depth changes after the handler runs, so a .subckt card is handled at the depth
            // outside it.
            if (word == ".subckt") ++depth_;
            if (word == ".ends") --depth_;
            if (words != original) cards_.lines[i] = JoinWords(words);
        }
        // saved_ already starts with a space, giving e.g. ".save @i1[current]".
        if (!saved_.empty()) added_.push_back(".save" + saved_);
        cards_.lines.insert(cards_.lines.begin() + static_cast<std::ptrdiff_t>(end), added_.begin(),
                            added_.end());
        return std::move(cards_);
    }

private:
    using Handler = void (Rewriter::*)(Words&);

    static const std::map<std::string, Handler>& Handlers() {
        static const std::map<std::string, Handler> handlers = {{".subckt", &Rewriter::DeclareParameters},
                                                                {".model", &Rewriter::SwitchModel},
                                                                {"x", &Rewriter::Instance},
                                                                {"i", &Rewriter::CurrentSource}};
        return handlers;
    }

    // .control blocks hold commands, not cards (the engine leaves them out).
    bool InControlBlock(std::string_view word) {
        // The .control and .endc lines count as inside the block themselves: control_ is set
        // before it is read and cleared after.
        if (SameText(word, ".control")) control_ = true;
        const bool inside = control_;
        if (SameText(word, ".endc")) control_ = false;
        return inside;
    }

    // ngspice reads a word beginning with "$" as the start of a comment.
    static void RenameDollarWords(Words& words) {
        for (std::string& word : words)
            for (char& c : word) {
                // Only leading dollars change: "$$a$b" gives "__a$b".
                if (c != '$') break;
                c = '_';
            }
    }

    // The parameters each subcircuit's instances give after ":", by lower-case subcircuit name.
    void IndexInstanceParameters() {
        for (const std::string& line : cards_.lines) {
            Words words = SplitWords(line);
            if (words.empty() || UpperChar(words[0][0]) != 'X') continue;
            RenameDollarWords(words);
            const auto colon = std::find(words.begin(), words.end(), ":");
            // A colon right after the name has no subcircuit name before it; the word before the
            // colon is the subcircuit.
            if (colon == words.begin() + 1 || colon == words.end()) continue;
            std::set<std::string>& names = instanceParameters_[LowerCase(*(colon - 1))];
            // Collection stops at the first word after the colon that has no "=".
            for (auto word = colon + 1; word != words.end() && word->find('=') != std::string::npos; ++word)
                names.insert(LowerCase(word->substr(0, word->find('='))));
        }
    }

    // .subckt NAME pins [params: a=1]: declares, with 0, each parameter its instances give.
    void DeclareParameters(Words& words) {
        const auto given = instanceParameters_.find(LowerCase(words.size() > 1 ? words[1] : ""));
        // Subcircuits that no instance passes parameters to stay unchanged.
        if (given == instanceParameters_.end()) return;
        std::set<std::string> declared;
        const auto params = std::find_if(words.begin(), words.end(),
                                         [](const std::string& word) { return SameText(word, "params:"); });
        for (auto word = params; word != words.end(); ++word)
            declared.insert(LowerCase(word->substr(0, word->find('='))));
        if (params == words.end()) words.push_back("params:");
        // Names already given after "params:" are not added again, so a declared default survives.
        for (const std::string& name : given->second)
            if (!declared.contains(name)) words.push_back(name + "=0");
    }

    // X cards: ":" becomes "params:"; pinnames: name the pins whose currents a top-level instance gives.
    void Instance(Words& words) {
        std::replace(words.begin(), words.end(), std::string(":"), std::string("params:"));
        const auto pinnames = std::find_if(
            words.begin(), words.end(), [](const std::string& word) { return SameText(word, "pinnames:"); });
        if (pinnames == words.end()) return;
        // The pin names are copied out, then cut off, so the card ends where "pinnames:" stood.
        const Words pins(pinnames + 1, words.end());
        words.erase(pinnames, words.end());
        // The index of the subcircuit name; the nodes are words 1 to model - 1.
        const std::size_t model = ParametersStart(words) - 1;
        if (depth_ > 0) return; // the currents of instances inside a subcircuit have no names
        // Surplus pin names are ignored. For "X$Q7 a b c QM pinnames: D G S", model is 4 and nodes
        // 1 to 3 get D, G and S.
        for (std::size_t k = 0; k < pins.size() && k + 1 < model; ++k) SensePin(words, k + 1, pins[k]);
    }

    void SensePin(Words& words, std::size_t node, const std::string& pin) {
        const std::string& instance = words[0];
        const std::string sensor = "vq_" + EngineName(instance) + "_" + EngineName(pin);
        // A zero-volt source from the node to a new node "_n", which the pin then uses. For node
        // "a" and pin "D": "vq_x_q7_d a vq_x_q7_d_n 0", whose branch maps to "Q7#D".
        added_.push_back(sensor + " " + words[node] + " " + sensor + "_n 0");
        words[node] = sensor + "_n";
        const std::string shown = StartsWithText(instance, "X$") ? instance.substr(2) : instance;
        cards_.vectorNames.emplace(sensor + "#branch", shown + "#" + pin);
    }

    // .model M VSWITCH RON= ROFF= VON= VOFF=: closed from VON on, open from VOFF on, on either side of the
    // other; ngspice's switch is closed above VT+VH and open below VT-VH.
    void SwitchModel(Words& words) {
        TSpiceCard card;
        card.ParseLine(JoinWords(words));
        // Only the model type in token 2 is checked; other models pass through unchanged.
        if (!SameText(card.GetToken(2), "VSWITCH")) return;
        const auto value = [&](std::string_view name, std::string_view byDefault) {
            const std::string given = card.Value(name);
            return Parenthesized(given.empty() ? byDefault : given);
        };
        const std::string on = value("VON", "1"), off = value("VOFF", "0");
        const std::string ron = value("RON", "1"), roff = value("ROFF", "1e6");
        // VON 1 and VOFF 0 give VT 0.5 and VH 0.5, so the switch closes above 1 and opens below 0.
        // When VON < VOFF, RON and ROFF swap, and the switch is closed on the low side.
        const std::string rising = on + ">=" + off;
        words = {".model",
                 card.GetToken(1),
                 "SW",
                 "VT={(" + on + "+" + off + ")/2}",
                 "VH={abs(" + on + "-" + off + ")/2}",
                 "RON={" + rising + " ? " + ron + " : " + roff + "}",
                 "ROFF={" + rising + " ? " + roff + " : " + ron + "}"};
    }

    // A current source's current is the current into its first pin.
    void CurrentSource(Words& words) {
        // Currents are named only for sources outside subcircuits.
        if (depth_ > 0) return;
        // "I1" is saved as "@i1[current]" and shown as "I1#P".
        const std::string engineName = "@" + LowerCase(words[0]) + "[current]";
        saved_ += " " + engineName;
        cards_.vectorNames.emplace(engineName, UpperCase(words[0]) + "#P");
    }

    CorvaneCards cards_;
    // Keyed by lower-case subcircuit name.
    std::map<std::string, std::set<std::string>> instanceParameters_;
    std::vector<std::string> added_;
    std::string saved_;
    int depth_ = 0;
    bool control_ = false;
};

} // namespace

// A fresh Rewriter for each deck, since depth_, control_ and the queued cards are per walk.
CorvaneCards RewriteCorvaneCards(std::vector<std::string> lines) {
    return Rewriter(std::move(lines)).Rewrite();
}

} // namespace corvane::standin
