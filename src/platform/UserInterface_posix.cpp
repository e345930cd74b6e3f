#include "platform/UserInterface.h"

#include <thread>

namespace corvane::platform {

// No message loop of our own here: a host that has one installs it with SetMessagePump.
void ProcessSystemMessages() {
    std::this_thread::yield();
}

// No system message queue here: nothing ever waits in it.
bool SystemMessageWaiting() {
    return false;
}
void PostSystemUserMessage() {}
void ReleasePluginWindow() {}

// No system dialog here: a host that can ask the user installs one with SetFolderDialog.
std::optional<std::string> SelectFolderWithSystemDialog(std::string_view, std::string_view) {
    return std::nullopt;
}

} // namespace corvane::platform
