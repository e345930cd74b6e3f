// The user-interface services a wait or a lookup may need: letting the host's messages run and asking the
// user for a folder. A host (or a test) can answer them in place of the system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Processes the user-interface messages waiting for this thread; the host may call back into the plug-in.
void ProcessPendingMessages();
using MessagePump = std::function<void()>;
// Replaces the system's message loop; an empty pump restores it.
void SetMessagePump(MessagePump pump);

// The folder the user chose, or none when cancelled or when there is no way to ask.
std::optional<std::string> SelectFolder(std::string_view title, std::string_view startFolder);
using FolderDialog =
    std::function<std::optional<std::string>(std::string_view title, std::string_view startFolder)>;
// Replaces the system's dialog; an empty dialog restores it.
void SetFolderDialog(FolderDialog dialog);

// The system's own services behind the two above.
void ProcessSystemMessages();
std::optional<std::string> SelectFolderWithSystemDialog(std::string_view title, std::string_view startFolder);

} // namespace corvane::platform
