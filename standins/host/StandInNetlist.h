// A stand-in host netlist: components with their model implementations and parameters, for cross-probes.
#pragma once

#include "host/api/HostInterfaces.h"
#include "standins/host/StandInHost.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

class TImplementationParameter : public TComObject<IImplementationParameter> {
public:
    TImplementationParameter(std::string name, std::string value)
        : Name(std::move(name)), Value(std::move(value)) {}
    HResult GetName(WideString& name) override;
    HResult GetValue(WideString& value) override;

    std::string Name;
    std::string Value;
};

class TModelImplementation : public TComObject<IModelImplementation> {
public:
    TModelImplementation(std::string modelType, bool current)
        : ModelType(std::move(modelType)), Current(current) {}
    HResult GetModelType(WideString& modelType) override;
    HResult GetIsCurrent(bool& current) override;
    HResult GetParameterCount(std::int32_t& count) override;
    HResult GetParameter(std::int32_t index, IImplementationParameter** parameter) override;

    TModelImplementation& AddParameter(std::string name, std::string value);

    std::string ModelType;
    bool Current;
    std::vector<ComPtr<TImplementationParameter>> Parameters;
};

class TComponent : public TComObject<IHostComponent> {
public:
    explicit TComponent(std::string designator) : Designator(std::move(designator)) {}
    HResult GetDesignator(WideString& designator) override;
    HResult GetImplementationCount(std::int32_t& count) override;
    HResult GetImplementation(std::int32_t index, IModelImplementation** implementation) override;
    HResult GetObjectKind(WideString& kind) override;
    HResult GetPrimaryId(WideString& id) override;
    HResult GetSecondaryId(WideString& id) override;
    HResult GetTargetFileName(WideString& fileName) override;
    HResult GetFullDocumentPath(WideString& path) override;

    ComPtr<TModelImplementation> AddImplementation(std::string modelType, bool current);
    // A current "SIM" implementation whose "Spice Prefix" is prefix.
    void SetSpicePrefix(std::string prefix);

    std::string Designator;
    std::vector<ComPtr<TModelImplementation>> Implementations;
    std::string ObjectKind = "Part";
    std::string PrimaryId;
    std::string SecondaryId;
    std::string TargetFileName;
    std::string FullDocumentPath;
    int DesignatorReads = 0; // how often the designator was asked for
    int DeckLine = 0;        // 1-based line of its card when it was read from a deck, else 0
};

class TComponentEntry : public TComObject<IComponentEntry> {
public:
    HResult GetComponentCount(std::int32_t& count) override;
    HResult GetComponent(std::int32_t index, IHostComponent** component) override;

    std::vector<ComPtr<TComponent>> Components;
};

class TComponentContainer : public TComObject<IComponentContainer> {
public:
    HResult GetEntryCount(std::int32_t& count) override;
    HResult GetEntry(std::int32_t index, IComponentEntry** entry) override;

    std::vector<ComPtr<TComponentEntry>> Entries;
};

// Container may be none.
class TNetlist : public TComObject<IHostNetlist> {
public:
    HResult GetComponentContainer(IComponentContainer** container) override;

    // Adds a component in an entry of its own, on schematic sheet document; ids are numbered.
    ComPtr<TComponent> AddComponent(std::string designator, std::string_view document = "Sheet1.SchDoc");

    ComPtr<TComponentContainer> Container = Make<TComponentContainer>();
};

// The object kind of a component that stands for a card of the deck that is no device.
inline constexpr char kCardObjectKind[] = "Card";

// One component per top-level device card of deck (designator = the card's name, no "Spice Prefix"), on the
// schematic document named document, with the line of its card. Cards inside subcircuit definitions, dot
// cards and comments are not components. withCards: every top-level dot card is one too, of kind
// kCardObjectKind, called as the plug-in names the messages about it (CardMessageName), as a host that
// lists the cards of its netlist would have them.
ComPtr<TNetlist> BuildNetlistFromDeck(std::string_view deck, std::string_view document,
                                      bool withCards = false);

} // namespace corvane::standin
