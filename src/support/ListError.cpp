/*
 * Builds the out-of-range message carrying the index, such as "(-1)".
 */
#include "support/ListError.h"

#include <string>

namespace corvane {

EListError::EListError(long long index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

} // namespace corvane
