// The Corvane front end: turns library texts written in the simulator's own dialect into the host's SPICE
// forms, each rewrite the inverse of one of the Corvane back end.
#pragma once

#include "host/api/SimConverters.h"
#include "netlist/LineHelpers.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Runs the simulator's pre-processor over a temporary deck in place; false when it failed, after telling the
// user.
using TPreProcessor = std::function<bool(TLineList&)>;

// Has the pre-processor expand a subcircuit whose header (the first line) declares "VARS:" for one set of
// values, and names the result newName. True when the lines are ready for conversion, also when there was
// nothing to expand; false when the pre-processor failed.
bool ExpandVarsSubcircuit(TLineList& lines, std::string_view newName, std::string_view values,
                          const TPreProcessor& preProcess);

// ---- the frame both front ends share

// The lines of a model text ready for the card loop: split, a "VARS:" subcircuit expanded, continuation
// lines folded. None when the pre-processor failed.
std::optional<TLineList> PrepareModelLines(std::string_view model, std::string_view newName,
                                           std::string_view values, const TPreProcessor& preProcess);

// The 8-bit conversion of one model text: model, new name, values -> converted text; raises on a fault.
using TModelConversion = std::function<std::string(std::string_view, std::string_view, std::string_view)>;

// ConvertModel at the host boundary: 16-bit texts in and out, any escaped error turned into kUnexpected with
// an empty result.
HResult ConvertModelText(const WideString& model, const WideString& newName, const WideString& values,
                         WideString& converted, const TModelConversion& convert);

class TCorvaneFrontEnd : public TComObject<ISimFrontEnd> {
public:
    explicit TCorvaneFrontEnd(TPreProcessor preProcess) : preProcess_(std::move(preProcess)) {}

    HResult ConvertModel(const WideString& model, const WideString& modelName, const WideString& varsValues,
                         WideString& converted) override;
    // The 8-bit conversion behind ConvertModel; raises on an internal fault. Empty when the pre-processor
    // failed.
    std::string Convert(std::string_view model, std::string_view modelName,
                        std::string_view varsValues) const;

private:
    TPreProcessor preProcess_;
};

// A fresh front end held by the returned reference only; "VARS:" subcircuits go through the simulator's
// pre-processor, or through preProcess.
ComPtr<ISimFrontEnd> CreateCorvaneFrontEnd();
ComPtr<ISimFrontEnd> CreateCorvaneFrontEnd(TPreProcessor preProcess);

} // namespace corvane
