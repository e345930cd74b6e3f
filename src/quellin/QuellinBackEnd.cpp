#include "quellin/QuellinBackEnd.h"

#include "host/api/Text.h"
#include "quellin/QuellinHandlers.h"

#include <stdexcept>

namespace corvane {

long double ParseQuellinNumber(std::string_view text) {
    return ParseSpiceNumber(text.substr(0, text.find(',')));
}

// ---- node table

TNodeTable::TNodeTable() : names_{"0"}, numbers_{{"0", 0}} {}

int TNodeTable::Number(std::string_view name) {
    const auto [entry, added] = numbers_.try_emplace(UpperCase(name), Count());
    if (added) names_.emplace_back(name);
    return entry->second;
}

int TNodeTable::Find(std::string_view name) const {
    const auto entry = numbers_.find(UpperCase(name));
    return entry == numbers_.end() ? -1 : entry->second;
}

int TNodeTable::AddInternal() {
    // An empty entry that no name maps to: the number stays reserved.
    names_.emplace_back();
    return Count() - 1;
}

// ---- deck lookups

namespace {

bool IsSubcktLine(std::string_view line) {
    return StartsWithText(line, ".SUBCKT");
}
bool IsEndsLine(std::string_view line) {
    return StartsWithText(line, ".ENDS");
}

bool ContainsText(std::string_view text, std::string_view part) {
    return UpperCase(text).find(UpperCase(part)) != std::string::npos;
}

} // namespace

int TDeckLookups::FindDeviceInScope(std::string_view name, int index) {
    if (name.empty()) return -1;
    if (enclosing_.empty()) {
        // The nearest .SUBCKT above a line that no .ENDS between them closes; a header encloses itself.
        enclosing_.reserve(deck_.size());
        std::vector<int> open;
        for (std::size_t i = 0; i < deck_.size(); ++i) {
            if (IsEndsLine(deck_[i]) && !open.empty()) open.pop_back();
            if (IsSubcktLine(deck_[i])) open.push_back(static_cast<int>(i));
            enclosing_.push_back(open.empty() ? -1 : open.back());
        }
    }
    const TScope& scope = Scope(enclosing_.at(static_cast<std::size_t>(index)));
    const auto entry = scope.find(UpperCase(name));
    return entry == scope.end() ? -1 : entry->second;
}

// Lines at depth 0 of the scope: the whole deck, or the body of the subcircuit opened at line subckt.
const TDeckLookups::TScope& TDeckLookups::Scope(int subckt) {
    const auto known = scopes_.find(subckt);
    if (known != scopes_.end()) return known->second;
    TScope& scope = scopes_[subckt];
    int begin = 0;
    int end = static_cast<int>(deck_.size());
    if (subckt >= 0) {
        begin = subckt + 1;
        end = FindSubcktEnd(deck_, subckt);
        if (end < 0) end = begin; // an unterminated subcircuit has an empty body
    }
    int depth = 0;
    for (int i = begin; i < end; ++i) {
        const std::string& line = deck_[static_cast<std::size_t>(i)];
        if (depth == 0) {
            std::string rest = line;
            scope.try_emplace(UpperCase(ExtractToken(rest, true)), i);
        }
        if (IsSubcktLine(line)) ++depth;
        if (IsEndsLine(line)) --depth;
    }
    return scope;
}

const TPopTrigger& TDeckLookups::PopTrigger() {
    if (popTrigger_) return *popTrigger_;
    TPopTrigger& trigger = popTrigger_.emplace();
    TSpiceCard card;
    for (const std::string& line : deck_) {
        if (StartsWithText(line, "X") && ContainsText(line, "QUELLIN_PERIODIC_OP")) {
            card.ParseLine(line);
            const int params = card.IndexOf("PARAMS:");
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

// ---- handler table

void THandlerTable::AddDevice(char letter, TCardHandler handler) {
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
    if (name[0] == '.' || name[0] == '*') {
        const auto entry = keywords_.find(UpperCase(name));
        return entry == keywords_.end() ? nullptr : entry->second;
    }
    const char upper = UpperCase(name.substr(0, 1))[0];
    if (upper < 'A' || upper > 'Z') return nullptr;
    return letters_[static_cast<std::size_t>(upper - 'A')];
}

const THandlerTable& QuellinHandlers() {
    static const THandlerTable table = [] {
        THandlerTable all;
        RegisterDeviceHandlers(all);
        RegisterSourceHandlers(all);
        RegisterAnalysisHandlers(all);
        return all;
    }();
    return table;
}

// ---- conversion

namespace {

// Line breaks may be CR LF, LF or a lone CR.
TLineList SplitLines(std::string_view text) {
    TLineList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

std::string JoinOutput(const TLineList& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return text;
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

HResult TQuellinBackEnd::ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) {
    const HResult status = ComBoundary([&] { converted = Utf8ToWide(Convert(WideToUtf8(deck), netlist)); });
    if (status != kOk) converted.clear();
    return status;
}

std::string TQuellinBackEnd::Convert(std::string_view deck, IHostNetlist* netlist) {
    Netlist = ComPtr<IHostNetlist>::Share(netlist);
    SubcktDepth = 0;
    TLineList lines = SplitLines(deck);
    JoinContinuationLines(lines);
    RunPrePass(lines);

    TLineList output;
    output.reserve(lines.size());
    TSpiceCard card;
    TLineList extra;
    TDeckLookups lookups(lines);
    const THandlerTable& handlers = QuellinHandlers();
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        extra.clear();
        card.ParseLine(lines[static_cast<std::size_t>(i)]);
        if (card.Count() == 0) {
            output.push_back(lines[static_cast<std::size_t>(i)]);
            continue;
        }
        missingNodeReported_ = false;
        if (const TCardHandler handler = handlers.Find(card.GetToken(0))) {
            TCardContext context{*this, card, extra, lines, i, lookups};
            handler(context);
        }
        if (card.Count() > 0) output.push_back(card.JoinTokens());
        for (std::string& line : extra) output.push_back(std::move(line));
    }
    std::string result = JoinOutput(output);
    Netlist.Reset();
    return result;
}

// .TRAN and .OPTIONS values must be known to every card, wherever these cards stand; the last one wins.
void TQuellinBackEnd::RunPrePass(const TLineList& lines) {
    const THandlerTable& handlers = QuellinHandlers();
    TSpiceCard card;
    TLineList extra;
    TDeckLookups lookups(lines);
    prePass_ = true;
    struct TUnmute {
        bool& Flag;
        ~TUnmute() { Flag = false; } // also when a handler raises
    } unmute{prePass_};
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        card.ParseLine(lines[static_cast<std::size_t>(i)]);
        const std::string& keyword = card.GetToken(0);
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
    return TemplateNodes ? "<inode>" : std::to_string(number);
}

void TQuellinBackEnd::MakeSafeName(TSpiceCard& card, int index) {
    // A card without that token keeps its length.
    if (index >= card.Count()) return;
    std::string name = card.GetToken(index);
    for (char& c : name)
        if (c == '-' || c == '/' || c == '.') c = '_';
    card.SetToken(index, std::move(name));
}

std::string TQuellinBackEnd::SenseSourceName(std::string_view name) {
    if (!name.empty() && (name[0] == 'B' || name[0] == 'b')) return "V$" + std::string(name);
    return std::string(name);
}

void TQuellinBackEnd::ReportNetlistMessage(MessageKind kind, std::string_view deviceName,
                                           std::string_view text) {
    if (!prePass_) corvane::ReportNetlistMessage(*this, kind, deviceName, text);
}

ComPtr<IHostComponent> TQuellinBackEnd::FindNetlistObject(std::string_view deviceName) const {
    return corvane::FindNetlistObject(*this, deviceName);
}

} // namespace corvane
