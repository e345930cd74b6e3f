/*
 * Reads and writes ini text kept as an ordered list of sections, each an ordered list of key-value
 * pairs. Load builds the list and Save writes it back in the same order. Get, GetBoolean and Set
 * look names up through FindSection and SameText and take the first match, so duplicate sections
 * or keys survive a load but only the first is read or changed.
 */
#include "standins/host/IniFile.h"

#include "support/Text.h"

#include <fstream>
#include <utility>

namespace corvane::standin {
namespace {

// Strips spaces, tabs, CR and LF from both ends, so CRLF lines parse like LF ones; all-blank text
// gives an empty string.
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

} // namespace

TIniFile TIniFile::Load(const std::filesystem::path& file) {
    TIniFile ini;
    std::ifstream in(file, std::ios::binary);
    TSection* section = nullptr;
    // Lines before the first header have no section and are dropped, as are lines without '=' such
    // as blank lines.
    for (std::string line; std::getline(in, line);) {
        const std::string text = Trim(line);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            ini.sections_.push_back({Trim(std::string_view(text).substr(1, text.size() - 2)), {}});
            // Repointed after every push_back, since growing the vector would leave an older
            // pointer dangling.
            section = &ini.sections_.back();
        } else if (const auto equals = text.find('='); section && equals != std::string::npos) {
            // Splits at the first '=', so "a = b=c" gives key "a" and value "b=c".
            section->Entries.emplace_back(Trim(text.substr(0, equals)), Trim(text.substr(equals + 1)));
        }
    }
    return ini;
}

void TIniFile::Save(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const TSection& section : sections_) {
        out << '[' << section.Name << "]\n";
        for (const auto& [key, value] : section.Entries) out << key << '=' << value << '\n';
    }
}

const TIniFile::TSection* TIniFile::FindSection(std::string_view name) const {
    for (const TSection& section : sections_)
        if (SameText(section.Name, name)) return &section;
    return nullptr;
}

TIniFile::TSection* TIniFile::FindSection(std::string_view name) {
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

std::optional<std::string> TIniFile::Get(std::string_view section, std::string_view key) const {
    if (const TSection* found = FindSection(section))
        for (const auto& [name, value] : found->Entries)
            if (SameText(name, key)) return value;
    return std::nullopt;
}

bool TIniFile::GetBoolean(std::string_view section, std::string_view key, bool defaultValue) const {
    const auto value = Get(section, key);
    if (!value) return defaultValue;
    for (std::string_view yes : {"1", "True", "Yes", "On"})
        if (SameText(*value, yes)) return true;
    for (std::string_view no : {"0", "False", "No", "Off"})
        if (SameText(*value, no)) return false;
    return defaultValue;
}

// A missing section is appended at the end; an existing key keeps its original spelling and only
// its value changes.
void TIniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
    TSection* found = FindSection(section);
    if (!found) {
        sections_.push_back({std::string(section), {}});
        found = &sections_.back();
    }
    for (auto& [name, old] : found->Entries) {
        if (SameText(name, key)) {
            old = value;
            return;
        }
    }
    found->Entries.emplace_back(std::string(key), std::string(value));
}

} // namespace corvane::standin
