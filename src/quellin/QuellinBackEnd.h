// The Quellin deck converter: numbers nodes and rewrites every card into the piecewise-linear dialect.
#pragma once

#include "host/api/HostInterfaces.h"
#include "host/api/SimConverters.h"
#include "netlist/NetlistUtils.h"
#include "netlist/SpiceCard.h"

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
    std::unordered_map<std::string, int> numbers_; // upper-cased name -> number
};

class TQuellinBackEnd;

// What a card handler works on; Deck and LineIndex serve the handlers that look around the current card.
struct TCardContext {
    TQuellinBackEnd& BackEnd;
    TSpiceCard& Card;
    TLineList& Extra; // lines written right after the card, in order
    const TLineList& Deck;
    int& LineIndex; // the card loop goes on after this line
};

using TCardHandler = void (*)(TCardContext&);

// Message kinds of the host's message panel.
inline constexpr int kMessageError = 0;
inline constexpr int kMessageWarning = 1;
inline constexpr int kMessageHint = 2;

class TQuellinBackEnd : public TComObject<ISimBackEnd> {
public:
    static ComPtr<TQuellinBackEnd> Create();

    HResult ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) override;
    // The 8-bit conversion behind ConvertDeck; raises on an internal fault.
    std::string Convert(std::string_view deck, IHostNetlist* netlist);

    // ---- services for the card handlers
    static std::string CardName(const TSpiceCard& card);
    // Numbers the node tokens first..last; a missing node is reported once per card and left unnumbered.
    void MapNodes(TSpiceCard& card, int first, int last);
    std::string NewInternalNode();
    // Turns "-", "/" and "." of the token into "_".
    static void MakeSafeName(TSpiceCard& card, int index);
    static std::string SenseSourceName(std::string_view name);
    // kind: kMessageError, kMessageWarning or kMessageHint; deviceName may be empty.
    void ReportNetlistMessage(int kind, std::string_view deviceName, std::string_view text);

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
    void RunPrePass(const TLineList& lines);
    bool missingNodeReported_ = false;
    bool prePass_ = false; // the pre-pass only gathers values: its messages would repeat the main pass's
};

} // namespace corvane
