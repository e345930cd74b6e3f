// A deck's lines with continuation lines folded in, all in one buffer: the deck costs a few bytes per line
// more than its text instead of a string object per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TDeckLines {
public:
    // Splits text at CR LF, LF and CR and folds every "+" line into the line before it, as
    // JoinContinuationLines does for a line list.
    explicit TDeckLines(std::string text);

    int Count() const { return static_cast<int>(starts_.size()); }
    // index must be in 0..Count()-1.
    std::string_view operator[](int index) const;
    // Bytes of all lines together.
    std::size_t TextSize() const { return text_.size(); }

private:
    std::string text_;                // the lines, each but the last followed by one '\n'
    std::vector<std::size_t> starts_; // where each line begins in text_
};

} // namespace corvane
