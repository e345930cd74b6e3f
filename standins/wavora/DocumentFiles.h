// The files of a waveform document: the document as JSON and the interactive viewer page, written in large
// blocks as they are made, so that a document of millions of points never sits in memory as text.
#pragma once

#include "standins/wavora/ChartLayout.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// A new file beside path, named after it, created with O_EXCL|O_NOFOLLOW and mode 0666, so that nothing
// planted is written through and the user's umask decides; gives its descriptor (-1 on failure) and name.
int CreateTemporaryBeside(const std::string& path, std::string& temporary);

// Text written in large blocks to a temporary file beside its path and renamed into place by Commit, so the
// path holds the whole old file or the whole new one; or kept in memory when no path is given. Raises
// EPlatformError, or ESaveCancelled.
class TOutput {
public:
    TOutput() = default; // in memory
    explicit TOutput(const std::string& path, TCancelCheck cancelled = {});
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;
    ~TOutput();

    void Append(std::string_view text);
    // The shortest text that reads back as the same value; null for values JSON cannot hold.
    void AppendNumber(double value);
    void AppendBase64(const std::vector<double>& values);
    // Flushes and closes the file; the text kept in memory.
    std::string Finish();
    // Renames the finished file into place; the temporary file of an output never committed is removed.
    void Commit();

private:
    void Flush();

    std::string path_;
    std::string temporary_;
    TCancelCheck cancelled_;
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
