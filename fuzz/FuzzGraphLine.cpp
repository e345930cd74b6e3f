// Any deck file, read by the wave naming: no crash or hang, and the labels it keeps are sound. Every node has
// a label, both name and label are text of this deck (nothing stays from the deck read before), vector names
// are unique without regard to case and every lookup finds its node, and there are never more nodes than
// curveLabel keys in the deck.
#include "PrivateFolder.h"
#include "Require.h"
#include "results/WaveManager.h"
#include "support/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace corvane;

namespace {

std::size_t CountText(std::string_view text, std::string_view part) {
    const std::string upperText = UpperCase(text);
    const std::string upperPart = UpperCase(part);
    std::size_t count = 0;
    for (std::size_t at = upperText.find(upperPart); at != std::string::npos;
         at = upperText.find(upperPart, at + 1))
        ++count;
    return count;
}

void RequireSoundNode(const TWaveNameManager& manager, const TNode& node, std::string_view deck) {
    Require(!node.CurveLabel.empty());
    Require(deck.find(node.CurveLabel) != std::string_view::npos);
    Require(deck.find(node.VectorName) != std::string_view::npos);
    for (const std::string& name :
         {node.VectorName, UpperCase(node.VectorName), LowerCase(node.VectorName)}) {
        Require(manager.Nodes().FindNode(name) == &node);
        Require(manager.HasGraphLabel(name));
        Require(manager.GetWaveName(name) == node.CurveLabel);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TPrivateFolder folder;
    static TWaveNameManager manager; // one for every deck, as the results import keeps it
    const std::string_view deck(reinterpret_cast<const char*>(data), size);
    manager.LoadGraphLabels(folder.WriteFile("deck.cir", deck));
    const TNodeList& nodes = manager.Nodes();
    Require(static_cast<std::size_t>(nodes.Count()) <= CountText(deck, "curveLabel"));
    for (int i = 0; i < nodes.Count(); ++i) RequireSoundNode(manager, *nodes.GetNode(i), deck);
    Require(nodes.GetNode(nodes.Count()) == nullptr);
    return 0;
}
