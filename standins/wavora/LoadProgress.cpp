/*
 * Shows loading and saving progress on standard error and enforces the process-wide point limit.
 * TLoadCounter counts each point a document receives and refuses points past
 * LoadSettings().PointLimit. It creates a TProgressBar on the first point, and that bar stays
 * silent off a terminal and for its first second.
 */
#include "standins/wavora/LoadProgress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace corvane::standin {
namespace {

constexpr std::size_t kUpdateEvery = 1 << 16;
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr int kBarWidth = 20;

// 1,350,000
std::string Grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    // Commas go in from the right: 1350000 gets one before "000", then one before "350", giving
    // 1,350,000.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

} // namespace

TLoadSettings& LoadSettings() {
    static TLoadSettings settings;
    return settings;
}

TProgressBar::TProgressBar(std::string what, std::size_t total)
    : what_(std::move(what)), total_(total), terminal_(::isatty(STDERR_FILENO) == 1) {}

TProgressBar::~TProgressBar() {
    if (shown_) std::fputs("\r\033[K", stderr);
}

std::string TProgressBar::Line(const std::string& what, std::size_t done, std::size_t total) {
    if (total == 0) return what + " " + Grouped(done) + " points";
    // Capped at 100 so a load above its expected total still draws a full bar; 45% fills 9 of 20
    // cells.
    const std::size_t percent = std::min<std::size_t>(100, done * 100 / total);
    const std::size_t filled = percent * kBarWidth / 100;
    char head[16];
    std::snprintf(head, sizeof head, "%3zu%%", percent);
    return what + " " + head + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, ' ') + "] " +
           Grouped(done) + " of " + Grouped(total) + " points";
}

void TProgressBar::Update(std::size_t done) {
    if (!terminal_ || std::chrono::steady_clock::now() - start_ < kQuietFor) return;
    std::fprintf(stderr, "\r\033[K%s", Line(what_, done, total_).c_str());
    std::fflush(stderr);
    shown_ = true;
}

bool TLoadCounter::AddPoint() {
    // A refused point leaves the count unchanged, so every later call is refused too. Resetting
    // the bar clears its line.
    if (points_ >= LoadSettings().PointLimit) {
        limitReached_ = true;
        bar_.reset();
        return false;
    }
    if (points_ == 0) {
        const auto& expected = LoadSettings().ExpectedPoints;
        bar_ = std::make_unique<TProgressBar>("Loading results", expected ? expected() : 0);
    }
    if (++points_ % kUpdateEvery == 0 && bar_) bar_->Update(points_);
    return true;
}

void TLoadCounter::Finish() {
    bar_.reset();
}

} // namespace corvane::standin
