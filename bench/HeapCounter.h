// Live and peak heap bytes of the process, counted by replaced global allocation functions (HeapCounter.cpp).
#pragma once

#include <cstddef>

namespace corvane::bench {

std::size_t LiveHeapBytes();
// Starts a new peak at the bytes live now.
void ResetHeapPeak();
std::size_t PeakHeapBytes();

} // namespace corvane::bench
