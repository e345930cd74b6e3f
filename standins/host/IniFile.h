// A small ini file: [Section] headers and Key=Value lines, names matched without regard to letter case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

class TIniFile {
public:
    // A missing file reads as empty.
    static TIniFile Load(const std::filesystem::path& file);
    void Save(const std::filesystem::path& file) const;

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // "1", "True", "Yes", "On" are true; "0", "False", "No", "Off" false; anything else gives the default.
    bool GetBoolean(std::string_view section, std::string_view key, bool defaultValue) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Entries;
    };
    TSection* FindSection(std::string_view name);
    const TSection* FindSection(std::string_view name) const;
    std::vector<TSection> sections_;
};

} // namespace corvane::standin
