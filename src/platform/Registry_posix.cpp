/*
 * Answers registry reads from a per-user text file, scanning it one line at a time. A bracketed
 * header line decides whether the lines after it belong to the wanted key, comparing lower-cased
 * root-and-key paths. The first "Name=value" line in a matching section whose lower-cased name
 * matches wins. A missing or unreadable file yields no lines, and so no value.
 */
#include "platform/Process.h"
#include "platform/Registry.h"

#include <fstream>

namespace corvane::platform {
namespace {

// Changes ASCII A–Z only; every other byte passes through unchanged, so multibyte UTF-8 text stays
// intact.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Root and key as one lower-case path without surrounding backslashes.
std::string KeyPath(std::string_view root, std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return Lower(std::string(root) + "\\" + std::string(key));
}

// XDG_CONFIG_HOME is used only when it is an absolute path; otherwise the path is built under
// $HOME/.config.
std::string StorePath() {
    if (auto config = ReadEnvironmentVariable("XDG_CONFIG_HOME"); config && config->starts_with('/'))
        return *config + "/corvane/registry";
    return ReadEnvironmentVariable("HOME").value_or("") + "/.config/corvane/registry";
}

} // namespace

std::optional<std::string> ReadRegistryText(RegistryRoot root, std::string_view key,
                                            std::string_view valueName) {
    const std::string wanted =
        KeyPath(root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER", key);
    // "@" is the name the file uses for a key's default value.
    const std::string wantedName = valueName.empty() ? "@" : Lower(valueName);
    std::ifstream store(StorePath());
    bool inKey = false;
    for (std::string line; std::getline(store, line);) {
        // Strips a carriage return, so a file saved with Windows line endings still matches.
        if (line.ends_with('\r')) line.pop_back();
        if (line.starts_with('[') && line.ends_with(']')) {
            // With an empty root, KeyPath returns a path with a leading backslash, which substr(1)
            // removes. "[HKEY_CURRENT_USER\Software\X\]" becomes "hkey_current_user\software\x".
            inKey = KeyPath("", std::string_view(line).substr(1, line.size() - 2)).substr(1) == wanted;
            continue;
        }
        const std::size_t equals = line.find('=');
        // Splits at the first '=', so the value keeps any later '=' and its leading spaces.
        if (inKey && equals != std::string::npos && Lower(line.substr(0, equals)) == wantedName)
            return line.substr(equals + 1);
    }
    return std::nullopt;
}

} // namespace corvane::platform
