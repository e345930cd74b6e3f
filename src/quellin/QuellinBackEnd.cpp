/*
 * Converts a deck in two passes. RunPrePass runs only the .TRAN and .OPTIONS handlers, with
 * messages muted, so their values are known to every card. ConvertLines then parses each line,
 * finds a handler by keyword or first letter in the static THandlerTable, and writes what is left
 * of the card followed by the handler's extra lines. Handlers share state through TQuellinBackEnd,
 * such as the node table where ground is 0, and through TDeckLookups, which builds deck-wide
 * searches on first use. Fallback warnings are gathered during the pass and reported grouped at
 * the end, and the object index and netlist are released after each conversion.
 */
#include "quellin/QuellinBackEnd.h"

#include "host/HostSettings.h"
#include "netlist/InternalNodeNames.h"
#include "quellin/QuellinHandlers.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

// Only the text before the first comma is parsed: "10k,2" reads as 10k.
long double ParseQuellinNumber(std::string_view text) {
    return ParseSpiceNumber(text.substr(0, text.find(',')));
}

// ---- node table

// The ground node is number 0.
TNodeTable::TNodeTable() {
    // Numbered first, so ground is always 0.
    Number("0");
}

int TNodeTable::Number(std::string_view name) {
    // Add yields the old number of a known name or Count() for a new one; only then is the name
    // appended, so numbers stay dense: after "0", "out" gets 1 and asking again gives 1.
    const int number =
        numbers_.Add(name, Count(), [&](int known) -> std::string_view { return Name(known); });
    if (number == Count()) names_.emplace_back(name);
    return number;
}

int TNodeTable::Find(std::string_view name) const {
    return numbers_.Find(name, [&](int known) -> std::string_view { return Name(known); });
}

int TNodeTable::AddInternal() {
    // An empty entry that no name maps to: the number stays reserved.
    names_.emplace_back();
    return Count() - 1;
}

// ---- deck lookups

TDeckIndex& TDeckLookups::Index() {
    // Built on the first call and kept for the rest of the conversion.
    if (!index_) index_.emplace(deck_);
    return *index_;
}

// Cached after the first call. The scan stops at the first matching device, so .PARAM lines after
// it are not read; the caller prefers the device anyway.
const TPopTrigger& TDeckLookups::PopTrigger() {
    if (popTrigger_) return *popTrigger_;
    TPopTrigger& trigger = popTrigger_.emplace();
    TSpiceCard card;
    for (int i = 0; i < deck_.Count(); ++i) {
        const std::string_view line = deck_[i];
        // Cheap text tests first, so only candidate lines are parsed.
        if (StartsWithText(line, "X") && ContainsText(line, "QUELLIN_PERIODIC_OP")) {
            card.ParseLine(line);
            const int params = card.IndexOf("PARAMS:");
            // The model is the token before "PARAMS:", or the last token without it: "X1 a b
            // QUELLIN_PERIODIC_OP PARAMS: T=1" gives token 3.
            const std::string& model = card.GetToken(params > 0 ? params - 1 : card.Count() - 1);
            if (StartsWithText(model, "QUELLIN_PERIODIC_OP")) {
                trigger.Device = card.GetToken(0);
                break;
            }
        } else if (StartsWithText(line, ".PARAM") && ContainsText(line, "TRIG_GATE")) {
            card.ParseLine(line);
            trigger.Parameter = card.Value("TRIG_GATE");
        }
    }
    return trigger;
}

// The first call builds the block list in ascending line order, which lower_bound below needs,
// with running counts of lines starting with upper-case 'D' or 'M' taken before each block line. A
// backward pass then gives each block the nearest NMOS or PMOS model line after it. Asking for a
// line that is no block line throws.
const TDeckLookups::TBlockLine& TDeckLookups::BlockLine(int line) {
    if (!blockLines_) {
        std::vector<TBlockLine>& blocks = blockLines_.emplace();
        int diodes = 0;
        int mosfets = 0;
        for (int i = 0; i < deck_.Count(); ++i) {
            const std::string_view text = deck_[i];
            if (StartsWithText(text, ".SUBCKT") || StartsWithText(text, ".ENDS"))
                blocks.push_back({i, diodes, mosfets, -1});
            diodes += text.starts_with('D');
            mosfets += text.starts_with('M');
        }
        TSpiceCard card;
        int next = -1;
        auto block = blocks.rbegin();
        for (int i = deck_.Count() - 1; i >= 0; --i) {
            // The reverse iterator meets blocks in descending line order, matching the backward
            // scan, so each block takes the nearest model seen after it.
            if (block != blocks.rend() && block->Line == i) (block++)->NextMosModel = next;
            // Only a card that holds "MOS" can declare one: most models are parsed no further.
            if (!StartsWithText(deck_[i], ".MODEL") || !ContainsText(deck_[i], "MOS")) continue;
            card.ParseLine(deck_[i]);
            // Token 2 is the model type, as in ".MODEL N1 NMOS".
            if (SameText(card.GetToken(2), "NMOS") || SameText(card.GetToken(2), "PMOS")) next = i;
        }
    }
    const auto found =
        std::lower_bound(blockLines_->begin(), blockLines_->end(), line,
                         [](const TBlockLine& block, int wanted) { return block.Line < wanted; });
    if (found == blockLines_->end() || found->Line != line)
        throw std::logic_error("line " + std::to_string(line) + " is no .SUBCKT or .ENDS line");
    return *found;
}

int TDeckLookups::CountDiodeLines(int after, int before) {
    // A .SUBCKT with 3 diode lines before it and its .ENDS with 5 give 2.
    return BlockLine(before).DiodesBefore - BlockLine(after).DiodesBefore;
}

int TDeckLookups::CountMosfetLines(int after, int before) {
    return BlockLine(before).MosfetsBefore - BlockLine(after).MosfetsBefore;
}

int TDeckLookups::FindMosModelLine(int after, int before) {
    // Called only for its check: a before that is no block line throws.
    BlockLine(before);
    const int found = BlockLine(after).NextMosModel;
    // The model found after the opening line counts only if it stands before the closing one.
    return found >= 0 && found < before ? found : -1;
}

// ---- handler table

void THandlerTable::AddDevice(char letter, TCardHandler handler) {
    // Letters are taken in either case; a non-letter or a second handler for the same letter
    // throws.
    const char upper = UpperCase(std::string_view(&letter, 1))[0];
    if (upper < 'A' || upper > 'Z') throw std::logic_error("not a device letter");
    TCardHandler& slot = letters_[static_cast<std::size_t>(upper - 'A')];
    if (slot) throw std::logic_error(std::string("second handler for device letter ") + upper);
    slot = handler;
}

void THandlerTable::AddKeyword(std::string_view keyword, TCardHandler handler) {
    if (!keywords_.try_emplace(UpperCase(keyword), handler).second)
        throw std::logic_error("second handler for " + std::string(keyword));
}

TCardHandler THandlerTable::Find(std::string_view name) const {
    if (name.empty()) return nullptr;
    // Names starting with '.' or '*' are keywords, looked up in upper case; others use the handler
    // of their first letter, so "r1" uses the R handler. A comment line with no registered keyword
    // gets none.
    if (name[0] == '.' || name[0] == '*') {
        const auto entry = keywords_.find(UpperCase(name));
        return entry == keywords_.end() ? nullptr : entry->second;
    }
    const char upper = UpperCase(name.substr(0, 1))[0];
    if (upper < 'A' || upper > 'Z') return nullptr;
    return letters_[static_cast<std::size_t>(upper - 'A')];
}

const THandlerTable& QuellinHandlers() {
    // Built once, on first use, from all Register functions; a keyword or letter registered twice
    // throws here.
    static const THandlerTable table = [] {
        THandlerTable all;
        RegisterDeviceHandlers(all);
        RegisterSourceHandlers(all);
        RegisterAnalysisHandlers(all);
        RegisterModelHandlers(all);
        RegisterSubcircuitHandlers(all);
        return all;
    }();
    return table;
}

// ---- conversion

namespace {

// Only a line that holds the keyword somewhere can have it as its first token.
bool MayBePrePassCard(std::string_view line) {
    // Also true when the keyword stands elsewhere in the line; RunPrePass then tests the first
    // token exactly.
    return ContainsText(line, ".TRAN") || ContainsText(line, ".OPTIONS");
}

} // namespace

TQuellinBackEnd::TQuellinBackEnd() = default;
TQuellinBackEnd::~TQuellinBackEnd() = default;

ComPtr<TQuellinBackEnd> TQuellinBackEnd::Create() {
    return ComPtr<TQuellinBackEnd>::Share(new TQuellinBackEnd);
}

ComPtr<ISimBackEnd> CreateQuellinBackEnd() {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    return ComPtr<ISimBackEnd>::Share(backEnd.Get());
}

namespace {

// Most cards keep their size; numbered nodes are often shorter than their names.
std::size_t ExpectedSize(const TDeckLines& lines) {
    // Reserves a quarter more than the input: 4000 bytes of deck reserve 5000.
    return lines.TextSize() + lines.TextSize() / 4;
}

} // namespace

HResult TQuellinBackEnd::ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) {
    const HResult status = ComBoundary([&] {
        const TDeckLines lines(WideToUtf8(deck));
        TWideOutputText output(converted, ExpectedSize(lines));
        ConvertLines(lines, netlist, output);
        output.Finish();
    });
    // On a failed status the output is emptied, so the host gets no partial deck.
    if (status != kOk) {
        converted.clear();
        objectIndex_.Clear(); // a failed conversion keeps no host components either
    }
    return status;
}

std::string TQuellinBackEnd::Convert(std::string deck, IHostNetlist* netlist) {
    const TDeckLines lines(std::move(deck));
    TOutputText output(ExpectedSize(lines));
    ConvertLines(lines, netlist, output);
    return output.Finish();
}

void TQuellinBackEnd::Convert(std::string deck, IHostNetlist* netlist, const TTextSink& sink,
                              std::string_view lineBreak) {
    const TDeckLines lines(std::move(deck));
    TOutputText output(sink, lineBreak);
    ConvertLines(lines, netlist, output);
    output.Finish();
}

template <typename TOutput>
void TQuellinBackEnd::ConvertLines(const TDeckLines& lines, IHostNetlist* netlist, TOutput& output) {
    Netlist = ComPtr<IHostNetlist>::Share(netlist);
    SubcktDepth = 0;
    objectIndex_.Clear();
    // The display setting is read again on first use in this conversion.
    displayGraphs_.reset();
    fallbacks_.clear();
    fallbackAt_.clear();
    // The session lives on this stack frame; extractions_ points at it only while the conversion
    // runs.
    TExtractionSession extractions;
    extractions_ = &extractions;
    // Nothing of the conversion's own stays reachable, also when a handler raises.
    struct TEndConversion {
        TExtractionSession*& Session;
        std::string_view& CardLine;
        ~TEndConversion() {
            Session = nullptr;
            CardLine = {};
        }
    } endConversion{extractions_, cardLine_};
    // Runs before the card loop, so .TRAN and .OPTIONS values are set for cards above them too.
    RunPrePass(lines);

    TSpiceCard card;
    TLineList extra;
    TDeckLookups lookups(lines);
    const THandlerTable& handlers = QuellinHandlers();
    for (int i = 0; i < lines.Count(); ++i) {
        extra.clear();
        card.ParseLine(lines[i]);
        // Lines with no tokens are written as read.
        if (card.Count() == 0) {
            output.WriteLine(lines[i]);
            continue;
        }
        // Reset per card, so MapNodes reports a missing node at most once per card.
        missingNodeReported_ = false;
        cardLine_ = lines[i];
        if (const TCardHandler handler = handlers.Find(card.GetToken(0))) {
            // i is passed by reference as LineIndex, so a handler can move the loop forward.
            TCardContext context{*this, card, extra, lines, i, lookups};
            handler(context);
        }
        // A handler that clears the card writes nothing of it; its extra lines still follow, in
        // order.
        if (card.Count() > 0) WriteCard(output, card);
        for (const std::string& line : extra) output.WriteLine(line);
    }
    // Grouped fallback warnings come out after all cards, then the extraction failures.
    ReportFallbacks();
    extractions.ReportFailures();
    // The index holds references to the host's components: none is kept past the conversion.
    objectIndex_.Clear();
    Netlist.Reset();
}

// .TRAN and .OPTIONS values must be known to every card, wherever these cards stand; the last one wins.
void TQuellinBackEnd::RunPrePass(const TDeckLines& lines) {
    // Uses its own lookups and extra list; handlers change only a parsed copy of each line and
    // their extra lines are discarded, so nothing here reaches the output.
    const THandlerTable& handlers = QuellinHandlers();
    TSpiceCard card;
    TLineList extra;
    TDeckLookups lookups(lines);
    prePass_ = true;
    struct TUnmute {
        bool& Flag;
        ~TUnmute() { Flag = false; } // also when a handler raises
    } unmute{prePass_};
    for (int i = 0; i < lines.Count(); ++i) {
        if (!MayBePrePassCard(lines[i])) continue;
        card.ParseLine(lines[i]);
        const std::string& keyword = card.GetToken(0);
        // Skips lines where the keyword was only found inside the text.
        if (!SameText(keyword, ".TRAN") && !SameText(keyword, ".OPTIONS")) continue;
        if (const TCardHandler handler = handlers.Find(keyword)) {
            TCardContext context{*this, card, extra, lines, i, lookups};
            handler(context);
        }
        extra.clear();
    }
}

// ---- services

std::string TQuellinBackEnd::CardName(const TSpiceCard& card) {
    return card.GetToken(0);
}

// A "<node[" token is left as is and switches NewInternalNode to placeholders; any other token
// becomes its net's number, so "out" as the first new net becomes "1".
void TQuellinBackEnd::MapNodes(TSpiceCard& card, int first, int last) {
    for (int k = first; k <= last; ++k) {
        const std::string& token = card.GetToken(k);
        if (token.starts_with("<node[")) {
            TemplateNodes = true;
            continue;
        }
        const std::string net = GetInternalNodeNet(token);
        // An empty name would join the first reserved internal node; report the malformed card instead.
        if (net.empty()) {
            if (!missingNodeReported_)
                ReportNetlistMessage(kMessageError, CardName(card), "Missing node on " + CardName(card));
            missingNodeReported_ = true;
            continue;
        }
        card.SetToken(k, std::to_string(NodeTable.Number(net)));
    }
}

std::string TQuellinBackEnd::NewInternalNode() {
    const int number = NodeTable.AddInternal();
    // The number is reserved even when the placeholder is returned.
    return TemplateNodes ? "<inode>" : std::to_string(number);
}

void TQuellinBackEnd::MakeSafeName(TSpiceCard& card, int index) {
    // A card without that token keeps its length.
    if (index >= card.Count()) return;
    std::string name = card.GetToken(index);
    // "a-b/c.d" becomes "a_b_c_d".
    for (char& c : name)
        if (c == '-' || c == '/' || c == '.') c = '_';
    card.SetToken(index, std::move(name));
}

std::string TQuellinBackEnd::SenseSourceName(std::string_view name) {
    // Only names starting with B or b get the prefix: "B1" becomes "V$B1".
    if (!name.empty() && (name[0] == 'B' || name[0] == 'b')) return "V$" + std::string(name);
    return std::string(name);
}

void TQuellinBackEnd::ReportNetlistMessage(MessageKind kind, std::string_view deviceName,
                                           std::string_view text) {
    if (!prePass_) corvane::ReportNetlistMessage(*this, kind, deviceName, text);
}

std::string TQuellinBackEnd::CurrentCardName() const {
    TSpiceCard card;
    // Reparses the stored line on each call; outside a conversion cardLine_ is empty.
    card.ParseLine(cardLine_);
    return CardMessageName(card.GetToken(0), card.GetToken(1));
}

void TQuellinBackEnd::ReportCardMessage(MessageKind kind, std::string_view text) {
    if (!prePass_) ReportNetlistMessage(kind, CurrentCardName(), text);
}

namespace {

// A warning names this many of the other models alike, and counts the rest.
constexpr std::size_t kNamedOtherModels = 3;

// "; the same for .MODEL B and .MODEL C", "; the same for .MODEL B, .MODEL C, .MODEL D and 5 more models".
std::string SameForOthers(const std::vector<std::string>& others, int count) {
    std::string text = "; the same for ";
    for (std::size_t i = 0; i < others.size(); ++i) {
        // The last separator is " and " only when every other model is named; otherwise the count
        // clause adds it. Count 5 with 3 named gives "B, C, D and 2 more models".
        const bool last = i + 1 == others.size() && others.size() == static_cast<std::size_t>(count);
        text += (i == 0 ? "" : last ? " and " : ", ") + others[i];
    }
    if (const int unnamed = count - static_cast<int>(others.size()); unnamed > 0)
        text += " and " + std::to_string(unnamed) + " more model" + (unnamed > 1 ? "s" : "");
    return text;
}

} // namespace

void TQuellinBackEnd::ReportFallback(std::string_view text) {
    if (prePass_) return;
    // Keyed by text: the first card reporting a text becomes the message's card.
    const auto [at, added] = fallbackAt_.try_emplace(std::string(text), fallbacks_.size());
    if (added) fallbacks_.push_back({CurrentCardName(), std::string(text), {}});
    TFallback& fallback = fallbacks_[at->second];
    // Models counts every report, the first included; Others keeps the second to fourth cards.
    // Five models alike give Models 5, three names and "and 1 more model".
    if (++fallback.Models > 1 && fallback.Others.size() < kNamedOtherModels)
        fallback.Others.push_back(CurrentCardName());
}

void TQuellinBackEnd::ReportFallbacks() {
    for (const TFallback& fallback : fallbacks_) {
        std::string text = fallback.Card + ": " + fallback.Text;
        if (fallback.Models > 1) text += SameForOthers(fallback.Others, fallback.Models - 1);
        ReportNetlistMessage(kMessageWarning, fallback.Card, text);
    }
    // Cleared so the next conversion starts with no pending warnings.
    fallbacks_.clear();
    fallbackAt_.clear();
}

ComPtr<IHostComponent> TQuellinBackEnd::FindNetlistObject(std::string_view deviceName) const {
    return corvane::FindNetlistObject(*this, deviceName);
}

bool TQuellinBackEnd::DisplayGraphs() {
    // Read once after the reset in ConvertLines.
    if (!displayGraphs_) displayGraphs_ = DisplayGraphsEnabled();
    return *displayGraphs_;
}

TExtractionSession& TQuellinBackEnd::Extractions() {
    // extractions_ is set only while ConvertLines runs.
    if (!extractions_) throw std::logic_error("parameter extraction outside a conversion");
    return *extractions_;
}

} // namespace corvane
