// Texts of the viewer's files: names may hold any bytes, the files must hold valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvane::standin {

// Invalid UTF-8 sequences become U+FFFD.
std::string ValidUtf8(std::string_view text);
// For XML character data and attribute values; control characters become U+FFFD as well.
std::string XmlText(std::string_view text);
// A JSON string literal with its quotes.
std::string JsonString(std::string_view text);

} // namespace corvane::standin
