#include "platform/UserInterface.h"

namespace corvane::platform {
namespace {
MessagePump messagePump;
FolderDialog folderDialog;
} // namespace

void ProcessPendingMessages() {
    if (messagePump) {
        messagePump();
    } else {
        ProcessSystemMessages();
    }
}

void SetMessagePump(MessagePump pump) {
    messagePump = std::move(pump);
}

std::optional<std::string> SelectFolder(std::string_view title, std::string_view startFolder) {
    return folderDialog ? folderDialog(title, startFolder) : SelectFolderWithSystemDialog(title, startFolder);
}

void SetFolderDialog(FolderDialog dialog) {
    folderDialog = std::move(dialog);
}

} // namespace corvane::platform
