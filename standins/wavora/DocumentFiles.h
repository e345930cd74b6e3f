// The files of a waveform document: the document as JSON and the interactive viewer page, written in large
// blocks as they are made, so that a document of millions of points never sits in memory as text.
#pragma once

#include "standins/wavora/ChartLayout.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// Text written to a new file in large blocks (created as platform::WriteNewFile does), or kept in memory
// when no path is given. Raises EPlatformError.
class TOutput {
public:
    TOutput() = default; // in memory
    explicit TOutput(const std::string& path);
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;
    ~TOutput();

    void Append(std::string_view text);
    // The shortest text that reads back as the same value; null for values JSON cannot hold.
    void AppendNumber(double value);
    void AppendBase64(const std::vector<double>& values);
    // Flushes and closes the file; the text kept in memory.
    std::string Finish();

private:
    void Flush();

    std::string path_;
    int descriptor_ = -1;
    std::string buffer_;
};

// Called now and then with the points written so far.
using TPointsWritten = std::function<void(std::size_t points)>;

// {"charts": [{"title", "x": {name, unit, log, min, max}, "waves": [{name, unit, hidden, complex, points:
// [[x re, x im, y re, y im], ...]}]}]}
void WriteDocumentJson(TOutput& out, const TChartCollection& collection, const TPointsWritten& progress = {});

// One self-contained page: the charting library, the viewer's code and the charts' data.
void WriteViewerPage(TOutput& out, const std::vector<TChartLayout>& layouts, std::string_view deckName,
                     std::string_view date);

} // namespace corvane::standin
