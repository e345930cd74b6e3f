/*
 * Turns arbitrary bytes into valid UTF-8 for the viewer's files, with XML or JSON escaping of
 * single-byte characters. Rewrite walks the text one sequence at a time using SequenceLength. It
 * replaces each byte that does not start a valid sequence, copies multibyte sequences unchanged
 * and hands each ASCII byte to the caller's escape.
 */
#include "standins/wavora/Utf8Text.h"

#include <array>
#include <cstdio>

namespace corvane::standin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of text, or 0.
std::size_t SequenceLength(std::string_view text) {
    // Precondition: text is not empty. The narrowed second-byte ranges reject overlong forms after
    // E0 and F0, surrogates after ED, and code points above U+10FFFF after F4. Leads C0, C1 and F5
    // upward are never valid, and a sequence cut off by the end of text also gives 0.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

template <typename Escape> std::string Rewrite(std::string_view text, Escape escape) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = SequenceLength(text);
        // Only one byte is skipped, so "\xC3(" becomes the replacement followed by "(", keeping
        // the ASCII byte that broke the sequence.
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
        } else if (length == 1) {
            escape(out, text.front());
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

} // namespace

std::string ValidUtf8(std::string_view text) {
    return Rewrite(text, [](std::string& out, char c) { out += c; });
}

std::string XmlText(std::string_view text) {
    return Rewrite(text, [](std::string& out, char c) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            // Tab and newline are replaced as well; 0x7F is kept.
            if (static_cast<unsigned char>(c) < 0x20)
                out += kReplacement;
            else
                out += c;
        }
    });
}

std::string JsonString(std::string_view text) {
    return '"' +
           Rewrite(text,
                   [](std::string& out, char c) {
                       if (c == '"' || c == '\\') {
                           out += '\\';
                           out += c;
                       } else if (static_cast<unsigned char>(c) < 0x20) {
                           std::array<char, 8> escaped{};
                           std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
                           out += escaped.data();
                       } else {
                           out += c;
                       }
                   }) +
           '"';
}

} // namespace corvane::standin
