/*
 * Translates a netlist deck in the Quellin dialect into ngspice's form, producing a QuellinDeck
 * that holds the engine's lines, their deck places, warnings, errors and the one
 * unsupported-analysis note. JoinCards first merges continuation lines into cards. Translator then
 * indexes the whole deck (model types, .PRINT requests, inductor values, first nodes,
 * current-sensing switches, subcircuits) before translating any card, because a card's translation
 * can depend on cards that come later. Each card then goes to a handler by its first word, and a
 * card that fails records an error without stopping the rest. The primitive library lines are
 * appended just before ".end".
 */
#include "standins/simulator/QuellinDialect.h"

#include "netlist/SpiceCard.h"
#include "netlist/SpiceNumbers.h"
#include "quellin/QuellinPrimitives.h"
#include "support/Text.h"

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace corvane::standin {
namespace {

// Output points of .TRAN when no .OPTIONS PSP_NPT item gives them; 1001 points split the interval
// into 1000 steps.
constexpr long double kDefaultPoints = 1001;

// One card of the deck with the number of its first line (continuation lines joined).
struct Card {
    std::string text;
    // 1-based number of the card's first line in the deck, used in error messages and in each
    // emitted line's place; generated cards carry 0.
    int line = 0;
};

std::vector<Card> JoinCards(const std::vector<std::string>& lines) {
    std::vector<Card> cards;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view text = lines[i];
        // Drops a trailing carriage return, so decks with CRLF line ends parse the same as LF
        // ones.
        if (text.ends_with('\r')) text.remove_suffix(1);
        const std::size_t start = text.find_first_not_of(" \t");
        // A "+" line with no card before it is kept as a card of its own, because there is nothing
        // to join it to.
        if (start != std::string_view::npos && text[start] == '+' && !cards.empty())
            cards.back().text += " " + std::string(text.substr(start + 1));
        else
            cards.push_back({std::string(text), static_cast<int>(i + 1)});
    }
    return cards;
}

struct Subcircuit {
    // Kept in header order, so a pin's position plus 1 is its token index on an instance line,
    // which PinIndex relies on.
    std::vector<std::string> pins;
    std::set<std::string> params;                 // upper case
    // Filled only from the deck's own cards; the primitive library and generated subcircuits are
    // indexed without their node maps.
    std::map<std::string, std::string> pinByName; // .NODE_MAP: upper-case pin name -> node
};

// A name ngspice reads as one word.
std::string PlainName(std::string_view name) {
    std::string plain;
    // Each non-alphanumeric character becomes "_" and letters are lowered, e.g. "X$U1" gives
    // "x_u1".
    for (const char c : name) plain += std::isalnum(static_cast<unsigned char>(c)) ? LowerChar(c) : '_';
    return plain;
}

// The arguments of a call that starts at open (the "("), split at top-level commas; close is set to the
// position of the matching ")".
std::vector<std::string> CallArguments(std::string_view text, std::size_t open, std::size_t& close) {
    // Starts with one empty argument, so "IFF(a,b,c)" yields three and an empty "()" yields one
    // empty argument.
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '(') ++depth;
        // The post-decrement means a ")" ends the call only when no inner "(" is still open.
        if (c == ')' && depth-- == 0) {
            close = at;
            return arguments;
        }
        if (c == ',' && depth == 0)
            arguments.emplace_back();
        else
            arguments.back() += c;
    }
    // Reached when the text ends before the matching ")".
    throw std::invalid_argument("unbalanced parentheses in " + std::string(text));
}

// IFF(condition, a, b) becomes ngspice's (condition ? a : b).
std::string TernaryForm(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        // The call must not follow a letter or digit, so a longer name that merely ends in IFF is
        // copied unchanged.
        const bool call = StartsWithText(text.substr(at), "IFF(") &&
                          (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1])));
        if (!call) {
            out += text[at++];
            continue;
        }
        std::size_t close = 0;
        // at + 3 is the position of the "(" in "IFF(".
        const std::vector<std::string> arguments = CallArguments(text, at + 3, close);
        if (arguments.size() != 3) throw std::invalid_argument("IFF needs three arguments");
        // Each argument is converted again, so nested calls are rewritten too:
        // "IFF(x>1,IFF(y,1,2),3)" becomes "((x>1) ? (((y) ? (1) : (2))) : (3))".
        out += "((" + TernaryForm(arguments[0]) + ") ? (" + TernaryForm(arguments[1]) + ") : (" +
               TernaryForm(arguments[2]) + "))";
        at = close + 1;
    }
    return out;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// True when the text holds the name as a whole word (letter case ignored).
bool NamesWord(std::string_view text, std::string_view name) {
    const std::string lower = LowerCase(text), word = LowerCase(name);
    // Searching resumes one past each hit, so an embedded hit such as "r" in "r_1" does not hide a
    // later whole-word "r".
    for (std::size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !IsWordChar(lower[at - 1])) && (end == lower.size() || !IsWordChar(lower[end])))
            return true;
    }
    return false;
}

// 1/value as a number, or as an expression when the value is one.
std::string Reciprocal(const std::string& value) {
    return DivideExpr("1", value);
}

// Gate types need their input count after the stem, so "NAND3" matches and a bare "AND" does not.
bool IsPrimitiveSubcktType(std::string_view type) {
    for (const std::string_view stem : {"AND", "NAND", "NOR", "OR"})
        if (type.starts_with(stem) && type.size() > stem.size() &&
            std::isdigit(static_cast<unsigned char>(type[stem.size()])))
            return true;
    for (const std::string_view known :
         {"CLK_DFF", "CLK_JKFF", "CLK_SRFF", "CLK_TFF", "COMP", "INV", "LATCH", "SRFF", "XOR", "ICQNEG",
          "ICQPOS", "VCQNEG", "VCQPOS", "IPWLR", "PWLC", "PWLL", "VPWLR"})
        if (type == known) return true;
    return false;
}

class Translator {
public:
    Translator(const std::vector<std::string>& lines, const std::vector<std::string>& primitives,
               const std::string& path)
        : cards_(JoinCards(lines)), primitives_(primitives), path_(path) {}

    // Translate moves deck_ out when it finishes, so it is meant to be called once per Translator.
    QuellinDeck Translate() {
        Emit("* Quellin stand-in deck");
        // Indexing comes first because a card can refer to models, inductors or print requests
        // that appear later in the deck.
        IndexDeck();
        IndexSubcircuits(JoinCards(primitives_), false);
        for (const Card& card : cards_) {
            if (IsEnd(card)) break;
            cardLine_ = card.line;
            // An exception from one card becomes an error line for that card and translation
            // continues with the next.
            try {
                TranslateCard(card);
            } catch (const std::exception& error) {
                Error(card, error.what());
            }
        }
        // Resets the line so the trailing library lines and ".end" carry no deck place.
        cardLine_ = 0;
        // senses_ now holds only the print requests that no translated card took.
        for (const auto& [device, pins] : senses_)
            for (const char pin : pins)
                deck_.engine.warnings.push_back("Warning: the current of " + device + " pin " + pin +
                                                " is not available");
        // The primitive library is written after the deck's own cards and before ".end".
        for (const std::string& line : primitives_) Emit(line);
        Emit(".end");
        return std::move(deck_);
    }

private:
    using Handler = void (Translator::*)(const Card&, TSpiceCard&);

    // A ".END" card stops both the indexing pass and translation; cards after it are ignored.
    static bool IsEnd(const Card& card) {
        TSpiceCard tokens;
        tokens.ParseLine(card.text);
        return SameText(tokens.GetToken(0), ".END");
    }

    // Each line the engine reads keeps the deck's line it came from, so that ngspice's messages name it.
    void Emit(std::string line) {
        deck_.engine.lines.push_back(std::move(line));
        // places stays index-parallel to lines: one entry per emitted line, empty when no card is
        // current or the deck has no path.
        deck_.engine.places.push_back(cardLine_ > 0 && !path_.empty() ? LinePlace{path_, cardLine_}
                                                                      : LinePlace{});
    }
    std::string OnLine(const Card& card) const {
        return "Error on line " + std::to_string(card.line) + (path_.empty() ? "" : " of " + path_) + ": ";
    }
    void Error(const Card& card, const std::string& what) { deck_.errors.push_back(OnLine(card) + what); }
    void NotTranslated(const Card& card, const std::string& construct) {
        Error(card,
              construct + " is not supported in Quellin decks: " + std::string(TrimControls(card.text)));
    }

    // ---- what the cards say about each other, before any is translated

    void IndexDeck() {
        TSpiceCard tokens;
        for (const Card& card : cards_) {
            if (IsEnd(card)) break;
            tokens.ParseLine(card.text);
            const std::string word = UpperCase(tokens.GetToken(0));
            if (word == ".MODEL") {
                // Keyed by lower-case model name with the upper-case type, e.g. ".model QM ICQPOS"
                // stores "qm" -> "ICQPOS".
                modelTypes_[LowerCase(tokens.GetToken(1))] = UpperCase(tokens.GetToken(2));
            } else if (word == ".OPTIONS" && tokens.IndexOfName("PSP_NPT") >= 0) {
                points_ = ParseSpiceNumber(tokens.Value("PSP_NPT"));
            } else if (word == ".PRINT") {
                IndexPrint(card.text);
            } else if (!word.empty() && (word[0] == 'L' || word[0] == 'l')) {
                // For an inductor card "L1 a b 4u", token 3 ("4u") is its value, which Coupling
                // needs later.
                inductance_[LowerCase(word)] = tokens.GetToken(3);
            }
            // Only names beginning with a letter are recorded, so "!" primitives and dot
            // directives have no first-node entry.
            if (!word.empty() && std::isalpha(static_cast<unsigned char>(word[0])))
                firstNodes_[LowerCase(word)] = tokens.GetToken(1);
        }
        // The devices whose currents control a switch (ICQPOS, ICQNEG): token 3 of the switch names them.
        for (const Card& card : cards_) {
            tokens.ParseLine(card.text);
            if (IsCurrentControlledSwitch(tokens)) controllers_.insert(LowerCase(tokens.GetToken(3)));
        }
        IndexSubcircuits(cards_, true);
    }

    void IndexSubcircuits(const std::vector<Card>& cards, bool mapsPins) {
        TSpiceCard tokens;
        // The subcircuit whose body is being read, so that its .NODE_MAP lines attach to it.
        Subcircuit* open = nullptr;
        for (const Card& card : cards) {
            tokens.ParseLine(card.text);
            const std::string word = UpperCase(tokens.GetToken(0));
            if (word == ".SUBCKT") {
                Subcircuit& subcircuit = subcircuits_[LowerCase(tokens.GetToken(1))];
                // Token 1 is the name. For ".SUBCKT buck in out vars: L=1u", the pins are {in,
                // out} and the params are {L}.
                for (int i = 2; i < tokens.Count(); ++i) {
                    const std::string name = tokens.NameFromIndex(i);
                    if (!name.empty())
                        subcircuit.params.insert(UpperCase(name));
                    else if (!SameText(tokens.GetToken(i), "vars:") &&
                             !SameText(tokens.GetToken(i), "params:"))
                        subcircuit.pins.push_back(tokens.GetToken(i));
                }
                open = &subcircuit;
            } else if (word == ".ENDS") {
                open = nullptr;
            } else if (word == ".NODE_MAP" && open && mapsPins) {
                open->pinByName[UpperCase(tokens.GetToken(1))] = tokens.GetToken(2);
            }
        }
    }

    // .PRINT V(n) keeps the node's name; .PRINT I(DEVICE#PIN) asks for a sense source in series with that
    // pin, whose current comes back under the name the graph line gives it (without the "X$" of the
    // instance).
    void IndexPrint(std::string_view text) {
        // Walks each "(...)" group of the card; the letter just before "(" chooses between a node
        // voltage and a pin current.
        for (std::size_t open; (open = text.find('(')) != std::string_view::npos;) {
            const std::size_t close = text.find(')', open);
            // Stops at a group without a closing ")" or with "(" as the first character, where no
            // function letter exists.
            if (close == std::string_view::npos || open == 0) break;
            const char function = UpperChar(text[open - 1]);
            const std::string name(TrimControls(text.substr(open + 1, close - open - 1)));
            text.remove_prefix(close + 1);
            const std::size_t hash = name.rfind('#');
            if (function == 'V') {
                deck_.engine.printed.insert("quellin_tran " + LowerCase(name));
            } else if (function == 'I' && hash != std::string::npos && hash + 2 == name.size()) {
                // For "I(X$U1#P)", shown is "U1#P", device is "x$u1", pin is 'P', and the sense
                // source is "vq_x_u1_p".
                std::string shown = StartsWithText(name, "X$") ? name.substr(2) : name;
                deck_.engine.printed.insert("quellin_tran " + LowerCase(shown));
                const std::string device = LowerCase(name.substr(0, hash));
                const char pin = UpperChar(name.back());
                senses_[device].insert(pin);
                // emplace keeps the first mapping when the same source is requested twice.
                deck_.engine.vectorNames.emplace(SenseSource(device, pin) + "#branch", std::move(shown));
            }
        }
    }

    static std::string SenseSource(const std::string& device, char pin) {
        return "vq_" + PlainName(device) + "_" + LowerChar(pin);
    }

    // The device the plot asked about: the card's own name, or the name the conversion gave the device.
    std::set<char> TakeSenses(const std::string& cardName) {
        std::string key = LowerCase(cardName);
        auto found = senses_.find(key);
        // Tries the name without a leading "x$", "s$" or "!", so a card "X$U1" also takes a
        // request made on "U1".
        for (const std::string_view prefix : {"x$", "s$", "!"})
            if (found == senses_.end() && key.starts_with(prefix))
                found = senses_.find(key.substr(prefix.size()));
        if (found == senses_.end()) return {};
        std::set<char> pins = std::move(found->second);
        // the vector keeps the name under which the plot asked for it
        for (const char pin : pins) {
            const auto named = deck_.engine.vectorNames.find(SenseSource(found->first, pin) + "#branch");
            // When matched through a stripped prefix, the source will be named after the card, so
            // the mapping moves. For example, "vq_u1_p#branch" becomes "vq_x_u1_p#branch", still
            // showing "U1#P".
            if (named != deck_.engine.vectorNames.end() && found->first != key) {
                deck_.engine.vectorNames.emplace(SenseSource(key, pin) + "#branch", named->second);
                deck_.engine.vectorNames.erase(named);
            }
        }
        // Removing the entry serves each request once and leaves only untaken requests for
        // Translate's warnings.
        senses_.erase(found);
        return pins;
    }

    // The token index of a pin: P and N are the first two nodes, other letters come from the subcircuit's
    // .NODE_MAP lines.
    int PinIndex(const TSpiceCard& tokens, char pin, const std::string& subcircuit) const {
        const auto called = subcircuits_.find(LowerCase(subcircuit));
        if (called != subcircuits_.end()) {
            // Pin letters are looked up upper-case, matching how IndexSubcircuits stores .NODE_MAP
            // names.
            const auto mapped = called->second.pinByName.find(std::string(1, pin));
            if (mapped != called->second.pinByName.end())
                for (std::size_t i = 0; i < called->second.pins.size(); ++i)
                    if (called->second.pins[i] == mapped->second) return static_cast<int>(i) + 1;
        }
        // Without a mapping, P and N are the first two node tokens; N needs at least three tokens.
        if (pin == 'P') return 1;
        if (pin == 'N' && tokens.Count() > 2) return 2;
        return -1;
    }

    // Puts a zero-volt source in series with each asked-for pin: its current is the current into the pin.
    void AddSenses(TSpiceCard& tokens, const std::string& subcircuit = {}) {
        // The name is read before any node is replaced, and the source is named after it.
        const std::string name = tokens.GetToken(0);
        for (const char pin : TakeSenses(name)) {
            const int index = PinIndex(tokens, pin, subcircuit);
            const std::string source = SenseSource(LowerCase(name), pin);
            if (index < 0) {
                deck_.engine.warnings.push_back("Warning: " + name + " has no pin " + pin);
                continue;
            }
            const std::string inner = source + "_n";
            // The source is emitted before the device line, which the caller emits afterwards. For
            // R1 between a and b with pin P asked, the lines are "vq_r1_p a vq_r1_p_n 0" and then
            // R1 with node a replaced by vq_r1_p_n.
            Emit(source + " " + tokens.GetToken(index) + " " + inner + " 0");
            tokens.SetToken(index, inner);
        }
    }

    // ---- cards

    void TranslateCard(const Card& card) {
        TSpiceCard tokens;
        tokens.ParseLine(card.text);
        // A blank card produces nothing.
        if (tokens.Count() == 0) return;
        const std::string word = UpperCase(tokens.GetToken(0));
        // Comment cards are dropped; "*GRAPH" lines are only counted.
        if (word[0] == '*') {
            if (word == "*GRAPH") ++deck_.engine.graphLines;
            return;
        }
        if (word[0] == '.') {
            static const std::map<std::string, Handler> keywords = {{".AC", &Translator::Ac},
                                                                    {".ENDS", &Translator::Ends},
                                                                    {".GRAPH", &Translator::Graph},
                                                                    {".MODEL", &Translator::Model},
                                                                    {".NODE_MAP", &Translator::Skip},
                                                                    {".OPTIONS", &Translator::Options},
                                                                    {".POP", &Translator::Pop},
                                                                    {".PRINT", &Translator::Skip},
                                                                    {".SUBCKT", &Translator::Subckt},
                                                                    {".TRAN", &Translator::Tran},
                                                                    {".VAR", &Translator::Var},
                                                                    {".IC", &Translator::PassThrough},
                                                                    {".NODESET", &Translator::PassThrough}};
            const auto handler = keywords.find(word);
            if (handler == keywords.end()) return NotTranslated(card, "the directive " + word);
            return (this->*handler->second)(card, tokens);
        }
        // A device whose current a switch senses is reconnected at the control node.
        // PrimitiveInstance wires the switch's sensing pins from the device's original first node
        // to that same node.
        if (controllers_.contains(LowerCase(word))) tokens.SetToken(1, ControlNode(word));
        // The order matters: "!" primitives, C_IC_ and M- names are recognised before the
        // first-letter table, which would otherwise read them as C or M devices.
        if (word[0] == '!') return Primitive(card, tokens);
        if (StartsWithText(word, "C_IC_")) return InitialCondition(card, tokens);
        if (StartsWithText(word, "M-")) return Coupling(card, tokens);
        // A card whose model has a primitive type becomes a generated-subcircuit instance,
        // whatever its first letter.
        if (IsPrimitiveInstance(tokens)) return PrimitiveInstance(card, tokens);
        static const std::map<char, Handler> devices = {
            {'R', &Translator::Device},           {'C', &Translator::Device},
            {'L', &Translator::Device},           {'E', &Translator::ControlledSource},
            {'F', &Translator::ControlledSource}, {'G', &Translator::ControlledSource},
            {'H', &Translator::ControlledSource}, {'V', &Translator::Source},
            {'I', &Translator::Source},           {'S', &Translator::Switch},
            {'X', &Translator::Instance}};
        const auto handler = devices.find(word[0]);
        // An unknown first letter is reported as untranslated instead of being passed through.
        if (handler == devices.end()) return NotTranslated(card, "the device " + tokens.GetToken(0));
        (this->*handler->second)(card, tokens);
    }

    // .NODE_MAP and .PRINT were already used by the indexing pass, so they produce no line.
    void Skip(const Card&, TSpiceCard&) {}
    void PassThrough(const Card& card, TSpiceCard&) { Emit(card.text); }

    // .GRAPH lines are counted like "*GRAPH" comments.
    void Graph(const Card&, TSpiceCard&) { ++deck_.engine.graphLines; }

    void Ends(const Card&, TSpiceCard&) { Emit(".ends"); }

    // vars: becomes params:.
    void Subckt(const Card&, TSpiceCard& tokens) {
        // The rest of the header is copied unchanged.
        const int vars = tokens.IndexOf("vars:");
        if (vars >= 0) tokens.SetToken(vars, "params:");
        Emit(tokens.JoinTokens());
    }

    // .VAR NAME = value: a parameter. One that names itself chooses the starting piece of a piecewise-linear
    // device, which ngspice finds from its operating point.
    void Var(const Card& card, TSpiceCard&) {
        std::string_view text = TrimControls(card.text);
        // Drops the four characters of ".VAR" after trimming.
        text.remove_prefix(4);
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) throw std::invalid_argument(".VAR without a value");
        const std::string name(TrimControls(text.substr(0, equals)));
        const std::string value = TernaryForm(TrimControls(text.substr(equals + 1)));
        // A self-referencing value is dropped. For example, ".VAR STATE = IFF(STATE>0,1,0)" emits
        // nothing, and ngspice picks the piece from the operating point.
        if (NamesWord(value, name)) return;
        // ".VAR K = IFF(a>1,2,3)" emits ".param K = ((a>1) ? (2) : (3))".
        Emit(".param " + name + " = " + value);
    }

    void Options(const Card&, TSpiceCard& tokens) {
        // PSP_NPT was already read into points_ by IndexDeck and is not an ngspice option.
        if (const int points = tokens.IndexOfName("PSP_NPT"); points >= 0) tokens.Delete(points);
        // More than one token means some option besides ".OPTIONS" remains.
        if (tokens.Count() > 1) Emit(tokens.JoinTokens());
    }

    // .TRAN stop start: the output points come from PSP_NPT; the step is also the largest time step, so that
    // no switching edge falls between two points unseen.
    void Tran(const Card&, TSpiceCard& tokens) {
        const long double stop = ParseSpiceNumber(tokens.GetToken(1));
        const long double start = ParseSpiceNumber(tokens.GetToken(2));
        // Negated comparisons also reject values for which the comparison is false both ways, such
        // as NaN.
        if (!(stop > start) || !(points_ >= 2))
            throw std::invalid_argument("the .TRAN times give no interval");
        // With stop 1m, start 0 and 1001 points, the step is 1m / 1000 = 1u.
        const std::string step = FormatSpiceNumber((stop - start) / (points_ - 1));
        // ngspice reads the fields as step, stop, start and largest step, so that example becomes
        // ".tran 1u 1m 0 1u".
        Emit(".tran " + step + " " + FormatSpiceNumber(stop) + " " + FormatSpiceNumber(start) + " " + step);
    }

    void Pop(const Card& card, TSpiceCard&) { Unsupported(card, "POP analysis"); }
    void Ac(const Card& card, TSpiceCard&) { Unsupported(card, "AC analysis (it needs a POP analysis)"); }
    // Left out with one line in the listing; the rest of the deck still runs.
    void Unsupported(const Card& card, const std::string& what) {
        // Only the first unsupported analysis is recorded; later ones are silently skipped.
        if (deck_.unsupported.empty())
            deck_.unsupported = OnLine(card) + what +
                                " is not available: this simulator cannot compute a periodic steady state";
    }

    // Switch models back to ngspice's: TH and HYSTWD are the threshold and hysteresis, LOGIC=NEG means the
    // resistances were exchanged by the conversion.
    void Model(const Card& card, TSpiceCard& tokens) {
        const std::string name = tokens.GetToken(1);
        const std::string type = UpperCase(tokens.GetToken(2));
        if (IsPrimitiveSubcktType(type)) return PrimitiveModel(tokens, name, type);
        if (type != "VCSW" && type != "ICSW") return NotTranslated(card, "the model type " + type);
        const bool voltage = type == "VCSW";
        std::string ron = tokens.Value("RON"), roff = tokens.Value("ROFF");
        // LOGIC=NEG swaps the two resistances so the switch keeps its inverted sense under
        // ngspice's own polarity.
        if (SameText(tokens.Value("LOGIC"), "NEG")) std::swap(ron, roff);
        // "TH=2 HYSTWD=0.1" on a VCSW becomes "sw vt=2 vh=0.1"; an ICSW gets "csw it= ih="
        // instead.
        Emit(".model " + name + (voltage ? " sw vt=" : " csw it=") + tokens.Value("TH") +
             (voltage ? " vh=" : " ih=") + tokens.Value("HYSTWD") + " ron=" + ron + " roff=" + roff);
    }

    // Gates, latches, the comparator, controlled switches and piecewise-linear elements: the generated
    // subcircuit the model's type stands for.
    void PrimitiveModel(TSpiceCard& tokens, const std::string& name, const std::string& type) {
        const std::string subcircuit = PrimitiveSubcircuitName(name);
        TLineList body;
        if (type == "COMP")
            MakeComparatorSubckt(tokens, subcircuit, body);
        else if (IsQSwitch(type))
            MakeControlledSwitchSubckt(tokens, subcircuit, body);
        else if (type.find("PWL") != std::string::npos)
            MakePwlElementSubckt(tokens, subcircuit, body);
        else
            MakeDigitalSubckt(tokens, subcircuit, body, GateInputs(type));
        // The model card itself is written first, then the generated subcircuit lines.
        Emit(tokens.JoinTokens());
        std::vector<Card> generated{{tokens.JoinTokens(), 0}};
        for (std::string& line : body) {
            generated.push_back({line, 0});
            Emit(std::move(line));
        }
        // Indexing the generated lines lets WriteInstance find the new subcircuit's pins and keep
        // the params it declares.
        IndexSubcircuits(generated, false);
    }

    static int GateInputs(const std::string& type) {
        // Reads the number from the first digit, e.g. "NAND3" gives 3; types without digits, such
        // as "INV", give 0.
        const std::size_t digits = type.find_first_of("0123456789");
        return digits == std::string::npos ? 0 : std::stoi(type.substr(digits));
    }

    static std::string PrimitiveSubcircuitName(const std::string& model) {
        return "quellin_" + PlainName(model);
    }

    // The model name of an instance: its last token that is no name=value item.
    static int ModelIndex(const TSpiceCard& tokens) {
        // For "Q1 a b R5 QM IC=OPEN", the index is 4 (QM). It is -1 when no such token follows the
        // name.
        int index = -1;
        for (int i = 1; i < tokens.Count(); ++i)
            if (tokens.NameFromIndex(i).empty() && !SameText(tokens.GetToken(i), "vars:")) index = i;
        return index;
    }

    bool IsPrimitiveInstance(const TSpiceCard& tokens) const {
        const int index = ModelIndex(tokens);
        const auto type = index < 0 ? modelTypes_.end() : modelTypes_.find(LowerCase(tokens.GetToken(index)));
        return type != modelTypes_.end() && IsPrimitiveSubcktType(type->second);
    }

    // !R, !C, !L, !D cards: a piecewise-linear element, or a transformer (!T).
    void Primitive(const Card& card, TSpiceCard& tokens) {
        if (UpperChar(tokens.GetToken(0)[1]) == 'T') return Transformer(card, tokens);
        if (!IsPrimitiveInstance(tokens)) return NotTranslated(card, "the primitive " + tokens.GetToken(0));
        PrimitiveInstance(card, tokens);
    }

    std::string ModelType(const TSpiceCard& tokens) const {
        const int index = ModelIndex(tokens);
        const auto type = index < 0 ? modelTypes_.end() : modelTypes_.find(LowerCase(tokens.GetToken(index)));
        return type == modelTypes_.end() ? std::string() : type->second;
    }

    // VCQPOS, VCQNEG, ICQPOS, ICQNEG
    static bool IsQSwitch(std::string_view type) {
        // Matches any type whose second and third letters are "CQ", such as VCQPOS or ICQNEG.
        return type.size() > 1 && type.substr(1).starts_with("CQ");
    }

    bool IsCurrentControlledSwitch(const TSpiceCard& tokens) const {
        // Index 4 is the layout name, two nodes, controlling device, model.
        return ModelType(tokens).starts_with("ICQ") && ModelIndex(tokens) == 4;
    }

    // The node between a controlling device's first pin and the switch that senses its current.
    static std::string ControlNode(const std::string& device) { return "vq_" + PlainName(device) + "_c"; }

    void PrimitiveInstance(const Card&, TSpiceCard& tokens) {
        int model = ModelIndex(tokens);
        // Q1 a b R5 QM: the switch's sensing pins go in series with R5's first pin.
        if (IsCurrentControlledSwitch(tokens)) {
            const std::string device = tokens.GetToken(3);
            const auto node = firstNodes_.find(LowerCase(device));
            if (node == firstNodes_.end())
                throw std::invalid_argument("the switch " + tokens.GetToken(0) + " is controlled by " +
                                            device + ", which is not in the deck");
            // For "Q1 a b R5 QM" with "R5 n1 n2 1k", the switch becomes "Q1 a b n1 vq_r5_c
            // quellin_qm". TranslateCard turns R5 into "R5 vq_r5_c n2 1k".
            tokens.SetToken(3, node->second);
            // The insertion shifts the model one place, hence the post-increment.
            tokens.Insert(model++, ControlNode(device));
        }
        // the switches' initial state: IC=OPEN or IC=CLOSE
        if (const int ic = tokens.IndexOfName("IC"); ic >= 0 && IsQSwitch(ModelType(tokens)))
            tokens.SetToken(ic, SameText(tokens.ValueFromIndex(ic), "CLOSE") ? "IC=1" : "IC=0");
        const std::string subcircuit = PrimitiveSubcircuitName(tokens.GetToken(model));
        tokens.SetToken(model, subcircuit);
        // The "x" prefix makes ngspice read the card as a subcircuit instance, e.g. "!R1" becomes
        // "x_r1".
        tokens.SetToken(0, "x" + PlainName(tokens.GetToken(0)));
        WriteInstance(tokens, model, subcircuit);
    }

    // X cards: vars: becomes params:, keeping only what the subcircuit declares.
    void Instance(const Card& card, TSpiceCard& tokens) {
        const int vars = tokens.IndexOf("vars:");
        // With "vars:", the model is the token just before it, e.g. "X1 a b buck vars: L=1u" gives
        // index 3.
        const int model = vars >= 0 ? vars - 1 : ModelIndex(tokens);
        if (model < 1)
            return NotTranslated(card, "the instance " + tokens.GetToken(0) + " without a subcircuit");
        const std::string subcircuit = tokens.GetToken(model);
        // The throw for missing fitted values is caught in Translate and recorded as this card's
        // error.
        RequireParameters(tokens, subcircuit);
        WriteInstance(tokens, model, subcircuit);
    }

    void WriteInstance(TSpiceCard& tokens, int model, const std::string& subcircuit) {
        const auto called = subcircuits_.find(LowerCase(subcircuit));
        std::string line;
        TSpiceCard nodes;
        // Only the name, nodes and model are copied, so AddSenses can change nodes but never
        // parameters.
        for (int i = 0; i <= model; ++i) nodes.Add(tokens.GetToken(i));
        AddSenses(nodes, subcircuit);
        line = nodes.JoinTokens();
        std::string params;
        // Only items the subcircuit declares are kept: with params {L}, "L=1u C=2u" gives "
        // params: L=1u". Every item is dropped when the subcircuit is not indexed.
        for (int i = model + 1; i < tokens.Count(); ++i) {
            const std::string name = UpperCase(tokens.NameFromIndex(i));
            if (!name.empty() && called != subcircuits_.end() && called->second.params.contains(name))
                params += " " + tokens.GetToken(i);
        }
        Emit(line + (params.empty() ? "" : " params:" + params));
    }

    // The piecewise-linear primitives are fitted: an instance without its fitted values cannot run.
    void RequireParameters(const TSpiceCard& tokens, const std::string& subcircuit) {
        static const std::map<std::string, std::vector<std::string>> fitted = {
            {"ZENER_DIODE", {"IS", "N", "VZ", "RZ"}},
            {"PWR_NMOS_SPICE", {"KP", "VTO", "RDSON"}},
            {"PWR_PMOS_SPICE", {"KP", "VTO", "RDSON"}}};
        const auto needs = fitted.find(UpperCase(subcircuit));
        if (needs == fitted.end()) return;
        std::string missing;
        for (const std::string& name : needs->second)
            if (tokens.IndexOfName(name) < 0) missing += (missing.empty() ? "" : ", ") + name;
        if (!missing.empty())
            throw std::invalid_argument(tokens.GetToken(0) + " (" + subcircuit + ") lacks its parameters " +
                                        missing + ": their extraction failed");
    }

    void Device(const Card&, TSpiceCard& tokens) {
        AddSenses(tokens);
        Emit(tokens.JoinTokens());
    }

    void ControlledSource(const Card& card, TSpiceCard& tokens) {
        // Token 3 is checked for POLY or TABLE, which this translation does not rewrite.
        if (StartsWithText(tokens.GetToken(3), "POLY") || StartsWithText(tokens.GetToken(3), "TABLE"))
            return NotTranslated(card, "the polynomial or table source " + tokens.GetToken(0));
        Device(card, tokens);
    }

    // C_IC_<node> node 0 1e-12 IC=v: the initial condition of the original deck.
    void InitialCondition(const Card&, TSpiceCard& tokens) {
        // "C_IC_n1 n1 0 1e-12 IC=2" becomes ".ic v(n1)=2"; the capacitor itself is not emitted.
        Emit(".ic v(" + tokens.GetToken(1) + ")=" + tokens.Value("IC"));
    }

    // M-L1-L2 M: the mutual inductance back to the coupling factor of the two inductors.
    void Coupling(const Card& card, TSpiceCard& tokens) {
        const std::string name = tokens.GetToken(0);
        // The search starts at index 2, past the "M-" prefix.
        const std::size_t second = name.find('-', 2);
        if (second == std::string::npos) return NotTranslated(card, "the coupling " + name);
        const std::string first = name.substr(2, second - 2), other = name.substr(second + 1);
        const auto l1 = inductance_.find(LowerCase(first)), l2 = inductance_.find(LowerCase(other));
        if (l1 == inductance_.end() || l2 == inductance_.end())
            throw std::invalid_argument("the coupling " + name +
                                        " names an inductor that is not in the deck");
        // k = M / sqrt(L1 * L2). For M=1u, L1=4u and L2=1u, that is 1u / sqrt(4u * 1u) = 0.5,
        // written as "km_l1_l2 L1 L2 ...".
        Emit("k" + PlainName(name) + " " + first + " " + other + " " +
             DivideExpr(tokens.GetToken(1), SqrtExpr(MultiplyExpr(l1->second, l2->second))));
    }

    // !Tx N_WIND=w p1 n1 N1=t1 p2 n2 N2=t2 ...: an ideal transformer, each further winding a voltage source
    // driven by the first winding's voltage, whose current flows back into the first winding.
    void Transformer(const Card& card, TSpiceCard& tokens) {
        std::vector<std::pair<std::string, std::string>> windings; // nodes, turns
        std::string nodes;
        for (int i = 1; i < tokens.Count(); ++i) {
            const std::string name = UpperCase(tokens.NameFromIndex(i));
            // Bare tokens collect as nodes until a named item, whose value is the turns, closes
            // that winding.
            if (name.empty())
                nodes += (nodes.empty() ? "" : " ") + tokens.GetToken(i);
            else if (name != "N_WIND")
                windings.emplace_back(std::exchange(nodes, {}), tokens.ValueFromIndex(i));
        }
        // With fewer than two windings there is nothing to couple.
        if (windings.size() < 2) return NotTranslated(card, "the transformer " + tokens.GetToken(0));
        const std::string base = PlainName(tokens.GetToken(0));
        for (std::size_t j = 1; j < windings.size(); ++j) {
            // With N1=10 and N2=5, the ratio is 5/10 = 0.5, so the secondary carries half the
            // primary's voltage.
            const std::string ratio = DivideExpr(windings[j].second, windings[0].second);
            const std::string tag = base + "_" + std::to_string(j + 1);
            const std::size_t blank = windings[j].first.find(' ');
            // Each winding is split at its first blank into positive and negative node. The E
            // source makes V(p_j, tag_m) the ratio times V(p1, n1).
            Emit("e" + tag + " " + windings[j].first.substr(0, blank) + " " + tag + "_m " +
                 windings[0].first + " " + ratio);
            // A zero-volt source completes the secondary and measures its current.
            Emit("v" + tag + " " + tag + "_m " + windings[j].first.substr(blank + 1) + " 0");
            const std::size_t primaryBlank = windings[0].first.find(' ');
            // The F source drives the measured current, scaled by the same ratio, from n1 to p1,
            // so the primary supplies the secondary's power.
            Emit("f" + tag + " " + windings[0].first.substr(primaryBlank + 1) + " " +
                 windings[0].first.substr(0, primaryBlank) + " v" + tag + " " + ratio);
        }
    }

    // S cards: a voltage-controlled switch, or a current-controlled one when its model is an ICSW.
    void Switch(const Card& card, TSpiceCard& tokens) {
        const int model = ModelIndex(tokens);
        const auto type = modelTypes_.find(LowerCase(tokens.GetToken(model)));
        if (type == modelTypes_.end() || (type->second != "VCSW" && type->second != "ICSW"))
            return NotTranslated(card, "the switch " + tokens.GetToken(0) + " without a switch model");
        // Switch state uses ngspice's words: IC=CLOSE gives ON, and any other value gives OFF.
        if (const int ic = tokens.IndexOfName("IC"); ic >= 0)
            tokens.SetToken(ic, SameText(tokens.ValueFromIndex(ic), "CLOSE") ? "ON" : "OFF");
        // Senses are added before any renaming because the print request names the card as
        // written.
        AddSenses(tokens);
        // ngspice's current-controlled switch letter is W, so the card is renamed from S.
        if (type->second == "ICSW") tokens.SetToken(0, "w" + PlainName(tokens.GetToken(0)));
        Emit(tokens.JoinTokens());
    }

    // V and I cards: the named forms back to ngspice's positional ones.
    void Source(const Card& card, TSpiceCard& tokens) {
        // Name and both nodes always come first, in place.
        std::string line = tokens.GetToken(0) + " " + tokens.GetToken(1) + " " + tokens.GetToken(2);
        for (int at = 3; at < tokens.Count();) {
            const std::string word = UpperCase(tokens.GetToken(at));
            if (word == "AC") {
                line += " AC";
                ++at;
                continue;
            }
            // Bare numbers and the DC keyword are copied as they stand.
            if (tokens.NameFromIndex(at).empty() && (IsSpiceValue(word) || word == "DC")) {
                line += " " + tokens.GetToken(at++);
                continue;
            }
            const auto form = SourceForms().find(word);
            if (form == SourceForms().end())
                return NotTranslated(card, "the source form " + tokens.GetToken(at));
            // The first form consumes the card's named items, so the loop ends after it.
            line += " " + form->second(tokens);
            break;
        }
        TSpiceCard out;
        out.ParseLine(line);
        AddSenses(out);
        // ParseLine took the parentheses apart; the form is written again as it was made.
        const std::size_t nodesEnd = line.find(' ', line.find(' ', line.find(' ') + 1) + 1);
        Emit(out.GetToken(0) + " " + out.GetToken(1) + " " + out.GetToken(2) +
             (nodesEnd == std::string::npos ? "" : line.substr(nodesEnd)));
    }

    using SourceForm = std::function<std::string(const TSpiceCard&)>;
    static const std::map<std::string, SourceForm>& SourceForms() {
        static const std::map<std::string, SourceForm> forms = {
            {"PUL",
             [](const TSpiceCard& t) {
                 // PULSE(V1 V2 TD TR TF PW PER): the period is 1/FREQ, so FREQ=1k gives 1m, and a
                 // missing DELAY becomes 0.
                 return "PULSE(" + t.Value("V1") + " " + t.Value("V2") + " " + Or0(t.Value("DELAY")) + " " +
                        t.Value("T_RISE") + " " + t.Value("T_FALL") + " " + t.Value("PWIDTH") + " " +
                        Reciprocal(t.Value("FREQ")) + ")";
             }},
            {"SIN",
             [](const TSpiceCard& t) {
                 // SIN(VO VA FREQ TD THETA); a missing delay or damping becomes 0.
                 return "SIN(" + t.Value("VOFFSET") + " " + t.Value("APEAK") + " " + t.Value("FREQ") + " " +
                        Or0(t.Value("TDELAY")) + " " + Or0(t.Value("DAMP_COEF")) + ")";
             }},
            {"EXP",
             [](const TSpiceCard& t) {
                 return "EXP(" + t.Value("V1") + " " + t.Value("V2") + " " + Or0(t.Value("DELAY_R")) + " " +
                        t.Value("TAU_R") + " " + Or0(t.Value("DELAY_F")) + " " + t.Value("TAU_F") + ")";
             }},
            {"PWL", [](const TSpiceCard& t) {
                 std::string points;
                 // Pairs are read from X0/Y0 upward until the first missing Xk, e.g. X0=0 Y0=0
                 // X1=1m Y1=5 gives "PWL(0 0 1m 5)".
                 for (int k = 0; t.IndexOfName("X" + std::to_string(k)) >= 0; ++k)
                     points += (k ? " " : "") + t.Value("X" + std::to_string(k)) + " " +
                               t.Value("Y" + std::to_string(k));
                 return "PWL(" + points + ")";
             }}};
        return forms;
    }
    static std::string Or0(const std::string& value) { return value.empty() ? "0" : value; }

    std::vector<Card> cards_;
    // A reference, so the caller's vector must outlive the Translator; TranslateQuellinDeck's
    // temporary satisfies this.
    const std::vector<std::string>& primitives_;
    const std::string path_;
    int cardLine_ = 0; // of the card being translated
    QuellinDeck deck_;
    long double points_ = kDefaultPoints;
    std::map<std::string, std::string> modelTypes_; // lower-case model name -> upper-case type
    std::map<std::string, Subcircuit> subcircuits_; // lower-case name
    std::map<std::string, std::string> inductance_; // lower-case inductor name -> its value
    std::map<std::string, std::string> firstNodes_; // lower-case device name -> its first node
    std::set<std::string> controllers_; // lower-case names of devices whose current a switch senses
    std::map<std::string, std::set<char>> senses_; // lower-case device -> pins whose current is asked
};

} // namespace

std::string QuellinVectorName(const EngineDeck& deck, const std::string& engineName) {
    // "V(out)" gives "out"; a size above 3 guarantees something between the parentheses.
    if (engineName.size() > 3 && StartsWithText(engineName, "V(") && engineName.back() == ')')
        return engineName.substr(2, engineName.size() - 3);
    return ResultVectorName(deck, engineName);
}

QuellinDeck TranslateQuellinDeck(const std::vector<std::string>& lines,
                                 const std::vector<std::string>& primitives, const std::string& path) {
    // A fresh Translator per call, since Translate moves its deck out.
    return Translator(lines, primitives, path).Translate();
}

} // namespace corvane::standin
