#include "platform/Files.h"
#include "platform/PlatformError.h"

#include <cstdio>
#include <random>

namespace corvane::platform {

// Tries up to 100 random names. CreateEmptyFile returns false only when a name is taken, so a
// clash just draws another name, while any other failure raises at once.
std::string CreateUniqueFile(std::string_view directory, std::string_view prefix) {
    std::random_device random;
    const std::string start = std::string(directory) +
                              static_cast<char>(std::filesystem::path::preferred_separator) +
                              std::string(prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char unique[9];
        // Eight hex digits plus the terminator fill the nine-byte buffer.
        std::snprintf(unique, sizeof unique, "%08x", static_cast<unsigned>(random()));
        const std::string path = start + unique + ".tmp";
        if (CreateEmptyFile(path)) return path;
    }
    throw EPlatformError("Cannot create a new file in " + std::string(directory));
}

} // namespace corvane::platform
