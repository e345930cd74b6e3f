/*
 * Converts between UTF-8 and UTF-16 so that any byte string survives the round trip. Utf8ToWide
 * decodes well-formed sequences, pairing code points above 0xFFFF into surrogates, and turns each
 * byte that starts no well-formed sequence into the lone low surrogate 0xDC00 plus that byte.
 * WideToUtf8 turns those units in 0xDC80..0xDCFF back into the raw bytes, encodes surrogate pairs
 * as four-byte sequences and replaces any other unpaired surrogate with U+FFFD.
 */
#include "host/api/Text.h"

#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

// Only bytes of 0x80 and above are ever escaped, so an escape lies in 0xDC80..0xDCFF: byte 0xFF
// becomes 0xDCFF.
constexpr char16_t kEscapeBase = 0xDC00;

// Runs of ASCII are recognised eight bytes or 16-bit units at a time.
constexpr std::size_t kAsciiBlock = 8;

// memcpy reads the eight bytes without an alignment requirement; the mask keeps the top bit of
// each byte.
bool IsAsciiBlock(const char* text) {
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

// Sixteen bytes hold eight units; each 16-bit lane is masked with 0xFF80, which is zero exactly
// when the unit is below 0x80.
bool IsAsciiBlock(const char16_t* text) {
    std::uint64_t words[2];
    std::memcpy(words, text, sizeof words);
    return ((words[0] | words[1]) & 0xFF80FF80FF80FF80u) == 0;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t SequenceLength(std::string_view text, std::size_t i, char32_t& code) {
    // The lead byte fixes the length and the smallest code point that length may carry. For
    // example, E2 82 AC gives 2, then 0x82, then 0x20AC.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, so its lead byte is escaped.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(byte(k))) return 0;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // Rejects overlong forms such as C0 80 (code 0 is below 0x80) and encoded surrogates such as
    // ED A0 80.
    if (code < minimum || code > 0x10FFFF || surrogate) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

// Both directions copy runs of ASCII straight through: decks are mostly ASCII, and the rest goes the long
// way.
WideString Utf8ToWide(std::string_view text) {
    // Every sequence gives no more 16-bit units than it has bytes, so the result fits in text.size() units.
    WideString out(text.size(), u'\0');
    char16_t* write = out.data();
    for (std::size_t i = 0; i < text.size();) {
        if (i + kAsciiBlock <= text.size() && IsAsciiBlock(text.data() + i)) {
            for (std::size_t k = 0; k < kAsciiBlock; ++k) *write++ = static_cast<char16_t>(text[i + k]);
            i += kAsciiBlock;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            *write++ = static_cast<char16_t>(text[i++]);
            continue;
        }
        char32_t code = 0;
        const std::size_t length = SequenceLength(text, i, code);
        if (length == 0) {
            *write++ = static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // U+1F600 becomes 0xF600 after the subtraction, which gives the pair D83D DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            *write++ = static_cast<char16_t>(0xD800 + (code >> 10));
            *write++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            *write++ = static_cast<char16_t>(code);
        }
        i += length;
    }
    // Drops the units that were reserved but not written.
    out.resize(static_cast<std::size_t>(write - out.data()));
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    // All-ASCII text needs exactly one byte per unit.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Finds where the ASCII run starting at i ends: eight units at a time first, then one at a
        // time.
        std::size_t asciiEnd = i;
        while (asciiEnd + kAsciiBlock <= text.size() && IsAsciiBlock(text.data() + asciiEnd))
            asciiEnd += kAsciiBlock;
        while (asciiEnd < text.size() && text[asciiEnd] < 0x80) ++asciiEnd;
        if (asciiEnd > i) {
            const std::size_t start = out.size();
            out.resize(start + (asciiEnd - i));
            char* write = out.data() + start;
            for (; i < asciiEnd; ++i) *write++ = static_cast<char>(text[i]);
            // Without this break, text[i] would read past the end.
            if (i == text.size()) break;
        }
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (low && unit >= 0xDC80 && unit <= 0xDCFF) {
            out += static_cast<char>(unit - kEscapeBase);
        } else if (high || low) {
            // A high surrogate without a following low one, or a low surrogate outside the escape
            // range, has no code point.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

} // namespace corvane
