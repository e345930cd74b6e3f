// Reading the system registry; on POSIX a per-user text file stands in for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

// The text value of a key (empty value name: the key's default value); none when the key, the value or the
// store is missing, or the value is not text. On Windows a value is read through a buffer of 1024 bytes.
//
// On POSIX the store is $XDG_CONFIG_HOME/corvane/registry (default ~/.config), in the form
//   [HKEY_LOCAL_MACHINE\Software\Some\Key]
//   @=default value
//   Name=value
// with key paths compared without regard to case and the value taken verbatim to the line's end.
std::optional<std::string> ReadRegistryText(RegistryRoot root, std::string_view key,
                                            std::string_view valueName);

} // namespace corvane::platform
