/*
 * Shows modal dialogs as Win32 message boxes. Text and caption are converted from UTF-8 to UTF-16,
 * and each box is owned by the window set with SetDialogOwnerWindow. The box is task-modal, and
 * its icon follows the dialog kind.
 */
#include "host/Messages.h"

#include "support/Utf16.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace corvane {
namespace {

class TMessageBoxDialogService final : public IDialogService {
public:
    void ShowModalDialog(DialogKind kind, std::string_view text, std::string_view caption) override {
        const WideString wideText = Utf8ToWide(text);
        const WideString wideCaption = Utf8ToWide(caption);
        MessageBoxW(
            reinterpret_cast<HWND>(DialogOwnerWindow()), reinterpret_cast<const wchar_t*>(wideText.c_str()),
            reinterpret_cast<const wchar_t*>(wideCaption.c_str()), MB_OK | IconOf(kind) | MB_TASKMODAL);
    }

private:
    static UINT IconOf(DialogKind kind) {
        switch (kind) {
        case DialogKind::Error:
            return MB_ICONERROR;
        case DialogKind::Information:
            return MB_ICONINFORMATION;
        }
        // A kind outside the enumeration falls back to the information icon.
        return MB_ICONINFORMATION;
    }
};

} // namespace

IDialogService& NativeDialogService() {
    // One function-local instance, built on the first call, serves the whole process.
    static TMessageBoxDialogService service;
    return service;
}

} // namespace corvane
