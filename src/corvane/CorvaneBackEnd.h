// The Corvane back end: rewrites the host's SPICE deck into the dialect the Corvane simulator reads.
#pragma once

#include "host/api/SimConverters.h"
#include "netlist/LineHelpers.h"

#include <string>

namespace corvane {

class TDeckLines;

class TCorvaneBackEnd : public TComObject<ISimBackEnd> {
public:
    HResult ConvertDeck(const WideString& deck, IHostNetlist* netlist, WideString& converted) override;
    // The 8-bit conversion behind ConvertDeck, for callers that hold the deck as UTF-8. Raises on an
    // internal fault.
    std::string Convert(std::string deck);
    // The same, with the converted text handed to sink a piece at a time, lines ended by lineBreak; on an
    // internal fault the pieces end early and it raises.
    void Convert(std::string deck, const TTextSink& sink, std::string_view lineBreak = kCrLf);

    // Minimum conductance; its inverse is the default off-resistance of switch models. A deck's GMIN option
    // replaces it, a deck without one keeps the value of the previous conversion.
    long double GMIN = 1e-12L;

private:
    // Raises on an internal fault; output may then hold part of the text.
    template <typename TOutput> void ConvertLines(const TDeckLines& deck, TOutput& output);
};

// A fresh back end held by the returned reference only.
ComPtr<ISimBackEnd> CreateCorvaneBackEnd();

} // namespace corvane
