#include "standins/host/StandInNetlist.h"

#include "host/Messages.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "support/Text.h"
#include "support/Utf16.h"

namespace corvane::standin {
namespace {

HResult Answer(WideString& out, std::string_view text) {
    out = Utf8ToWide(text);
    return kOk;
}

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

ComPtr<TModelImplementation> TComponent::AddImplementation(std::string modelType, bool current) {
    auto implementation = Make<TModelImplementation>(std::move(modelType), current);
    Implementations.push_back(implementation);
    return implementation;
}

void TComponent::SetSpicePrefix(std::string prefix) {
    AddImplementation("SIM", true)->AddParameter("Spice Prefix", std::move(prefix));
}

HResult TComponentEntry::GetComponentCount(std::int32_t& count) {
    return Count(Components, count);
}
HResult TComponentEntry::GetComponent(std::int32_t index, IHostComponent** component) {
    return GiveItem(Components, index, component);
}

HResult TComponentContainer::GetEntryCount(std::int32_t& count) {
    return Count(Entries, count);
}
HResult TComponentContainer::GetEntry(std::int32_t index, IComponentEntry** entry) {
    return GiveItem(Entries, index, entry);
}

HResult TNetlist::GetComponentContainer(IComponentContainer** container) {
    return Give(Container, container);
}

ComPtr<TComponent> TNetlist::AddComponent(std::string designator, std::string_view document) {
    auto component = Make<TComponent>(std::move(designator));
    const std::size_t number = Container->Entries.size() + 1;
    component->PrimaryId = "ID" + std::to_string(number);
    component->SecondaryId = "ID" + std::to_string(number) + ".1";
    component->TargetFileName = std::string(document);
    component->FullDocumentPath = std::string(document);
    auto entry = Make<TComponentEntry>();
    entry->Components.push_back(component);
    Container->Entries.push_back(entry);
    return component;
}

namespace {

// The component of a dot card: named by its keyword and, for a model or subcircuit, its name.
ComPtr<TComponent> AddCardComponent(TNetlist& netlist, std::string_view line, std::string_view document) {
    TSpiceCard card;
    card.ParseLine(line);
    auto component = netlist.AddComponent(CardMessageName(card.GetToken(0), card.GetToken(1)), document);
    component->ObjectKind = kCardObjectKind;
    return component;
}

} // namespace

ComPtr<TNetlist> BuildNetlistFromDeck(std::string_view deck, std::string_view document, bool withCards) {
    auto netlist = Make<TNetlist>();
    int depth = 0;
    for (int lineNumber = 1; !deck.empty(); ++lineNumber) {
        const auto end = deck.find('\n');
        const std::string_view card = deck.substr(0, end);
        std::string line(card);
        StripComment(line);
        if (line.ends_with('\r')) line.pop_back();
        const bool topLevel = depth == 0; // a definition's own .SUBCKT card stands at the level around it
        const std::string name = ExtractToken(line, true);
        if (StartsWithText(name, ".SUBCKT")) ++depth;
        if (StartsWithText(name, ".ENDS") && depth > 0) --depth;
        deck.remove_prefix(end == std::string_view::npos ? deck.size() : end + 1);
        ComPtr<TComponent> component;
        if (name.empty() || name.front() == '*' || name.front() == '+') continue;
        if (name.front() != '.' && depth == 0) component = netlist->AddComponent(name, document);
        if (name.front() == '.' && withCards && topLevel)
            component = AddCardComponent(*netlist.Get(), card, document);
        if (component) component->DeckLine = lineNumber;
    }
    return netlist;
}

} // namespace corvane::standin
