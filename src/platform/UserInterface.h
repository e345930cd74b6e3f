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

// Idle time: when a message waits in this thread's queue, posts an empty user message to the plug-in's own
// window, so that a loop waiting for messages wakes up and handles it.
void PostWakeUpIfMessageWaiting();
// The thread's message queue as idle time sees it; a host without a system queue can install its own.
struct MessageQueue {
    std::function<bool()> MessageWaiting;
    std::function<void()> PostUserMessage;
};
// An empty queue restores the system's.
void SetMessageQueue(MessageQueue queue);
// Gives up the plug-in's own window, before the code behind it is unloaded.
void ReleasePluginWindow();

// The folder the user chose, or none when cancelled or when there is no way to ask.
std::optional<std::string> SelectFolder(std::string_view title, std::string_view startFolder);
using FolderDialog =
    std::function<std::optional<std::string>(std::string_view title, std::string_view startFolder)>;
// Replaces the system's dialog; an empty dialog restores it.
void SetFolderDialog(FolderDialog dialog);

// The system's own services behind the two above.
void ProcessSystemMessages();
bool SystemMessageWaiting();
void PostSystemUserMessage();
std::optional<std::string> SelectFolderWithSystemDialog(std::string_view title, std::string_view startFolder);

} // namespace corvane::platform
