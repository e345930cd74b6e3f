// Functions exported by the host's program files, bound by name at each use. A missing function makes its
// wrapper do nothing and answer false, none or an empty text.
#pragma once

#include "host/api/HostInterfaces.h"
#include "host/api/WaveformInterfaces.h"

#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kProjoraModule = "Projora.DLL";
inline constexpr std::string_view kWavoraModule = "Wavora.dll";
// The host's main program, which exports the client and file-system functions.
inline constexpr std::string_view kHostProgramModule = "";

// Signatures of the exports, by export name.
using GetWorkspaceFn = void (*)(IHostWorkspace** workspace);
using WavoraGetChartCollectionByFilenameFn = void (*)(IWavoraChartCollection** collection, const char* path);
using ForceFileNameExtensionFn = void (*)(const WideString& path, const WideString& extension,
                                          WideString& result);
using EraseFileFn = void (*)(const WideString& path);
using FileExistsFn = bool (*)(const WideString& path);
using DeleteFileFn = bool (*)(const WideString& path, std::int32_t flags);
using ExtractFileExtFn = void (*)(const WideString& path, WideString& extension);
using ProcessMessagesFn = void (*)();

// Finds exports in the modules already loaded into the host process; never loads a module.
struct IHostExportFinder {
    // The address of the function, or none when the module or the name is missing.
    virtual void* FindExport(std::string_view module, std::string_view name) const = 0;

protected:
    ~IHostExportFinder() = default;
};

// Looks in the modules of the running process (the host's, when the plug-in is loaded into it).
const IHostExportFinder& NativeHostExportFinder();
// Process-wide, like the host client; none restores the native finder.
void SetHostExportFinder(const IHostExportFinder* finder);

// "GetWorkspace" of "Projora.DLL".
ComPtr<IHostWorkspace> GetWorkspace();
// "WavoraAPI_GetChartCollectionByFilename" of "Wavora.dll": the open waveform document of path.
ComPtr<IWavoraChartCollection> GetChartCollectionByFilename(const std::string& path);
// "ClientAPI_ForceFileNameExtension": path with its extension replaced by extension (given without dot).
std::string ForceFileNameExtension(std::string_view path, std::string_view extension);
// "ClientAPI_EraseFile".
void EraseFile(std::string_view path);
// "VFSAPI_VFS_FileExists".
bool VfsFileExists(std::string_view path);
// "VFSAPI_VFS_DeleteFile" with flags 0.
bool VfsDeleteFile(std::string_view path);
// "VFSAPI_VFS_ExtractFileExt": the extension with its dot, or empty.
std::string VfsExtractFileExt(std::string_view path);

// "ClientAPI_ProcessMessages": the message loop of a host program that has no system message queue (a
// stand-in outside Windows), which a waiting plug-in must run so that commands reach it; none elsewhere.
ProcessMessagesFn FindHostMessageLoop();

} // namespace corvane
