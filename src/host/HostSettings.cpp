/*
 * Reaches the host's simulation server and its settings, and names the per-user preference folder
 * that holds "TevSim.ini". Server access goes through the host client: GetSimServerModule starts
 * the server when it is not loaded, while GetLoadedSimServerModule only asks. The folder is the
 * user settings root plus a name taken from the registry, else from an ini file beside the host
 * executable, else a default. That name is resolved once and cached until SetPreferencePlatform
 * swaps the platform. The component helpers walk a component's model implementations and
 * parameters to form the designator the netlist writes.
 */
#include "host/HostSettings.h"

#include "support/Text.h"
#include "support/Utf16.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace corvane {
namespace {

// Server name passed to the host client, and also the settings name of the reader and the writer.
constexpr char16_t kSimServerName[] = u"Sim";

#ifdef _WIN32
// Joins the settings root to the folder name, and the folder to the file name.
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// Builds the path from std::u8string, so the bytes are read as UTF-8 and not in the narrow native
// encoding.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Strips spaces, tabs, CR and LF at both ends; empty or all-blank text gives an empty string.
// Example: "  a b \r" gives "a b".
std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The value of key in section of an ini file (both names letter case ignored); none when either is missing.
std::optional<std::string> ReadIniValue(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key) {
    // A file that cannot be opened fails the first getline, so the result is none. Lines before
    // the first section header never match, because inSection starts false.
    std::ifstream in(file, std::ios::binary);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        const std::string trimmed = TrimBlanks(line);
        // Any bracketed line switches sections, so a repeated section of the same name is entered
        // again.
        if (trimmed.starts_with('[') && trimmed.ends_with(']')) {
            inSection =
                SameText(TrimBlanks(std::string_view(trimmed).substr(1, trimmed.size() - 2)), section);
            continue;
        }
        // Lines without '=' are skipped, and the first matching key wins. Example: "  Application
        // = Prefs " inside the section gives "Prefs", while "Application=" gives an empty string,
        // not none.
        const auto equals = trimmed.find('=');
        if (inSection && equals != std::string::npos && SameText(TrimBlanks(trimmed.substr(0, equals)), key))
            return TrimBlanks(trimmed.substr(equals + 1));
    }
    return std::nullopt;
}

#ifdef _WIN32

class TNativePreferencePlatform final : public IPreferencePlatform {
public:
    std::optional<std::string> PreferenceLocationFromRegistry() const override {
        // Two calls are made. The first asks only for the size in bytes, terminator included; the
        // second fills a buffer of that many wide characters.
        DWORD bytes = 0;
        const wchar_t* key = L"Software\\Lumora2004\\Preference Location";
        if (RegGetValueW(HKEY_CURRENT_USER, key, L"Application", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS)
            return std::nullopt;
        std::wstring value(bytes / sizeof(wchar_t), L'\0');
        if (RegGetValueW(HKEY_CURRENT_USER, key, L"Application", RRF_RT_REG_SZ, nullptr, value.data(),
                         &bytes) != ERROR_SUCCESS)
            return std::nullopt;
        // Cuts at the first terminator. Example: a 5-character value reports 12 bytes, the buffer
        // holds 6 characters, and wcsnlen leaves 5.
        value.resize(wcsnlen(value.c_str(), value.size()));
        return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
    }
    std::string HostProgramFolder() const override {
        // GetModuleFileNameW with a null module names the running executable and returns the count
        // of characters copied, which the resize keeps.
        std::wstring path(32768, L'\0');
        path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
        const std::string utf8 =
            WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
        // Example: "C:\App\host.exe" gives "C:\App"; a path without any separator gives an empty
        // folder.
        const auto separator = utf8.find_last_of("\\/");
        return separator == std::string::npos ? std::string() : utf8.substr(0, separator);
    }
    std::string UserSettingsFolder() const override {
        // Empty when APPDATA is not set.
        const wchar_t* appData = _wgetenv(L"APPDATA");
        if (!appData) return {};
        return WideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(appData), wcslen(appData)));
    }
};

#else

class TNativePreferencePlatform final : public IPreferencePlatform {
public:
    // There is no registry here: the host's preference location comes from "PrefFolder.ini" or the default.
    std::optional<std::string> PreferenceLocationFromRegistry() const override { return std::nullopt; }
    std::string HostProgramFolder() const override {
        std::error_code error;
        // When /proc/self/exe cannot be read the folder is empty. The ini path built from it is
        // then the relative "System/PrefFolder.ini".
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) return {};
        const auto folder = program.parent_path().u8string();
        return std::string(folder.begin(), folder.end());
    }
    std::string UserSettingsFolder() const override {
        // A relative XDG_CONFIG_HOME is ignored. After it come HOME, then the password database
        // entry; the result is empty when none of them gives a folder.
        const char* configHome = std::getenv("XDG_CONFIG_HOME");
        if (configHome && configHome[0] == '/') return configHome;
        const char* home = std::getenv("HOME");
        if (home && home[0] != '\0') return std::string(home) + "/.config";
        const passwd* user = getpwuid(getuid());
        return user && user->pw_dir ? std::string(user->pw_dir) + "/.config" : std::string();
    }
};

#endif

// None means NativePreferencePlatform; it is replaced through SetPreferencePlatform.
const IPreferencePlatform* preferencePlatform = nullptr;
std::optional<std::string> preferenceFolderName; // resolved once per process

const IPreferencePlatform& Platform() {
    return preferencePlatform ? *preferencePlatform : NativePreferencePlatform();
}

std::string ResolvePreferenceFolderName() {
    // Each result starts with a separator so it can be appended straight to the settings root. A
    // registry value wins over the ini file, and the ini file wins over the default.
    const std::string separator(1, kPathSeparator);
    if (auto fromRegistry = Platform().PreferenceLocationFromRegistry()) return separator + *fromRegistry;
    std::string programFolder = Platform().HostProgramFolder();
#ifdef _WIN32
    // Windows file names ignore letter case, so upper-casing changes only the spelling of the path
    // there.
    programFolder = UpperCase(programFolder);
#endif
    // Example: program folder "/opt/host" gives "/opt/host/System/PrefFolder.ini", searched for
    // key "Application" in section "Preference Location".
    const auto iniFile = PathFromUtf8(programFolder) / "System" / "PrefFolder.ini";
    if (auto fromIni = ReadIniValue(iniFile, "Preference Location", "Application"))
        return separator + *fromIni;
    // Neither source named a folder, so the default name is used.
    return separator + "Lumora2004";
}

// The settings reader and the settings writer both come from this manager.
ComPtr<ISettingsManager> GetSettingsManager(IHostClient* client) {
    ComPtr<ISettingsManager> manager;
    Check(client->GetSettingsManager(manager.Put()));
    return manager;
}

} // namespace

const IPreferencePlatform& NativePreferencePlatform() {
    static const TNativePreferencePlatform platform;
    return platform;
}

void SetPreferencePlatform(const IPreferencePlatform* platform) {
    preferencePlatform = platform;
    preferenceFolderName.reset();
}

// Asks for the module without starting it; no host client gives none.
ComPtr<IHostModule> GetLoadedSimServerModule() {
    IHostClient* client = GetHostClient();
    if (!client) return nullptr;
    ComPtr<IHostModule> module;
    Check(client->GetServerModule(kSimServerName, module.Put()));
    return module;
}

ComPtr<IHostModule> GetSimServerModule() {
    IHostClient* client = GetHostClient();
    if (!client) return nullptr;
    // A loaded server is used as it is. StartServer is called only when the server is not loaded,
    // and a start that reports false gives none.
    if (auto module = GetLoadedSimServerModule()) return module;
    bool started = false;
    Check(client->StartServer(kSimServerName, started));
    return started ? GetLoadedSimServerModule() : nullptr;
}

ComPtr<ISimServerOptions> GetSimOptions() {
    auto module = GetSimServerModule();
    return QueryAs<ISimServerOptions>(module.Get());
}

// Goes through GetSimOptions, so this may start the server.
ComPtr<ICorvaneOptions> GetCorvaneOptions() {
    auto simOptions = GetSimOptions();
    if (!simOptions) return nullptr;
    ComPtr<ICorvaneOptions> options;
    Check(simOptions->GetCorvaneOptions(options.Put()));
    return options;
}

// The reader is opened on the full path from GetSimSettingsFileName, which also creates the
// preference folder.
ComPtr<ISettingsReader> GetSimSettingsReader() {
    IHostClient* client = GetHostClient();
    if (!client) return nullptr;
    auto manager = GetSettingsManager(client);
    if (!manager) return nullptr;
    ComPtr<ISettingsReader> reader;
    Check(manager->GetReader(kSimServerName, Utf8ToWide(GetSimSettingsFileName()), reader.Put()));
    return reader;
}

ComPtr<ISettingsWriter> GetSimSettingsWriter() {
    IHostClient* client = GetHostClient();
    if (!client) return nullptr;
    auto manager = GetSettingsManager(client);
    if (!manager) return nullptr;
    ComPtr<ISettingsWriter> writer;
    Check(manager->GetWriter(kSimServerName, writer.Put()));
    return writer;
}

bool DisplayGraphsEnabled() {
    if (!GetHostClient()) return true;
    // With the server loaded, its settings object answers, and true stands when there is none.
    // Otherwise the ini file is read through the host with default false, so the server is not
    // started just to read this flag.
    if (GetLoadedSimServerModule()) {
        auto options = GetCorvaneOptions();
        bool display = true;
        if (options) Check(options->GetDisplayGraphs(display));
        return display;
    }
    auto reader = GetSimSettingsReader();
    bool display = false;
    if (reader) Check(reader->ReadBoolean(kCorvaneSettingsSection, u"DisplayGraphs", false, display));
    return display;
}

// Unlike DisplayGraphsEnabled, this may start the server, because GetCorvaneOptions starts it on
// demand.
bool CloseGraphsEnabled() {
    auto options = GetCorvaneOptions();
    bool close = false;
    if (options) Check(options->GetCloseGraphs(close));
    return close;
}

std::string GetHostPreferenceFolder() {
    // Resolved on first use only; later calls reuse the cached name even if the registry or the
    // ini file has changed since.
    if (!preferenceFolderName) preferenceFolderName = ResolvePreferenceFolderName();
    const std::string root = Platform().UserSettingsFolder();
    if (root.empty()) return {};
    // Example: root "/home/u/.config" and name "/Prefs" give "/home/u/.config/Prefs".
    const std::string folder = root + *preferenceFolderName;
    std::error_code
        ignored; // a folder that cannot be made shows later as a settings file that cannot be read
    // The per-user settings root may itself be missing on a fresh account, so it is made as well.
    std::filesystem::create_directories(PathFromUtf8(folder), ignored);
    return folder;
}

std::string GetSimSettingsFileName() {
    std::string folder = GetHostPreferenceFolder();
    if (folder.empty()) return {}; // no settings root: never a path at the top of the file system
    // Example: "/home/u/.config/Prefs" becomes "/home/u/.config/Prefs/TevSim.ini". A folder that
    // already ends in the separator gets none added.
    if (!folder.ends_with(kPathSeparator)) folder += kPathSeparator;
    return folder + "TevSim.ini";
}

ComPtr<IModelImplementation> FindCurrentSimImplementation(IHostComponent* component) {
    if (!component) return nullptr;
    std::int32_t count = 0;
    Check(component->GetImplementationCount(count));
    // Returns the first implementation whose model type is "SIM" in any letter case and whose
    // current flag is set. Null implementations are skipped.
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IModelImplementation> implementation;
        Check(component->GetImplementation(i, implementation.Put()));
        if (!implementation) continue;
        WideString modelType;
        Check(implementation->GetModelType(modelType));
        if (!SameText(WideToUtf8(modelType), "SIM")) continue;
        bool current = false;
        Check(implementation->GetIsCurrent(current));
        if (current) return implementation;
    }
    return nullptr;
}

ComPtr<IImplementationParameter> FindImplementationParameter(IModelImplementation* implementation,
                                                             std::string_view name) {
    if (!implementation) return nullptr;
    std::int32_t count = 0;
    Check(implementation->GetParameterCount(count));
    for (std::int32_t i = 0; i < count; ++i) {
        ComPtr<IImplementationParameter> parameter;
        Check(implementation->GetParameter(i, parameter.Put()));
        // Null parameters are skipped; the search goes in index order.
        if (!parameter) continue;
        WideString parameterName;
        Check(parameter->GetName(parameterName));
        if (SameText(WideToUtf8(parameterName), name)) return parameter;
    }
    return nullptr;
}

std::string GetSpicePrefix(IHostComponent* component) {
    auto implementation = FindCurrentSimImplementation(component);
    auto parameter = FindImplementationParameter(implementation.Get(), "Spice Prefix");
    if (!parameter) return {};
    WideString value;
    Check(parameter->GetValue(value));
    return WideToUtf8(value);
}

std::string GetSpiceDesignator(IHostComponent* component) {
    if (!component) return {};
    const std::string prefix = GetSpicePrefix(component);
    WideString designatorText;
    Check(component->GetDesignator(designatorText));
    std::string designator = WideToUtf8(designatorText);
    // Only the first letters are compared, with case ignored. Example: prefix "X" and designator
    // "U1" give "XU1", prefix "X" and "x1" stay "x1", and an empty prefix leaves the designator
    // unchanged.
    if (!prefix.empty() && !designator.empty() && UpperChar(prefix[0]) != UpperChar(designator[0]))
        return prefix + designator;
    return designator;
}

} // namespace corvane
