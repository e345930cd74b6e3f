#include "support/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Runs of ASCII are recognised eight bytes or 16-bit units at a time.
constexpr std::size_t kAsciiBlock = 8;

bool IsAsciiBlock(const char* text) {
    std::uint64_t word;
    std::memcpy(&word, text, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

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
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!IsContinuation(byte(k))) return 0;
        code = (code << 6) | (byte(k) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code < minimum || code > 0x10FFFF || surrogate) return 0;
    return length;
}

// Collects output in a small buffer and appends it to the result in blocks: the result is reserved once and
// written once, with no zero fill and no capacity check per unit.
template <typename Char> class TBlockWriter {
public:
    explicit TBlockWriter(std::basic_string<Char>& out) : out_(out) {}
    // Room for count more units in the buffer; count is a few units, far below the buffer's size.
    Char* Reserve(std::size_t count) {
        if (used_ + count > kSize) Flush();
        return buffer_ + used_;
    }
    void Commit(std::size_t count) { used_ += count; }
    // Appends what the buffer still holds; call it once at the end.
    void Finish() { Flush(); }
    void Put(Char unit) {
        *Reserve(1) = unit;
        Commit(1);
    }

private:
    static constexpr std::size_t kSize = 1024;
    void Flush() {
        out_.append(buffer_, used_);
        used_ = 0;
    }
    std::basic_string<Char>& out_;
    Char buffer_[kSize];
    std::size_t used_ = 0;
};

void AppendUtf8(TBlockWriter<char>& out, char32_t code) {
    char* write = out.Reserve(4);
    char* const start = write;
    if (code < 0x80) {
        *write++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *write++ = static_cast<char>(0xC0 | (code >> 6));
        *write++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *write++ = static_cast<char>(0xE0 | (code >> 12));
        *write++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *write++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *write++ = static_cast<char>(0xF0 | (code >> 18));
        *write++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *write++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *write++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    out.Commit(static_cast<std::size_t>(write - start));
}

} // namespace

// Both directions copy runs of ASCII straight through: decks are mostly ASCII, and the rest goes the long
// way.
std::u16string Utf8ToWide(std::string_view text) {
    std::u16string result;
    AppendUtf8ToWide(result, text);
    return result;
}

void AppendUtf8ToWide(std::u16string& target, std::string_view text) {
    // Every sequence gives no more 16-bit units than it has bytes; repeated appends grow the target
    // geometrically.
    const std::size_t needed = target.size() + text.size();
    if (needed > target.capacity()) target.reserve(std::max(needed, 2 * target.capacity()));
    TBlockWriter<char16_t> out(target);
    for (std::size_t i = 0; i < text.size();) {
        if (i + kAsciiBlock <= text.size() && IsAsciiBlock(text.data() + i)) {
            char16_t* write = out.Reserve(kAsciiBlock);
            for (std::size_t k = 0; k < kAsciiBlock; ++k) write[k] = static_cast<char16_t>(text[i + k]);
            out.Commit(kAsciiBlock);
            i += kAsciiBlock;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out.Put(static_cast<char16_t>(text[i++]));
            continue;
        }
        char32_t code = 0;
        const std::size_t length = SequenceLength(text, i, code);
        if (length == 0) {
            out.Put(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(text[i])));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.Put(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.Put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.Put(static_cast<char16_t>(code));
        }
        i += length;
    }
    out.Finish();
}

std::string WideToUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    TBlockWriter<char> out(result);
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (i + kAsciiBlock <= text.size() && IsAsciiBlock(text.data() + i)) {
            char* write = out.Reserve(kAsciiBlock);
            for (std::size_t k = 0; k < kAsciiBlock; ++k) write[k] = static_cast<char>(text[i + k]);
            out.Commit(kAsciiBlock);
            i += kAsciiBlock;
        }
        if (i == text.size()) break;
        const char16_t unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (low && unit >= 0xDC80 && unit <= 0xDCFF) {
            out.Put(static_cast<char>(unit - kEscapeBase));
        } else if (high || low) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, unit);
        }
    }
    out.Finish();
    return result;
}

} // namespace corvane
