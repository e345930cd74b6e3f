// Counting the points a document takes: the limit of points one document may hold, and a progress bar for
// loading and saving on standard error, shown only on a terminal and only for work that lasts over a second.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace corvane::standin {

// Sensible for a machine of a few GB: the points take 16 bytes each in the viewer, and about 55 as text.
inline constexpr std::size_t kDefaultPointLimit = 10'000'000;

// Process-wide: the most points one document takes, how many points a load brings (asked when the first
// point arrives, for the percentage; 0 when unknown), and what to do when a document gets its first chart.
struct TLoadSettings {
    std::size_t PointLimit = kDefaultPointLimit;
    std::function<std::size_t()> ExpectedPoints;
    std::function<void()> LoadingStarts;
};
TLoadSettings& LoadSettings();

class TProgressBar {
public:
    TProgressBar(std::string what, std::size_t total);
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;
    ~TProgressBar();
    void Update(std::size_t done);
    // "Loading  45% [#########           ] 1,350,000 of 3,000,000 points"
    static std::string Line(const std::string& what, std::size_t done, std::size_t total);

private:
    std::string what_;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool terminal_;
    bool shown_ = false;
};

// The loading of one document.
class TLoadCounter {
public:
    // False, and the limit is reached, when the document holds its most points already.
    bool AddPoint();
    bool LimitReached() const { return limitReached_; }
    std::size_t Points() const { return points_; }
    void Finish();

private:
    std::size_t points_ = 0;
    bool limitReached_ = false;
    std::unique_ptr<TProgressBar> bar_;
};

} // namespace corvane::standin
