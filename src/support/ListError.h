// The error of an index outside a list.
#pragma once

#include <stdexcept>

namespace corvane {

// A programming error: an index outside the list. Caught at the host boundary like any other error.
class EListError : public std::out_of_range {
public:
    explicit EListError(long long index);
};

} // namespace corvane
