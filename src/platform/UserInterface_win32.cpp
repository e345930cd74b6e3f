/*
 * Win32 services behind the user-interface hooks. It drains this thread's message queue and uses
 * GetQueueStatus to detect waiting input. Wake-up messages go as WM_USER to a message-only window
 * that is created on first use and destroyed by ReleasePluginWindow; pluginWindow is the state
 * those two share. A folder is chosen with the shell's browse dialog.
 */
#include "platform/UserInterface.h"
#include "platform/Win32Text.h"

#include <shlobj.h>

namespace corvane::platform {

void ProcessSystemMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

namespace {
// A message-only window of the plug-in's own: a user message posted to it reaches no other window's handler.
HWND pluginWindow = nullptr;
} // namespace

bool SystemMessageWaiting() {
    // The high word lists the kinds of message currently in the queue, not only those added since
    // the last check.
    return HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
}

void PostSystemUserMessage() {
    if (!pluginWindow)
        pluginWindow =
            CreateWindowExW(0, L"Message", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (pluginWindow) PostMessageW(pluginWindow, WM_USER, 0, 0);
}

void ReleasePluginWindow() {
    if (pluginWindow) DestroyWindow(pluginWindow);
    pluginWindow = nullptr;
}

namespace {
// Runs once the dialog is initialized and selects the start folder. lParam carries a wide-string
// path, which TRUE in BFFM_SETSELECTIONW declares to be a path rather than an item list.
int CALLBACK SelectStartFolder(HWND window, UINT message, LPARAM, LPARAM startFolder) {
    if (message == BFFM_INITIALIZED && startFolder)
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, startFolder);
    return 0;
}
} // namespace

std::optional<std::string> SelectFolderWithSystemDialog(std::string_view title,
                                                        std::string_view startFolder) {
    const std::wstring wideTitle = Widen(title);
    const std::wstring wideStart = Widen(startFolder);
    BROWSEINFOW info{};
    info.hwndOwner = GetActiveWindow();
    info.lpszTitle = wideTitle.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = SelectStartFolder;
    // The pointer refers to wideStart, which stays alive for the whole dialog call.
    info.lParam = wideStart.empty() ? 0 : reinterpret_cast<LPARAM>(wideStart.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::nullopt;
    wchar_t path[MAX_PATH];
    const bool found = SHGetPathFromIDListW(chosen, path);
    // The item list is freed before the result is checked, so it is released on both outcomes.
    CoTaskMemFree(chosen);
    if (!found) return std::nullopt;
    return Narrow(path);
}

} // namespace corvane::platform
