#include "netlist/DeckIndex.h"

#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "platform/Memory.h"
#include "support/ListError.h"
#include "support/Text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane {
namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The line's first character above a blank, which tells continuation lines ("+"), comments ("*", ";") and
// blank lines (none: '\0') from cards.
char FirstVisible(std::string_view line) {
    const auto first = std::find_if_not(line.begin(), line.end(), IsBlank);
    return first == line.end() ? '\0' : *first;
}

// The text a "+" line adds to its predecessor: its comment cut, blanks trimmed.
std::string_view ContinuationText(std::string_view line) {
    const std::string_view rest = line.substr(line.find('+') + 1);
    return TrimControls(rest.substr(0, rest.find(';')));
}

constexpr std::string_view kModel = ".MODEL";
// The model line of M also answers for the names CORVANE_M and QUELLIN_M.
constexpr std::array<std::string_view, 2> kModelNamePrefixes = {"CORVANE_", "QUELLIN_"};

// A line's kind is its prefix, letter case ignored and leading blanks not skipped, as the host writes its
// decks.
bool IsSubcktLine(std::string_view line) {
    return StartsWithText(line, ".SUBCKT");
}
bool IsEndsLine(std::string_view line) {
    return StartsWithText(line, ".ENDS");
}
bool IsModelLine(std::string_view line) {
    return StartsWithText(line, kModel);
}

// A line whose first token begins with ".": the dot commands that passes over a deck look for.
bool IsDotLine(std::string_view line) {
    return FromFirstToken(line).starts_with('.');
}

std::size_t Place(int index) {
    return static_cast<std::size_t>(index);
}

} // namespace

int ControlBlockEnd(const TDeckLines& deck, int line) {
    while (line + 1 < deck.Count() && !SameText(PeekToken(deck[line]), ".ENDC")) ++line;
    return line;
}

// The folded lines are written over the text they come from: a line never grows by more than the line break
// it loses, so writing never overtakes reading. Comment and blank lines after a card are held aside until the
// card is complete, since a "+" line after them still continues the card.
TDeckLines::TDeckLines(std::string text, TSubcards subcards) : text_(std::move(text)) {
    char* const buffer = text_.data();
    const std::size_t size = text_.size();
    // Room for lines of eight bytes on average, which real decks exceed: pages of it never written take no
    // memory, and a deck of shorter lines only makes the table grow.
    starts_.reserve(size / 8 + 1);
    platform::AdviseLargePages(starts_.data(), starts_.capacity() * sizeof(std::uint32_t));
    std::size_t write = 0;
    std::size_t read = 0;
    bool cardSeen = false;
    bool subcardsKept = false; // the card is a numerical model whose "+" lines stay apart
    std::string held;          // the held lines, each followed by a line feed
    const auto writeLine = [&](std::string_view line) {
        if (!starts_.empty()) buffer[write++] = '\n';
        while (static_cast<std::uint64_t>(write) >> 32 > wraps_.size()) wraps_.push_back(Count());
        if (IsDotLine(line)) dotLines_.push_back(Count());
        starts_.push_back(static_cast<std::uint32_t>(write));
        // Until the first continuation line, every line already stands where it belongs.
        if (buffer + write != line.data()) std::memmove(buffer + write, line.data(), line.size());
        write += line.size();
    };
    const auto writeHeld = [&] {
        for (std::size_t start = 0; start < held.size();) {
            const std::size_t end = held.find('\n', start);
            writeLine(std::string_view(held).substr(start, end - start));
            start = end + 1;
        }
        held.clear();
    };
    // A carriage return ends a line too, alone or before the line feed; most decks have none, and then the
    // lines need no search for one.
    const bool carriageReturns = std::memchr(buffer, '\r', size) != nullptr;
    while (read < size) {
        const void* lineFeed = std::memchr(buffer + read, '\n', size - read);
        std::size_t end =
            lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - buffer) : size;
        if (const void* carriageReturn =
                carriageReturns ? std::memchr(buffer + read, '\r', end - read) : nullptr)
            end = static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - buffer);
        const std::string_view line(buffer + read, end - read);
        const char first = FirstVisible(line);
        const bool continues = first == '+' && !starts_.empty();
        if (continues && !subcardsKept) {
            const std::string_view added = ContinuationText(line);
            // A card of blanks and list characters takes its first token from the line that continues it.
            const std::size_t cardStart = Start(starts_.size() - 1);
            if (FromFirstToken(std::string_view(buffer + cardStart, write - cardStart)).empty() &&
                IsDotLine(added) && (dotLines_.empty() || dotLines_.back() != Count() - 1))
                dotLines_.push_back(Count() - 1);
            buffer[write++] = ' ';
            std::memmove(buffer + write, added.data(), added.size());
            write += added.size();
        } else if (const bool noCard = first == '\0' || first == '*' || first == ';'; cardSeen && noCard) {
            held.append(line);
            held += '\n';
        } else {
            // Read before the line moves: writing it may overwrite where it stands now.
            if (!continues && !noCard) {
                cardSeen = true;
                subcardsKept = subcards == TSubcards::Kept && IsNumericalModelLine(line);
            }
            writeHeld();
            writeLine(line);
        }
        const bool crLf = end + 1 < size && buffer[end] == '\r' && buffer[end + 1] == '\n';
        read = end + (crLf ? 2 : 1);
    }
    writeHeld();
    text_.resize(write);
}

// ---- deck index

TDeckIndex::TDeckIndex(const TDeckLines& deck) : deck_(&deck) {
    IndexSubckts();
}

TDeckIndex::TDeckIndex(const TLineList& lines) : lines_(&lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (IsDotLine(lines[i])) dotLines_.push_back(static_cast<int>(i));
    IndexSubckts();
}

std::string_view TDeckIndex::Line(int index) const {
    return deck_ ? (*deck_)[index] : std::string_view((*lines_)[Place(index)]);
}

std::string_view TDeckIndex::ModelName(int line) const {
    return PeekToken(Line(line).substr(kModel.size()));
}

std::string_view TDeckIndex::TopLevelModelName(int number) const {
    return ModelName(topLevelModels_.FirstLines[Place(number)]);
}

std::string_view TDeckIndex::DeviceName(int line) const {
    return PeekToken(Line(line));
}

// A .SUBCKT is closed by the first .ENDS at which every definition opened after it is closed; an .ENDS
// with nothing open closes nothing.
void TDeckIndex::IndexSubckts() {
    count_ = deck_ ? deck_->Count() : static_cast<int>(lines_->size());
    // Only dot lines open or close a subcircuit: room for all of them at once spares copying the lists as
    // they grow.
    subckts_.reserve(DotLines().size());
    scopeStarts_.reserve(DotLines().size());
    std::vector<int> open;
    int awaitingBlock = -1;
    for (const int i : DotLines()) {
        const std::string_view line = Line(i);
        if (!line.starts_with('.')) continue; // "." after blanks: no block line
        const bool isSubckt = IsSubcktLine(line);
        const bool isEnds = IsEndsLine(line);
        if ((isSubckt || isEnds) && awaitingBlock >= 0) {
            subckts_[Place(awaitingBlock)].FirstBlockLine = i;
            awaitingBlock = -1;
        }
        if (isSubckt) {
            awaitingBlock = static_cast<int>(subckts_.size());
            open.push_back(awaitingBlock);
            subckts_.push_back({i});
            scopeStarts_.push_back({i, awaitingBlock});
        } else if (isEnds) {
            if (open.empty()) continue;
            subckts_[Place(open.back())].End = i;
            open.pop_back();
            scopeStarts_.push_back({i, open.empty() ? -1 : open.back()});
        } else if (IsModelLine(line)) {
            ++(awaitingBlock >= 0 ? headModelLines_ : topLevelModelLines_); // the sizes of the model index
        }
    }
}

int TDeckIndex::ScopeOf(int index) const {
    if (index < 0) return -1;
    if (index >= Count()) throw EListError(index);
    const auto after = std::upper_bound(scopeStarts_.begin(), scopeStarts_.end(), index,
                                        [](int line, const TScopeStart& start) { return line < start.Line; });
    return after == scopeStarts_.begin() ? -1 : std::prev(after)->Scope;
}

int TDeckIndex::EnclosingSubckt(int index) const {
    const int scope = ScopeOf(index);
    return scope < 0 ? -1 : subckts_[Place(scope)].Header;
}

int TDeckIndex::SubcktEnd(int header) const {
    if (header < 0) throw EListError(header);
    const int scope = ScopeOf(header);
    return scope >= 0 && subckts_[Place(scope)].Header == header ? subckts_[Place(scope)].End : -1;
}

// FindModelLine scans with a depth that only toggles: a .SUBCKT at depth 0 sets it to 1 and any .ENDS at
// depth 1 brings it back to 0, so after a block line the depth is 1 exactly when that line is a .SUBCKT.
// A model line after a .SUBCKT with no block line between is in the head of that subcircuit's body and
// seen from there only; every other model line is the top-level scan's. A scan of a body sees its head,
// and from its first block line on exactly the model lines the top-level scan sees.
void TDeckIndex::IndexModels() {
    modelsIndexed_ = true;
    // Each table made once at the size it needs, instead of growing through ever larger ones.
    headModels_.Reserve(headModelLines_);
    topLevelModels_.Names.Reserve(topLevelModelLines_);
    TTopLevelModels& top = topLevelModels_;
    std::vector<int> numbers; // of the top-level model lines, in deck order
    std::vector<int> numberLines;
    int head = -1; // the subcircuit whose head the scan is in
    int nextSubckt = 0;
    for (const int i : DotLines()) {
        const std::string_view line = Line(i);
        if (!line.starts_with('.')) continue; // "." after blanks: no block or model line
        if (IsSubcktLine(line)) {
            head = nextSubckt++;
        } else if (IsEndsLine(line)) {
            head = -1;
        } else if (IsModelLine(line)) {
            const std::string_view name = ModelName(i);
            if (head >= 0) {
                headModels_.Add(TNameIndex::Hash(name, static_cast<std::uint32_t>(head)), i, [&](int known) {
                    return InHead(known, head) && SameText(ModelName(known), name);
                });
                continue;
            }
            const int next = static_cast<int>(top.FirstLines.size());
            const int number =
                top.Names.Add(name, next, [this](int known) { return TopLevelModelName(known); });
            if (number == next) top.FirstLines.push_back(i);
            numbers.push_back(number);
            numberLines.push_back(i);
        }
    }
    // Grouped by number with a counting sort, which keeps each group in deck order.
    top.GroupStarts.assign(top.FirstLines.size() + 1, 0);
    for (const int number : numbers) ++top.GroupStarts[Place(number) + 1];
    for (std::size_t k = 1; k < top.GroupStarts.size(); ++k) top.GroupStarts[k] += top.GroupStarts[k - 1];
    top.Lines.resize(numbers.size());
    std::vector<int> filled(top.GroupStarts.begin(), top.GroupStarts.end() - 1);
    for (std::size_t k = 0; k < numbers.size(); ++k)
        top.Lines[Place(filled[Place(numbers[k])]++)] = numberLines[k];
}

// First top-level model line called name strictly between after and before; -1 if none.
int TDeckIndex::FirstTopLevelModel(std::string_view name, int after, int before) const {
    const TTopLevelModels& top = topLevelModels_;
    const int number = top.Names.Find(name, [this](int known) { return TopLevelModelName(known); });
    if (number < 0) return -1;
    const auto begin = top.Lines.begin() + top.GroupStarts[Place(number)];
    const auto end = top.Lines.begin() + top.GroupStarts[Place(number) + 1];
    const auto next = std::upper_bound(begin, end, after);
    return next != end && *next < before ? *next : -1;
}

bool TDeckIndex::InHead(int line, int scope) const {
    const TSubckt& subckt = subckts_[Place(scope)];
    return line > subckt.Header && (subckt.FirstBlockLine < 0 || line < subckt.FirstBlockLine);
}

int TDeckIndex::FindModelNamed(std::string_view name, int scope) const {
    if (scope < 0) return FirstTopLevelModel(name, -1, Count());
    const TSubckt& subckt = subckts_[Place(scope)];
    if (subckt.End < 0) return -1; // an unterminated subcircuit has an empty body
    const int head =
        headModels_.Find(TNameIndex::Hash(name, static_cast<std::uint32_t>(scope)),
                         [&](int known) { return InHead(known, scope) && SameText(ModelName(known), name); });
    return head >= 0 ? head : FirstTopLevelModel(name, subckt.FirstBlockLine, subckt.End);
}

int TDeckIndex::FindModel(std::string_view name, int index) {
    if (name.empty()) return -1;
    const int scope = ScopeOf(index);
    if (!modelsIndexed_) IndexModels();
    int found = FindModelNamed(name, scope);
    for (const std::string_view prefix : kModelNamePrefixes) {
        if (!StartsWithText(name, prefix)) continue;
        const int prefixed = FindModelNamed(name.substr(prefix.size()), scope);
        if (prefixed >= 0 && (found < 0 || prefixed < found)) found = prefixed;
    }
    return found;
}

// A line belongs to the scope it stands in at depth 0: a body, or the whole deck. That is the subcircuit
// open before the line, so a header belongs to the scope around it; the .ENDS that closes a subcircuit
// belongs to none.
void TDeckIndex::IndexDevices() {
    devicesIndexed_ = true;
    devices_.resize(subckts_.size() + 1);
    const auto keyOf = [this](int line) { return DeviceName(line); };
    int before = -1; // the scope of the line above
    auto nextStart = scopeStarts_.begin();
    for (int i = 0; i < Count(); ++i) {
        if (before < 0 || subckts_[Place(before)].End != i) {
            const std::string_view name = DeviceName(i);
            if (!name.empty()) devices_[Place(before + 1)].Add(name, i, keyOf);
        }
        if (nextStart != scopeStarts_.end() && nextStart->Line == i) before = (nextStart++)->Scope;
    }
}

int TDeckIndex::FindDevice(std::string_view name, int index) {
    if (name.empty()) return -1; // a blank line has an empty first token, but names no device
    const int scope = ScopeOf(index);
    if (scope >= 0 && subckts_[Place(scope)].End < 0) return -1;
    if (!devicesIndexed_) IndexDevices();
    return devices_[Place(scope + 1)].Find(name, [this](int line) { return DeviceName(line); });
}

} // namespace corvane
