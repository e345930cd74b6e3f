// Parameter strings: items Name=Value joined by "|", as commands, host processes and message call-backs take
// them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TParameter {
    std::string Name;
    std::string Value;
};

class TParameterList {
public:
    // Values read by GetParameterItem are cut to this many bytes.
    static constexpr std::size_t kMaxValueLength = 255;

    // Replaces the list by the items of text; items without "=" or with a blank name are skipped.
    void Parse(std::string_view text);
    // The first item of that name (ASCII letter case and control characters at the ends ignored), or none.
    TParameter* FindItem(std::string_view name);
    const TParameter* FindItem(std::string_view name) const;
    // The value of the first item of that name, cut to kMaxValueLength; false when there is none.
    bool GetParameterItem(std::string_view name, std::string& value) const;
    void Add(std::string name, std::string value);
    // The items joined by "|"; an empty value is written as one blank.
    std::string Write() const;

    const std::vector<TParameter>& Items() const { return items_; }

private:
    std::vector<TParameter> items_;
};

// Sets one item of the parameter string in buffer: replaces the value of an existing item, else appends one.
void SetParameterItem(std::string& buffer, std::string_view name, std::string_view value);

} // namespace corvane
