#include "tools/MessageLines.h"

#include "host/ParameterList.h"

namespace corvane::tools {

TDeckLines::TDeckLines(const standin::TNetlist& netlist) {
    for (const auto& entry : netlist.Container->Entries)
        for (const auto& component : entry->Components) lines_[component->PrimaryId] = component->DeckLine;
}

int TDeckLines::LineOf(const standin::TMessageRecord& record) const {
    TParameterList parameters;
    parameters.Parse(record.CallbackParameters);
    std::string primaryId;
    if (!parameters.GetParameterItem("PrimaryId", primaryId)) return 0;
    const auto found = lines_.find(primaryId);
    return found == lines_.end() ? 0 : found->second;
}

std::string PlacedLine(const standin::TMessageRecord& record, std::string_view file, int line) {
    return line > 0 ? std::string(file) + ":" + std::to_string(line) + ": " + record.Line() : record.Line();
}

} // namespace corvane::tools
