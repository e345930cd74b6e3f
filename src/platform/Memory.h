// Hints to the system about memory the program is about to fill.
#pragma once

#include <cstddef>

namespace corvane::platform {

// Asks for huge pages for the pages wholly inside [data, data + bytes) when they come to at least 8 MB: a
// large table otherwise spends much of its filling faulting its pages in 4 KB at a time. Only a hint; nothing
// changes where it is not taken.
void AdviseLargePages(void* data, std::size_t bytes);

} // namespace corvane::platform
