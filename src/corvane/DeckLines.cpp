#include "corvane/DeckLines.h"

#include "support/Text.h"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The text a "+" line adds to its predecessor (its comment cut, blanks trimmed), or none when the line does
// not continue: its first character above a blank is not "+".
bool ContinuationText(std::string_view line, std::string_view& added) {
    const std::size_t first =
        static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), IsBlank) - line.begin());
    if (first == line.size() || line[first] != '+') return false;
    const std::string_view rest = line.substr(first + 1);
    added = TrimControls(rest.substr(0, rest.find(';')));
    return true;
}

// memchr finds a line feed many bytes at a time where a plain count looks at every byte.
std::size_t CountLineFeeds(std::string_view text) {
    std::size_t count = 0;
    for (const char *at = text.data(), *end = text.data() + text.size();; ++at, ++count) {
        at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (!at) return count;
    }
}

} // namespace

// The folded lines are written over the text they come from: a line never grows by more than the line break
// it loses, so writing never overtakes reading.
TDeckLines::TDeckLines(std::string text) : text_(std::move(text)) {
    char* const buffer = text_.data();
    const std::size_t size = text_.size();
    starts_.reserve(CountLineFeeds(text_) + 1);
    std::size_t write = 0;
    std::size_t read = 0;
    while (read < size) {
        const void* lineFeed = std::memchr(buffer + read, '\n', size - read);
        std::size_t end =
            lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - buffer) : size;
        // A carriage return ends a line too, alone or before the line feed.
        if (const void* carriageReturn = std::memchr(buffer + read, '\r', end - read))
            end = static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - buffer);
        const std::string_view line(buffer + read, end - read);
        std::string_view added;
        if (!starts_.empty() && ContinuationText(line, added)) {
            buffer[write++] = ' ';
            std::memmove(buffer + write, added.data(), added.size());
            write += added.size();
        } else {
            if (!starts_.empty()) buffer[write++] = '\n';
            starts_.push_back(write);
            // Until the first continuation line, every line already stands where it belongs.
            if (buffer + write != line.data()) std::memmove(buffer + write, line.data(), line.size());
            write += line.size();
        }
        const bool crLf = end + 1 < size && buffer[end] == '\r' && buffer[end + 1] == '\n';
        read = end + (crLf ? 2 : 1);
    }
    text_.resize(write);
}

std::string_view TDeckLines::operator[](int index) const {
    const auto line = static_cast<std::size_t>(index);
    const std::size_t end = line + 1 < starts_.size() ? starts_[line + 1] - 1 : text_.size();
    return std::string_view(text_).substr(starts_[line], end - starts_[line]);
}

} // namespace corvane
