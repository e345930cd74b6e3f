// The Quellin front end: rewrites switching-power library texts into the Corvane dialect the simulator reads
// in Quellin mode, with a generated subcircuit for every primitive model it has no card for.
#pragma once

#include "corvane/CorvaneFrontEnd.h"
#include "host/api/SimConverters.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TQuellinFrontEnd : public TComObject<ISimFrontEnd> {
public:
    explicit TQuellinFrontEnd(TPreProcessor preProcess) : preProcess_(std::move(preProcess)) {}

    HResult ConvertModel(const WideString& model, const WideString& modelName, const WideString& varsValues,
                         WideString& converted) override;
    // The 8-bit conversion behind ConvertModel; raises on a fault. Empty when the pre-processor failed.
    std::string Convert(std::string_view model, std::string_view modelName, std::string_view varsValues);

private:
    TPreProcessor preProcess_;
    // Per input line of the conversion in progress: the device needs a current probe.
    std::vector<bool> markedLines_;
};

// A fresh front end held by the returned reference only; "VARS:" subcircuits go through the simulator's
// pre-processor, or through preProcess.
ComPtr<ISimFrontEnd> CreateQuellinFrontEnd();
ComPtr<ISimFrontEnd> CreateQuellinFrontEnd(TPreProcessor preProcess);

} // namespace corvane
