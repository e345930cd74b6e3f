// The stand-in host's functions as exports of the executable that links this file, so that a plug-in loaded
// as a library finds them among the process's symbols. Each forwards to the installed stand-in host.
#include "standins/host/StandInHost.h"

namespace {

using namespace corvane;

template <typename Fn> Fn Find(std::string_view module, std::string_view name) {
    standin::TStandInHost* host = standin::TStandInHost::Installed();
    return host ? reinterpret_cast<Fn>(host->FindExport(module, name)) : nullptr;
}

} // namespace

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// What the stand-in "Projora" library hands out as its "GetWorkspace".
STANDIN_EXPORT void StandInHost_GetWorkspace(IHostWorkspace** workspace) {
    if (auto fn = Find<GetWorkspaceFn>(kProjoraModule, "GetWorkspace")) fn(workspace);
}

STANDIN_EXPORT void ClientAPI_ForceFileNameExtension(const WideString& path, const WideString& extension,
                                                     WideString& result) {
    if (auto fn = Find<ForceFileNameExtensionFn>(kHostProgramModule, "ClientAPI_ForceFileNameExtension"))
        fn(path, extension, result);
}

STANDIN_EXPORT void ClientAPI_EraseFile(const WideString& path) {
    if (auto fn = Find<EraseFileFn>(kHostProgramModule, "ClientAPI_EraseFile")) fn(path);
}

STANDIN_EXPORT bool VFSAPI_VFS_FileExists(const WideString& path) {
    auto fn = Find<FileExistsFn>(kHostProgramModule, "VFSAPI_VFS_FileExists");
    return fn && fn(path);
}

STANDIN_EXPORT bool VFSAPI_VFS_DeleteFile(const WideString& path, std::int32_t flags) {
    auto fn = Find<DeleteFileFn>(kHostProgramModule, "VFSAPI_VFS_DeleteFile");
    return fn && fn(path, flags);
}

STANDIN_EXPORT void VFSAPI_VFS_ExtractFileExt(const WideString& path, WideString& extension) {
    if (auto fn = Find<ExtractFileExtFn>(kHostProgramModule, "VFSAPI_VFS_ExtractFileExt"))
        fn(path, extension);
}

STANDIN_EXPORT void ClientAPI_ProcessMessages() {
    standin::TStandInHost* host = standin::TStandInHost::Installed();
    if (host && host->MessageLoop) host->MessageLoop();
}
