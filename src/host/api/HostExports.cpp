/*
 * Binds the host's exported functions by module and export name at each call and wraps them as
 * UTF-8 functions. Every wrapper goes through FindExport, which asks the finder set by
 * SetHostExportFinder or, when none is set, the native one. A missing export makes the wrapper
 * return none, false or empty text. Text is converted to UTF-16 before a call and results back to
 * UTF-8.
 */
#include "host/api/HostExports.h"

#include "platform/DynamicLibrary.h"
#include "support/Utf16.h"

namespace corvane {
namespace {

const IHostExportFinder* processFinder = nullptr;

// Only modules already loaded into the host process are searched (by the platform's file name of the module);
// none is ever loaded here.
class TLoadedModuleExports final : public IHostExportFinder {
public:
    void* FindExport(std::string_view module, std::string_view name) const override {
        // An empty module name is passed on as an empty file name rather than being mapped through
        // NativeLibraryFileName.
        const std::string fileName = module.empty() ? std::string() : platform::NativeLibraryFileName(module);
        const auto library = platform::DynamicLibrary::FindLoaded(fileName);
        return library ? library->Symbol(std::string(name).c_str()) : nullptr;
    }
};

template <typename Fn> Fn FindExport(std::string_view module, std::string_view name) {
    // Reads the process-wide finder on every call, so SetHostExportFinder takes effect at the next
    // wrapper call; the cast gives the address the type Fn without any check of the export's
    // signature.
    const IHostExportFinder& finder = processFinder ? *processFinder : NativeHostExportFinder();
    return reinterpret_cast<Fn>(finder.FindExport(module, name));
}

} // namespace

const IHostExportFinder& NativeHostExportFinder() {
    static const TLoadedModuleExports finder;
    return finder;
}

void SetHostExportFinder(const IHostExportFinder* finder) {
    processFinder = finder;
}

ComPtr<IHostWorkspace> GetWorkspace() {
    ComPtr<IHostWorkspace> workspace;
    // Put hands the export the empty slot; without the export, the empty pointer is returned.
    if (auto fn = FindExport<GetWorkspaceFn>(kProjoraModule, "GetWorkspace")) fn(workspace.Put());
    return workspace;
}

ComPtr<IWavoraChartCollection> GetChartCollectionByFilename(const std::string& path) {
    ComPtr<IWavoraChartCollection> collection;
    if (auto fn = FindExport<WavoraGetChartCollectionByFilenameFn>(kWavoraModule,
                                                                   "WavoraAPI_GetChartCollectionByFilename"))
        fn(collection.Put(), path.c_str());
    return collection;
}

std::string ForceFileNameExtension(std::string_view path, std::string_view extension) {
    auto fn = FindExport<ForceFileNameExtensionFn>(kHostProgramModule, "ClientAPI_ForceFileNameExtension");
    if (!fn) return {};
    WideString result;
    fn(Utf8ToWide(path), Utf8ToWide(extension), result);
    return WideToUtf8(result);
}

void EraseFile(std::string_view path) {
    if (auto fn = FindExport<EraseFileFn>(kHostProgramModule, "ClientAPI_EraseFile")) fn(Utf8ToWide(path));
}

bool VfsFileExists(std::string_view path) {
    auto fn = FindExport<FileExistsFn>(kHostProgramModule, "VFSAPI_VFS_FileExists");
    // Short-circuits: a missing export answers false without a call.
    return fn && fn(Utf8ToWide(path));
}

bool VfsDeleteFile(std::string_view path) {
    auto fn = FindExport<DeleteFileFn>(kHostProgramModule, "VFSAPI_VFS_DeleteFile");
    return fn && fn(Utf8ToWide(path), 0);
}

std::string VfsExtractFileExt(std::string_view path) {
    auto fn = FindExport<ExtractFileExtFn>(kHostProgramModule, "VFSAPI_VFS_ExtractFileExt");
    if (!fn) return {};
    WideString extension;
    fn(Utf8ToWide(path), extension);
    return WideToUtf8(extension);
}

ProcessMessagesFn FindHostMessageLoop() {
    return FindExport<ProcessMessagesFn>(kHostProgramModule, "ClientAPI_ProcessMessages");
}

} // namespace corvane
