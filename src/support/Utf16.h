// Conversion between the 8-bit (UTF-8) text used inside the plug-in and the 16-bit text at the boundary.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Bytes that are not valid UTF-8 travel as the lone code units U+DC80..U+DCFF, so they come back unchanged.
std::u16string Utf8ToWide(std::string_view text);
// Utf8ToWide(text) appended to target, without a temporary copy; a UTF-8 sequence cut at the end of text
// travels as its single bytes, so pieces should end between sequences.
void AppendUtf8ToWide(std::u16string& target, std::string_view text);
// Lone surrogates U+DC80..U+DCFF become their byte again; any other lone surrogate becomes U+FFFD.
std::string WideToUtf8(std::u16string_view text);

} // namespace corvane
