// Reading a deck the way both command-line programs do: one file or standard input, as UTF-8 (a byte-order
// mark dropped), UTF-16 with a byte-order mark, or 8-bit text; anything else refused before it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::tools {

// Input that cannot be a deck: the text says why, one line; the programs end with exit status 2.
struct EInput {
    std::string Message;
};

// The input: a file, or standard input when File is none.
struct TDeckSource {
    std::optional<std::string> File;
    // As messages show it.
    std::string ShownName() const { return File.value_or("<stdin>"); }
};

// Largest deck read when no limit is given.
inline constexpr std::uint64_t kNoSizeLimit = UINT64_MAX;

// The deck as the converters' 8-bit text. A named file must be a regular file; standard input may also be a
// pipe, but not a directory, a terminal or another device. Refuses more than maxBytes of input, NUL bytes
// outside UTF-16, and anything unreadable, with EInput.
std::string ReadDeck(const TDeckSource& source, std::uint64_t maxBytes = kNoSizeLimit);

// The folded form of a size for messages: "64 MB" for 64 << 20, else the bytes.
std::string SizeText(std::uint64_t bytes);
// "64M", "2G", "500k" or bytes; none when the text is no size.
std::optional<std::uint64_t> ParseSize(std::string_view text);

} // namespace corvane::tools
