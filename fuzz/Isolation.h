// The converter targets run apart from the machine: no host module is searched for exports (so a reported
// message costs nothing), dialogs are dropped instead of written to standard error, and the home,
// configuration and temporary folders are a private empty folder, so that no simulator installation is found
// or started and every temporary file stays in that folder.
#pragma once

#include "PrivateFolder.h"
#include "host/Messages.h"
#include "host/api/HostExports.h"

#include <cstdlib>
#include <string_view>

namespace corvane::fuzz {

struct TNoHost final : IHostExportFinder {
    void* FindExport(std::string_view, std::string_view) const override { return nullptr; }
};

struct TNoDialogs final : IDialogService {
    void ShowModalDialog(DialogKind, std::string_view, std::string_view) override {}
};

inline void IsolateFromTheMachine() {
    static const TPrivateFolder folder;
    static const TNoHost noHost;
    static TNoDialogs noDialogs;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TMPDIR"})
        if (::setenv(name, folder.Path().c_str(), 1) != 0) std::abort();
    SetHostExportFinder(&noHost);
    SetDialogService(&noDialogs);
}

} // namespace corvane::fuzz
