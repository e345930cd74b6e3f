// A stand-in host netlist: components with their model implementations and parameters, for cross-probes.
#pragma once

#include "host/api/HostInterfaces.h"
#include "standins/host/StandInHost.h"

#include <memory>
#include <optional>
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
};

class TComponentEntry : public TComObject<IComponentEntry> {
public:
    HResult GetComponentCount(std::int32_t& count) override;
    HResult GetComponent(std::int32_t index, IHostComponent** component) override;

    std::vector<ComPtr<TComponent>> Components;
};

// The top-level cards of a deck that a host lists as components: each card's name and line, read in one pass
// and kept compact, so that a large deck costs a small table until its components are asked for.
class TDeckCards {
public:
    struct TCard {
        std::string_view Name;
        int Line = 0;        // 1-based
        bool IsCard = false; // a dot card, no device
    };
    // withCards: the top-level dot cards too (see BuildNetlistFromDeck).
    TDeckCards(std::string_view deck, bool withCards);
    std::size_t Size() const { return cards_.size(); }
    TCard operator[](std::size_t index) const;

private:
    struct TEntry {
        std::size_t NameEnd; // in names_, where the next name starts
        int Line;
        bool IsCard;
    };
    void Add(std::string_view name, int line, bool isCard);

    std::string names_; // every name, one after the other
    std::vector<TEntry> cards_;
};

// The entries of the deck's cards come first, in the deck's order, each made when asked for (and not kept:
// a host of a large design hands out its objects on demand); then those added to Entries.
class TComponentContainer : public TComObject<IComponentContainer> {
public:
    TComponentContainer() = default;
    TComponentContainer(std::shared_ptr<const TDeckCards> deckCards, std::string document)
        : DeckCards(std::move(deckCards)), document_(std::move(document)) {}
    HResult GetEntryCount(std::int32_t& count) override;
    HResult GetEntry(std::int32_t index, IComponentEntry** entry) override;

    std::size_t EntryCount() const;
    // None outside the container.
    ComPtr<TComponentEntry> EntryAt(std::size_t index) const;

    std::shared_ptr<const TDeckCards> DeckCards; // none for a netlist built component by component
    std::vector<ComPtr<TComponentEntry>> Entries;

private:
    std::string document_; // of the deck's components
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
// lists the cards of its netlist would have them. The components are made when asked for; primary ids
// number the entries ("ID1" for the first).
ComPtr<TNetlist> BuildNetlistFromDeck(std::string_view deck, std::string_view document,
                                      bool withCards = false);

// The deck card of the component with primary id primaryId in a netlist BuildNetlistFromDeck built, or none.
std::optional<TDeckCards::TCard> DeckCardOf(const TNetlist& netlist, std::string_view primaryId);

} // namespace corvane::standin
