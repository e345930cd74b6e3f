/*
 * Decides from the simulator's version answer whether a Quellin run may proceed. The capability
 * word must appear in item 4, and the version must be at least 5.3 with revision j. Major and
 * minor are compared as numbers, then the lowercased revision as text. CheckVersion queries the
 * simulator only for modes other than Corvane.
 */
#include "simulator/VersionGate.h"

#include "support/Text.h"

#include <charconv>
#include <cstdio>

namespace corvane {
namespace {

constexpr int kRequiredMajor = 5;
constexpr int kRequiredMinor = 3;
constexpr char kRequiredRevision[] = "j";
constexpr char kQuellinCapability[] = "QUELLIN_IF";

// 0 for anything that is not a whole number.
int ToInteger(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed. For example, "12a" and "" both give 0, while "-1" gives -1.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

} // namespace

bool VersionSupportsQuellin(const std::array<std::string, TGetVersionInfoScriptRunner::kVersionItems>& info,
                            std::string& message) {
    message.clear();
    if (!ContainsText(info[4], kQuellinCapability)) {
        message = "Corvane installation does not support the Quellin simulator";
        return false;
    }
    const std::string_view version = info[1];
    const std::size_t point = version.find('.');
    const int major = ToInteger(version.substr(0, point));
    // For example, "5.10" gives major 5 and minor 10, compared numerically; "5" with no point
    // gives minor 0.
    const int minor = point == std::string_view::npos ? 0 : ToInteger(version.substr(point + 1));
    const bool tooOld =
        major < kRequiredMajor || (major == kRequiredMajor && minor < kRequiredMinor) ||
        (major == kRequiredMajor && minor == kRequiredMinor && LowerCase(info[2]) < kRequiredRevision);
    if (!tooOld) return true;
    message = "Quellin simulation interface in Corvane version " + info[5] + " is not supported, version " +
              std::to_string(kRequiredMajor) + "." + std::to_string(kRequiredMinor) + kRequiredRevision +
              " or higher is required";
    return false;
}

bool CheckVersion(int mode, std::string& message) {
    message.clear();
    if (mode == kCorvaneMode) return true;
    TGetVersionInfoScriptRunner runner;
    // A failed query returns true with an empty message.
    if (!runner.Run()) return true;
    return VersionSupportsQuellin(runner.VersionInfo, message);
}

} // namespace corvane
