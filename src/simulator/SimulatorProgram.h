// What the plug-in relies on in the simulator program: its executables, the command-line tool's requests and
// the script commands it writes.
#pragma once

#include <string_view>

namespace corvane {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// Files that must exist below the installation directory.
inline constexpr std::string_view kValidationCorvaneExe = "bin\\Corvane.exe";
inline constexpr std::string_view kValidationCommandToolExe = "bin\\cvCommand.exe";
inline constexpr std::string_view kBinFolder = "bin\\";
inline constexpr std::string_view kCorvaneExeName = "corvane.exe";
inline constexpr std::string_view kCommandToolExeName = "cvcommand.exe";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kValidationCorvaneExe = "bin/corvane";
inline constexpr std::string_view kValidationCommandToolExe = "bin/cvcommand";
inline constexpr std::string_view kBinFolder = "bin/";
inline constexpr std::string_view kCorvaneExeName = "corvane";
inline constexpr std::string_view kCommandToolExeName = "cvcommand";
#endif

// Command-line tool requests. The script path is given without its extension.
inline constexpr std::string_view kLaunchExecute = "-launch Execute ";
inline constexpr std::string_view kImmediate = "-immediate ";
inline constexpr std::string_view kAbortCorvane = "-immediate Abort";
inline constexpr std::string_view kAbortQuellin = "-immediate AbortQuellin";
inline constexpr std::string_view kScriptExtension = "cvscr";
// Beside the script, written by the simulator when it abandons the script, holding its reason.
inline constexpr std::string_view kFailureMarkerSuffix = ".failed";

// Script commands.
inline constexpr std::string_view kEchoFile = "Echo /file ";
inline constexpr std::string_view kEchoAppend = "Echo /append ";
inline constexpr std::string_view kClearMessageWindow = "ClearMessageWindow";

} // namespace corvane
