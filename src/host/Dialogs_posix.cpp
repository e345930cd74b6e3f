#include "host/Messages.h"

#include <iostream>

namespace corvane {
namespace {

// Without a windowing system the dialog is one line on standard error.
class TConsoleDialogService final : public IDialogService {
public:
    void ShowModalDialog(DialogKind, std::string_view text, std::string_view caption) override {
        std::cerr << caption << ": " << text << '\n';
    }
};

} // namespace

IDialogService& NativeDialogService() {
    static TConsoleDialogService service;
    return service;
}

} // namespace corvane
