/*
 * Holds the replaceable hooks for the message pump, the message queue and the folder dialog. Each
 * public call uses the installed hook when it is non-empty, and the system service otherwise.
 */
#include "platform/UserInterface.h"

namespace corvane::platform {
namespace {
MessagePump messagePump;
MessageQueue messageQueue;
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

// The installed queue counts as present only when MessageWaiting is set. In that case
// PostUserMessage is called without a check, so an installed queue needs both members.
void PostWakeUpIfMessageWaiting() {
    if (!messageQueue.MessageWaiting) {
        if (SystemMessageWaiting()) PostSystemUserMessage();
    } else if (messageQueue.MessageWaiting()) {
        messageQueue.PostUserMessage();
    }
}

void SetMessageQueue(MessageQueue queue) {
    messageQueue = std::move(queue);
}

std::optional<std::string> SelectFolder(std::string_view title, std::string_view startFolder) {
    return folderDialog ? folderDialog(title, startFolder) : SelectFolderWithSystemDialog(title, startFolder);
}

void SetFolderDialog(FolderDialog dialog) {
    folderDialog = std::move(dialog);
}

} // namespace corvane::platform
