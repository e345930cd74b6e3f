/*
 * Writes a waveform document's files through TOutput, which either keeps its text in memory or
 * streams it in 1 MiB blocks to a temporary file that Commit later renames over the target.
 * WriteDocumentJson writes every chart and wave point by point as JSON numbers. WriteViewerPage
 * places chart layouts in a JSON block between the inlined stylesheets and scripts, with y values
 * and shared x arrays as base64 doubles. A caller makes one TOutput per file, appends to it, calls
 * Finish and then Commit; a TOutput destroyed before Commit removes its temporary file.
 */
#include "standins/wavora/DocumentFiles.h"

#include "platform/PlatformError.h"
#include "standins/wavora/ChartImage.h"
#include "standins/wavora/Utf8Text.h"
#include "standins/wavora/ViewerAssets.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace corvane::standin {
namespace {

// The buffer is written out once it holds this many bytes, 1 MiB.
constexpr std::size_t kBlock = 1 << 20;
// Progress is reported once every 65536 points, counted across all charts of the document rather
// than per wave.
constexpr std::size_t kProgressEvery = 1 << 16;

std::string_view Boolean(bool value) {
    return value ? "true" : "false";
}

// A JSON string that may stand inside a script element: no "<" can close it.
std::string ScriptJsonString(std::string_view text) {
    std::string json = JsonString(text);
    std::string safe;
    for (char c : json) safe += c == '<' ? std::string_view("\\u003c") : std::string_view(&c, 1);
    return safe;
}

// Each point becomes an array of four numbers in TPointStore order: x real, x imaginary, y real, y
// imaginary. The written count is shared by all waves, so the callback sees document-wide totals.
void WriteWaveJson(TOutput& out, const TWave& wave, std::size_t& written, const TPointsWritten& progress) {
    out.Append("{\"name\": " + JsonString(wave.Name) + ", \"unit\": " + JsonString(wave.Unit) +
               ", \"hidden\": " + std::string(Boolean(wave.Hidden)) +
               ", \"complex\": " + std::string(Boolean(wave.Complex)) + ", \"points\": [");
    for (std::size_t p = 0; p < wave.Points.size(); ++p) {
        const auto point = wave.Points[p];
        out.Append(p ? ",[" : "[");
        for (std::size_t v = 0; v < 4; ++v) {
            if (v) out.Append(",");
            out.AppendNumber(point[v]);
        }
        out.Append("]");
        // With kProgressEvery at 65536 the callback fires at 65536, 131072 and so on; an empty
        // progress function is never called.
        if (++written % kProgressEvery == 0 && progress) progress(written);
    }
    out.Append("]}");
}

// The x values of the curves' waves, each distinct array once; the index of each wave's array.
struct TXArrays {
    // Distinct x arrays in the order first met; a curve's "x" field is an index into this list.
    std::vector<const TValueBlocks*> Arrays;
    // Memo from wave to array index, so a wave seen again, for example one pass after another of a
    // nested sweep, costs no array comparison.
    std::vector<std::pair<const TWave*, std::size_t>> OfWave;

    // A wave whose x values equal an array already listed, element by element, reuses its index;
    // otherwise its array is appended. Example: three transient waves sampled at the same time
    // points all get index 0, and the page carries that array once.
    std::size_t IndexOf(const TWave* wave) {
        for (const auto& [known, index] : OfWave)
            if (known == wave) return index;
        const auto& x = wave->Points.XReal();
        // Arrays of equal size are compared in full, so the cost grows with the number of distinct
        // arrays times their length.
        std::size_t index = 0;
        while (index < Arrays.size() && *Arrays[index] != x) ++index;
        // Pointers into the waves' own stores are kept, so the waves must outlive this object;
        // here it lives for a single WriteChartData call.
        if (index == Arrays.size()) Arrays.push_back(&x);
        OfWave.emplace_back(wave, index);
        return index;
    }
};

// Legend names and colours are both indexed by legend position, so a curve's "legend" number picks
// its colour through the same index passed to WaveColour.
void WriteChartData(TOutput& out, const TChartLayout& layout) {
    TXArrays xs;
    std::string panels;
    out.Append("{\"title\": " + ScriptJsonString(layout.Title) + ", \"analysisTitle\": " +
               ScriptJsonString(layout.AnalysisTitle) + ", \"xName\": " + ScriptJsonString(layout.XTitle) +
               ", \"xUnit\": " + ScriptJsonString(layout.XUnit) +
               ", \"log\": " + std::string(Boolean(layout.X.Logarithmic)) + ", \"xMin\": ");
    out.AppendNumber(layout.X.Minimum);
    out.Append(", \"xMax\": ");
    out.AppendNumber(layout.X.Maximum);
    out.Append(", \"legend\": [");
    for (std::size_t i = 0; i < layout.Legend.size(); ++i)
        out.Append((i ? ", " : "") + ScriptJsonString(layout.Legend[i]));
    out.Append("], \"colours\": [");
    for (std::size_t i = 0; i < layout.Legend.size(); ++i)
        out.Append((i ? ", \"" : "\"") + WaveColour(i) + "\"");
    out.Append("],\n \"panels\": [");
    // One buffer serves every curve and is cleared before each.
    std::vector<double> values;
    for (std::size_t p = 0; p < layout.Panels.size(); ++p) {
        const TPanel& panel = layout.Panels[p];
        out.Append((p ? ",\n  {\"title\": " : "\n  {\"title\": ") + ScriptJsonString(panel.Title) +
                   ", \"unit\": " + ScriptJsonString(panel.Unit) + ", \"curves\": [");
        for (std::size_t c = 0; c < panel.Curves.size(); ++c) {
            const TCurve& curve = panel.Curves[c];
            out.Append((c ? ",\n   {\"legend\": " : "\n   {\"legend\": ") + std::to_string(curve.Legend) +
                       ", \"x\": " + std::to_string(xs.IndexOf(curve.Wave)) +
                       ", \"begin\": " + std::to_string(curve.Begin) +
                       ", \"end\": " + std::to_string(curve.End) + ", \"y\": \"");
            // The y values follow the panel's quantity, so one complex wave gives different arrays
            // in a magnitude panel and a phase panel. Only points [Begin, End) are encoded, while
            // x is written whole and begin and end locate the pass within it.
            values.clear();
            for (std::size_t i = curve.Begin; i < curve.End; ++i)
                values.push_back(QuantityValue(curve.Wave->Points[i], panel.Quantity));
            out.AppendBase64(values);
            out.Append("\"}");
        }
        out.Append("]}");
    }
    // The x arrays come after the panels because xs.Arrays is only complete once every curve has
    // asked for its index.
    out.Append("],\n \"xs\": [");
    for (std::size_t i = 0; i < xs.Arrays.size(); ++i) {
        out.Append(i ? ",\n  \"" : "\n  \"");
        // TValueBlocks keeps its values in separate blocks, so they are copied into one contiguous
        // vector before encoding.
        std::vector<double> x(xs.Arrays[i]->size());
        for (std::size_t v = 0; v < x.size(); ++v) x[v] = (*xs.Arrays[i])[v];
        out.AppendBase64(x);
        out.Append("\"");
    }
    out.Append("]}");
}

} // namespace

// The name is "." + file name + a random hex part + ".tmp" in the target's directory, so the later
// rename stays within one directory. Up to 16 names are tried and only EEXIST leads to another
// try. Any other error returns -1 at once with errno set by open, and 16 collisions in a row also
// give -1.
int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
    const std::filesystem::path target(path);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        // %08x pads the random number to eight hex digits.
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        temporary = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The constructor throws when no temporary file can be made, so a TOutput with a path holds an
// open descriptor until Finish. The reserve allows one block plus 4096 bytes of overshoot, because
// Append adds a whole text before checking the size.
TOutput::TOutput(const std::string& path, TCancelCheck cancelled)
    : path_(path), cancelled_(std::move(cancelled)) {
    descriptor_ = CreateTemporaryBeside(path, temporary_);
    if (descriptor_ < 0) platform::ThrowLastSystemError("Cannot create " + path);
    buffer_.reserve(kBlock + 4096);
}

// Closes a descriptor left open when Finish was never reached and unlinks a temporary that Commit
// has not renamed, so an exception during a save leaves no stray file; an in-memory output has
// neither.
TOutput::~TOutput() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

// In memory the buffer just keeps growing, because Flush returns at once without a descriptor.
void TOutput::Append(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kBlock) Flush();
}

void TOutput::AppendNumber(double value) {
    // NaN and the infinities have no JSON form, so they are written as null.
    if (!std::isfinite(value)) return Append("null");
    std::array<char, 32> text{};
    // to_chars without a format gives the shortest text that reads back to the same double, e.g.
    // 0.1 stays "0.1"; 32 characters hold any double.
    Append(std::string_view(text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr));
}

// Encodes the doubles' bytes in memory order as standard padded base64, four digits for each three
// bytes. Example: one double is 8 bytes, in groups of 3, 3 and 2, giving 12 characters ending in
// one '='. An empty vector writes nothing.
void TOutput::AppendBase64(const std::vector<double>& values) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    const std::size_t size = values.size() * sizeof(double);
    std::array<char, 4> group{};
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = std::min<std::size_t>(3, size - i);
        const unsigned word =
            (bytes[i] << 16) | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        // d <= left keeps left + 1 digits: two for one byte, three for two, four for three; the
        // rest of the group of four is '='.
        for (std::size_t d = 0; d < 4; ++d) group[d] = d <= left ? kDigits[(word >> (18 - 6 * d)) & 63] : '=';
        buffer_.append(group.data(), group.size());
        // Digits go straight into buffer_, so the block-size check that Append does is repeated
        // here.
        if (buffer_.size() >= kBlock) Flush();
    }
}

// Cancellation is checked once per block, before writing, and ESaveCancelled leaves the partial
// temporary file for the destructor to remove. The loop retries after EINTR and continues after
// partial writes. A result of zero counts as an error, like a negative one.
void TOutput::Flush() {
    if (descriptor_ < 0) return;
    if (cancelled_ && cancelled_()) throw ESaveCancelled{};
    std::string_view bytes = buffer_;
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) platform::ThrowLastSystemError("Cannot write " + path_);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    buffer_.clear();
}

std::string TOutput::Finish() {
    // In memory the whole text is handed back by moving the buffer out.
    if (descriptor_ < 0) return std::move(buffer_);
    Flush();
    const int descriptor = descriptor_;
    // The descriptor is marked closed before close runs, so the destructor never closes it a
    // second time, even when close fails and throws.
    descriptor_ = -1;
    // Errors from delayed writes can first appear at close, so a failed close is reported as a
    // write failure.
    if (::close(descriptor) != 0) platform::ThrowLastSystemError("Cannot write " + path_);
    return {};
}

// Expects Finish to have run. rename replaces the path in one step. Clearing the temporary name
// stops the destructor from unlinking the file that now lives at the path.
void TOutput::Commit() {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0)
        platform::ThrowLastSystemError("Cannot write " + path_);
    temporary_.clear();
}

void WriteDocumentJson(TOutput& out, const TChartCollection& collection, const TPointsWritten& progress) {
    // One count for the whole document, passed to every WriteWaveJson call.
    std::size_t written = 0;
    out.Append("{\"charts\": [");
    for (std::size_t c = 0; c < collection.Charts.size(); ++c) {
        const TChart& chart = *collection.Charts[c].Get();
        out.Append(c ? ",\n  " : "\n  ");
        out.Append("{\"title\": " + JsonString(chart.Title) + ", \"x\": {\"name\": " +
                   JsonString(chart.XName) + ", \"unit\": " + JsonString(chart.XUnit) +
                   ", \"log\": " + std::string(Boolean(chart.XLogarithmic)) + ", \"min\": ");
        out.AppendNumber(chart.XMinimum);
        out.Append(", \"max\": ");
        out.AppendNumber(chart.XMaximum);
        out.Append("},\n   \"waves\": [");
        for (std::size_t w = 0; w < chart.Waves.size(); ++w) {
            out.Append(w ? ",\n     " : "\n     ");
            WriteWaveJson(out, *chart.Waves[w].Get(), written, progress);
        }
        out.Append("]}");
    }
    out.Append("]}\n");
}

// The deck name is escaped as XML for the title element and as JSON inside the data block. The
// block's application/json type keeps the browser from running it, and ScriptJsonString keeps its
// text from closing the element.
void WriteViewerPage(TOutput& out, const std::vector<TChartLayout>& layouts, std::string_view deckName,
                     std::string_view date) {
    out.Append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    out.Append(XmlText(deckName));
    out.Append(" - waveforms</title>\n<style>\n");
    out.Append(kUplotCss);
    out.Append(kViewerCss);
    out.Append("</style>\n</head>\n<body>\n<div id=\"app\"></div>\n<script type=\"application/json\" "
               "id=\"viewer-data\">\n{\"deck\": " +
               ScriptJsonString(deckName) + ", \"date\": " + ScriptJsonString(date) + ", \"charts\": [");
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        out.Append(i ? ",\n" : "\n");
        WriteChartData(out, layouts[i]);
    }
    out.Append("]}\n</script>\n<script>\n");
    out.Append(kUplotJs);
    out.Append("\n</script>\n<script>\n");
    out.Append(kViewerJs);
    out.Append("\n</script>\n</body>\n</html>\n");
}

} // namespace corvane::standin
