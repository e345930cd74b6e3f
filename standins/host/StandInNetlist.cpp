#include "standins/host/StandInNetlist.h"

#include "host/Messages.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <charconv>

namespace corvane::standin {
namespace {

// Converts the UTF-8 text into out and reports success whatever the text holds.
HResult Answer(WideString& out, std::string_view text) {
    out = Utf8ToWide(text);
    return kOk;
}

// The size is narrowed to 32 bits because the host interface counts in std::int32_t.
template <typename Item> HResult Count(const std::vector<Item>& items, std::int32_t& count) {
    count = static_cast<std::int32_t>(items.size());
    return kOk;
}

} // namespace

HResult TImplementationParameter::GetName(WideString& name) {
    return Answer(name, Name);
}
HResult TImplementationParameter::GetValue(WideString& value) {
    return Answer(value, Value);
}

HResult TModelImplementation::GetModelType(WideString& modelType) {
    return Answer(modelType, ModelType);
}
HResult TModelImplementation::GetIsCurrent(bool& current) {
    current = Current;
    return kOk;
}
HResult TModelImplementation::GetParameterCount(std::int32_t& count) {
    return Count(Parameters, count);
}
HResult TModelImplementation::GetParameter(std::int32_t index, IImplementationParameter** parameter) {
    return GiveItem(Parameters, index, parameter);
}
// Returns the implementation itself, so several parameters can be added in one chain of calls.
TModelImplementation& TModelImplementation::AddParameter(std::string name, std::string value) {
    Parameters.push_back(Make<TImplementationParameter>(std::move(name), std::move(value)));
    return *this;
}

HResult TComponent::GetDesignator(WideString& designator) {
    ++DesignatorReads;
    return Answer(designator, Designator);
}
HResult TComponent::GetImplementationCount(std::int32_t& count) {
    return Count(Implementations, count);
}
HResult TComponent::GetImplementation(std::int32_t index, IModelImplementation** implementation) {
    return GiveItem(Implementations, index, implementation);
}
HResult TComponent::GetObjectKind(WideString& kind) {
    return Answer(kind, ObjectKind);
}
HResult TComponent::GetPrimaryId(WideString& id) {
    return Answer(id, PrimaryId);
}
HResult TComponent::GetSecondaryId(WideString& id) {
    return Answer(id, SecondaryId);
}
HResult TComponent::GetTargetFileName(WideString& fileName) {
    return Answer(fileName, TargetFileName);
}
HResult TComponent::GetFullDocumentPath(WideString& path) {
    return Answer(path, FullDocumentPath);
}

// The implementation is appended after any earlier ones and also handed back, so the caller can
// add its parameters to the one the component holds.
ComPtr<TModelImplementation> TComponent::AddImplementation(std::string modelType, bool current) {
    auto implementation = Make<TModelImplementation>(std::move(modelType), current);
    Implementations.push_back(implementation);
    return implementation;
}

void TComponent::SetSpicePrefix(std::string prefix) {
    // Each call appends another "SIM" implementation, so a second call adds a second prefix and
    // does not replace the first.
    AddImplementation("SIM", true)->AddParameter("Spice Prefix", std::move(prefix));
}

HResult TComponentEntry::GetComponentCount(std::int32_t& count) {
    return Count(Components, count);
}
HResult TComponentEntry::GetComponent(std::int32_t index, IHostComponent** component) {
    return GiveItem(Components, index, component);
}

// Names lie end to end in names_, and each entry keeps only where its name ends. A name starts
// where the previous one ended, or at 0 for the first. For example, "R1" then "C12" give names_
// "R1C12" with ends 2 and 5, so index 1 is substr(2, 3), which is "C12". at() throws
// std::out_of_range when index is not below Size(), and the returned Name views names_.
TDeckCards::TCard TDeckCards::operator[](std::size_t index) const {
    const TEntry& card = cards_.at(index);
    const std::size_t start = index == 0 ? 0 : cards_[index - 1].NameEnd;
    return {std::string_view(names_).substr(start, card.NameEnd - start), card.Line, card.IsCard};
}

// Only the end offset is stored, because the start is always the previous entry's end.
void TDeckCards::Add(std::string_view name, int line, bool isCard) {
    names_ += name;
    cards_.push_back({names_.size(), line, isCard});
}

namespace {

// The name of a dot card's component: its keyword and, for a model or subcircuit, its name.
std::string CardComponentName(TSpiceCard& card, std::string_view line) {
    // The card's tokens are parsed into the caller's reusable storage, and the first two are
    // passed to CardMessageName.
    card.ParseLine(line);
    return CardMessageName(card.GetToken(0), card.GetToken(1));
}

// The first token of a card, before a ";" comment and without the line's CR.
std::string_view CardName(std::string_view card) {
    // The token is cut at a ';'. A trailing CR is dropped only when the token ends the line or
    // runs into a comment, so "R1\r" and "R1;x" both give "R1".
    std::string_view name = PeekToken(card);
    const std::size_t comment = name.find(';');
    const bool endsLine = comment != std::string_view::npos || name.end() == card.end();
    name = name.substr(0, comment);
    if (endsLine && name.ends_with('\r')) name.remove_suffix(1);
    return name;
}

} // namespace

TDeckCards::TDeckCards(std::string_view deck, bool withCards) {
    // Room for a card per line, made at once: a table grown step by step would touch twice its memory.
    cards_.reserve(static_cast<std::size_t>(std::count(deck.begin(), deck.end(), '\n')) + 1);
    TSpiceCard card; // its token storage serves every dot card
    // depth counts the .SUBCKT definitions that are open, so a nested .ENDS closes only the inner
    // one.
    int depth = 0;
    for (int lineNumber = 1; !deck.empty(); ++lineNumber) {
        const std::size_t end = deck.find('\n');
        const std::string_view line = deck.substr(0, end);
        // A last line with no '\n' takes the rest of the deck. A deck that ends in '\n' stops
        // without producing an empty extra line.
        deck.remove_prefix(end == std::string_view::npos ? deck.size() : end + 1);
        // Inside a definition only its .SUBCKT and .ENDS cards count: a line that starts with a character of
        // another card (no separator, no ".") is passed without reading its name, as most lines of a deck
        // are.
        if (depth > 0 && !line.starts_with('.') && !PeekToken(line.substr(0, 1)).empty()) continue;
        const std::string_view name = CardName(line);
        const bool topLevel = depth == 0; // a definition's own .SUBCKT card stands at the level around it
        if (StartsWithText(name, ".SUBCKT")) ++depth;
        // The depth > 0 guard keeps a stray top-level .ENDS from driving depth below zero.
        if (StartsWithText(name, ".ENDS") && depth > 0) --depth;
        // Comments, '+' continuation lines and blank lines are skipped only after depth is
        // updated, although none of them can change it.
        if (name.empty() || name.front() == '*' || name.front() == '+') continue;
        if (name.front() != '.' && depth == 0) Add(name, lineNumber, false);
        // topLevel was taken before this line changed depth. So a definition's .SUBCKT card at
        // depth 0 is listed, but the .ENDS that brings depth from 1 back to 0 is not.
        if (name.front() == '.' && withCards && topLevel)
            Add(CardComponentName(card, line), lineNumber, true);
    }
}

std::size_t TComponentContainer::EntryCount() const {
    return (DeckCards ? DeckCards->Size() : 0) + Entries.size();
}

ComPtr<TComponentEntry> TComponentContainer::EntryAt(std::size_t index) const {
    const std::size_t deckCards = DeckCards ? DeckCards->Size() : 0;
    // With 3 deck cards and 2 added entries, index 4 gives Entries[1] and index 5 gives nullptr.
    if (index >= deckCards) return index - deckCards < Entries.size() ? Entries[index - deckCards] : nullptr;
    const TDeckCards::TCard card = (*DeckCards)[index];
    // Each call builds a fresh component and entry, so two calls for one index give distinct
    // objects, and changes made to one are not seen by the next call.
    auto component = Make<TComponent>(std::string(card.Name));
    // Ids follow the position, so index 0 becomes "ID1" with secondary id "ID1.1".
    component->PrimaryId = "ID" + std::to_string(index + 1);
    component->SecondaryId = component->PrimaryId + ".1";
    component->TargetFileName = document_;
    component->FullDocumentPath = document_;
    // Device cards keep the default kind "Part".
    if (card.IsCard) component->ObjectKind = kCardObjectKind;
    auto entry = Make<TComponentEntry>();
    entry->Components.push_back(component);
    return entry;
}

HResult TComponentContainer::GetEntryCount(std::int32_t& count) {
    count = static_cast<std::int32_t>(EntryCount());
    return kOk;
}
HResult TComponentContainer::GetEntry(std::int32_t index, IComponentEntry** entry) {
    // Negative indexes are rejected before the cast, which would otherwise turn them into huge
    // sizes.
    if (index < 0 || static_cast<std::size_t>(index) >= EntryCount()) return kUnexpected;
    return Give(EntryAt(static_cast<std::size_t>(index)), entry);
}

HResult TNetlist::GetComponentContainer(IComponentContainer** container) {
    return Give(Container, container);
}

ComPtr<TComponent> TNetlist::AddComponent(std::string designator, std::string_view document) {
    auto component = Make<TComponent>(std::move(designator));
    // The number is the entry's position, 1-based. With 3 deck cards and no added entries, the new
    // component gets "ID4".
    const std::size_t number = Container->EntryCount() + 1;
    component->PrimaryId = "ID" + std::to_string(number);
    component->SecondaryId = "ID" + std::to_string(number) + ".1";
    component->TargetFileName = std::string(document);
    component->FullDocumentPath = std::string(document);
    auto entry = Make<TComponentEntry>();
    entry->Components.push_back(component);
    Container->Entries.push_back(entry);
    return component;
}

ComPtr<TNetlist> BuildNetlistFromDeck(std::string_view deck, std::string_view document, bool withCards) {
    auto netlist = Make<TNetlist>();
    // The card table is read here once and shared read-only with the container.
    netlist->Container =
        Make<TComponentContainer>(std::make_shared<const TDeckCards>(deck, withCards), std::string(document));
    return netlist;
}

std::optional<TDeckCards::TCard> DeckCardOf(const TNetlist& netlist, std::string_view primaryId) {
    if (!netlist.Container || !netlist.Container->DeckCards || !primaryId.starts_with("ID")) return {};
    std::size_t number = 0;
    const char* digits = primaryId.data() + 2;
    const char* end = primaryId.data() + primaryId.size();
    const auto [last, error] = std::from_chars(digits, end, number);
    // Rejects "ID", a leading zero ("ID0", "ID01"), trailing characters ("ID2x"), overflow, and
    // numbers past the deck's cards. So an added entry's id such as "ID6" after 5 cards gives
    // none, and "ID3" gives card index 2.
    if (error != std::errc() || last != end || digits == end || *digits == '0' ||
        number > netlist.Container->DeckCards->Size())
        return {};
    return (*netlist.Container->DeckCards)[number - 1];
}

} // namespace corvane::standin
