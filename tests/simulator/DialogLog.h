// Records the dialogs the plug-in shows, as "caption: text" lines, for as long as it lives.
#pragma once

#include "host/Messages.h"

#include <string>
#include <vector>

namespace corvane::testing {

class DialogLog final : public IDialogService {
public:
    DialogLog() { SetDialogService(this); }
    ~DialogLog() { SetDialogService(nullptr); }
    DialogLog(const DialogLog&) = delete;
    DialogLog& operator=(const DialogLog&) = delete;

    void ShowModalDialog(DialogKind, std::string_view text, std::string_view caption) override {
        Lines.push_back(std::string(caption) + ": " + std::string(text));
    }
    std::vector<std::string> Lines;
};

} // namespace corvane::testing
