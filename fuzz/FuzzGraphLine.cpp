// Graph lines of any bytes: the wave-name reader must not crash, hang or keep an empty label.
#include "results/WaveManager.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    corvane::TWaveNameManager manager;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (manager.ParseGraphLine(text.substr(0, end))) break;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    for (int i = 0; i < manager.Nodes().Count(); ++i)
        if (manager.Nodes().GetNode(i)->CurveLabel.empty()) std::abort();
    return 0;
}
