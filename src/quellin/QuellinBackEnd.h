// The Quellin deck converter: numbers nodes and rewrites every card into the piecewise-linear dialect.
#pragma once

#include "host/Messages.h"
#include "host/api/HostInterfaces.h"
#include "host/api/SimConverters.h"
#include "netlist/DeckIndex.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "simulator/ExtractionScripts.h"
#include "support/NameIndex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// Deck values are read like ParseSpiceNumber, except that a comma ends the number instead of being a decimal
// point.
long double ParseQuellinNumber(std::string_view text);

// Node names by number, with a case-insensitive index so that numbering a node costs O(1).
class TNodeTable {
public:
    TNodeTable();
    // Number of name (letter case ignored); appended when new.
    int Number(std::string_view name);
    // Number of name (letter case ignored), or -1 when it has not been numbered.
    int Find(std::string_view name) const;
    // Reserves a number no name will ever receive.
    int AddInternal();
    int Count() const { return static_cast<int>(names_.size()); }
    const std::string& Name(int number) const { return names_.at(static_cast<std::size_t>(number)); }

private:
    std::vector<std::string> names_;
    TNameIndex numbers_;
};

// The trigger of a POP analysis found in the deck lines.
struct TPopTrigger {
    std::string Device;    // token 0 of the first QUELLIN_PERIODIC_OP instance; empty if none
    std::string Parameter; // TRIG_GATE value of the last .PARAM line naming it; empty if none
};

// Searches over the deck lines, each built once per conversion on first use, so no card scans the deck.
class TDeckLookups {
public:
    explicit TDeckLookups(const TDeckLines& deck) : deck_(deck) {}
    // The answer of FindDeviceInScope(deck, name, index): the device line called name in the scope of line
    // index.
    int FindDeviceInScope(std::string_view name, int index) { return Index().FindDevice(name, index); }
    const TPopTrigger& PopTrigger();

    // The .ENDS that closes the .SUBCKT line line; -1 when none does or line is no .SUBCKT line.
    int SubcktEnd(int line) { return Index().SubcktEnd(line); }
    // Lines strictly between after and before whose first character is 'D' (diodes) or 'M' (MOSFETs); after
    // and before are .SUBCKT or .ENDS lines.
    int CountDiodeLines(int after, int before);
    int CountMosfetLines(int after, int before);
    // The first .MODEL line strictly between after and before whose type is NMOS or PMOS; -1 if none.
    int FindMosModelLine(int after, int before);

private:
    // What the deck holds up to a .SUBCKT or .ENDS line.
    struct TBlockLine {
        int Line;
        int DiodesBefore;  // 'D' lines before it
        int MosfetsBefore; // 'M' lines before it
        int NextMosModel;  // the first NMOS or PMOS model line after it, or -1
    };
    TDeckIndex& Index();
    // Built on first use, for the block lines only: a deck of a million cards costs no table per line.
    const TBlockLine& BlockLine(int line);
    const TDeckLines& deck_;
    std::optional<TDeckIndex> index_;
    std::optional<TPopTrigger> popTrigger_;
    std::optional<std::vector<TBlockLine>> blockLines_; // by line
};

class TQuellinBackEnd;

// What a card handler works on; Deck and LineIndex serve the handlers that look around the current card.
struct TCardContext {
    TQuellinBackEnd& BackEnd;
    TSpiceCard& Card;
    TLineList& Extra; // lines written right after the card, in order
    const TDeckLines& Deck;
    int& LineIndex; // the card loop goes on after this line
    TDeckLookups& Lookups;
};

using TCardHandler = void (*)(TCardContext&);

inline constexpr MessageKind kMessageError = MessageKind::Error;
inline constexpr MessageKind kMessageWarning = MessageKind::Warning;
inline constexpr MessageKind kMessageHint = MessageKind::Hint;

class TQuellinBackEnd : public TComObject<ISimBackEnd>, public INetlistMessageSource {
public:
    static ComPtr<TQuellinBackEnd> Create();

    HResult ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) override;
    // The 8-bit conversion behind ConvertDeck. Raises on an internal fault.
    std::string Convert(std::string deck, IHostNetlist* netlist);
    // The same, with the converted text handed to sink a piece at a time, lines ended by lineBreak; on an
    // internal fault the pieces end early and it raises.
    void Convert(std::string deck, IHostNetlist* netlist, const TTextSink& sink,
                 std::string_view lineBreak = kCrLf);

    // ---- services for the card handlers
    static std::string CardName(const TSpiceCard& card);
    // Numbers the node tokens first..last; a missing node is reported once per card and left unnumbered.
    void MapNodes(TSpiceCard& card, int first, int last);
    std::string NewInternalNode();
    // Turns "-", "/" and "." of the token into "_".
    static void MakeSafeName(TSpiceCard& card, int index);
    static std::string SenseSourceName(std::string_view name);
    // deviceName is empty for messages that name no device; muted while the pre-pass gathers values.
    void ReportNetlistMessage(MessageKind kind, std::string_view deviceName, std::string_view text);
    // The object name of messages about the card being converted, as read: CardMessageName of its keyword and
    // name.
    std::string CurrentCardName() const;
    // A message about the card being converted that names no device (a control, .MODEL or .SUBCKT card).
    void ReportCardMessage(MessageKind kind, std::string_view text);
    // What the model being converted falls back to when its parameters could not be extracted. Shown once
    // per distinct fallback when the conversion ends, at the first model's card with the number of others:
    // a deck of many models alike gets one warning, not one per model.
    void ReportFallback(std::string_view text);
    ComPtr<IHostComponent> FindNetlistObject(std::string_view deviceName) const;
    // The host's display-graphs setting, read once per conversion.
    bool DisplayGraphs();
    // The parameter extractions of the conversion in progress; raises outside a conversion.
    TExtractionSession& Extractions();

    IHostNetlist* GetNetlist() const override { return Netlist.Get(); }
    int GetSubcktDepth() const override { return SubcktDepth; }
    TNetlistObjectIndex* GetObjectIndex() const override { return &objectIndex_; }

    // ---- state that lives as long as the object (only Netlist and SubcktDepth are reset by a conversion)
    ComPtr<IHostNetlist> Netlist;
    TNodeTable NodeTable;
    bool TemplateNodes = false;
    bool PopEnabled = false;
    long double Gmin = 1e-12L;
    long double Temperature = 27;
    long double TimeStep = 0;
    long double StopTime = 0;
    int SubcktDepth = 0;

protected:
    TQuellinBackEnd();
    ~TQuellinBackEnd() override;

private:
    template <typename TOutput>
    void ConvertLines(const TDeckLines& lines, IHostNetlist* netlist, TOutput& output);
    void RunPrePass(const TDeckLines& lines);
    void ReportFallbacks();
    bool missingNodeReported_ = false;
    struct TFallback {
        std::string Card; // the first model's
        std::string Text;
        std::vector<std::string> Others; // the next few models' cards, for the message
        int Models = 0;
    };
    std::vector<TFallback> fallbacks_;                        // in the order first seen
    std::unordered_map<std::string, std::size_t> fallbackAt_; // text -> place in fallbacks_
    std::string_view cardLine_;                               // the line of the card being converted, as read
    // Components by designator, read once per conversion so that many messages stay linear in the design.
    mutable TNetlistObjectIndex objectIndex_;
    bool prePass_ = false; // the pre-pass only gathers values: its messages would repeat the main pass's
    std::optional<bool> displayGraphs_;
    TExtractionSession* extractions_ = nullptr; // owned by the conversion in progress
};

// A new Quellin back end, as the engine provider hands it out.
ComPtr<ISimBackEnd> CreateQuellinBackEnd();

} // namespace corvane
