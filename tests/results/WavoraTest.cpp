#include "standins/wavora/Wavora.h"
#include "standins/wavora/ChartImage.h"
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iterator>
#include <numbers>
#include <sstream>

namespace corvane::standin {
namespace {

using testing_support::ReadFileBytes;

// The wave is appended to the chart and also returned, so the caller can fill its points.
ComPtr<TWave> AddWave(TChart& chart, std::string name, std::string unit, bool hidden, bool complex) {
    auto wave = Make<TWave>();
    wave->Name = std::move(name);
    wave->Unit = std::move(unit);
    wave->Hidden = hidden;
    wave->Complex = complex;
    chart.Waves.push_back(wave);
    return wave;
}

class Wavora : public ::testing::Test {
protected:
    // Closes the collection the fixture opened.
    ~Wavora() override { CloseChartCollection(*document_.Get()); }

    // A chart of the document over 0 to 1 ms.
    TChart& AddTransientChart(std::string title) {
        auto chart = Make<TChart>(std::move(title));
        chart->XName = "time";
        chart->XUnit = "s";
        chart->XMaximum = 1e-3;
        document_->Charts.push_back(chart);
        return *chart.Get();
    }

    ::corvane::testing::ScratchDirectory scratch_;
    // scratch_ is declared first, so its folder exists before the collection is opened in it.
    ComPtr<TChartCollection> document_ = OpenChartCollection(scratch_.File("deck.sdf"));
};

TEST_F(Wavora, DocumentsAreFoundByPathThroughTheExports) {
    ComPtr<IWavoraChartCollection> found;
    // The lookup ignores case: DECK.SDF finds the collection opened as deck.sdf.
    WavoraAPI_GetChartCollectionByFilename(found.Put(), scratch_.File("DECK.SDF").c_str());
    EXPECT_EQ(found.Get(), static_cast<IWavoraChartCollection*>(document_.Get()));
    WavoraAPI_GetCurrentChartCollection(found.Put());
    EXPECT_EQ(found.Get(), static_cast<IWavoraChartCollection*>(document_.Get()));
    WavoraAPI_GetChartCollectionByFilename(found.Put(), scratch_.File("other.sdf").c_str());
    EXPECT_FALSE(found);
    // A null file name finds nothing.
    WavoraAPI_GetChartCollectionByFilename(found.Put(), nullptr);
    EXPECT_FALSE(found);
}

TEST_F(Wavora, SavesTheDocumentAsJson) {
    TChart& chart = AddTransientChart("Corvane \"Transient\" Analysis");
    AddWave(chart, "R1[i]", "A", false, false)->Points = {{0, 0, 1.5, 0}, {1e-3, 0, -2e-7, 0}};
    AddWave(chart, "bad\xff\n", "", true, true)->Points = {{0, 0, NAN, 1}};
    const std::vector<std::string> images = document_->Save();
    // Images are numbered from 1 after the document's name, one per chart.
    EXPECT_EQ(images, std::vector<std::string>{scratch_.File("deck.sdf.1.svg")});
    EXPECT_EQ(
        ReadFileBytes(scratch_.File("deck.sdf")),
        "{\"charts\": [\n"
        "  {\"title\": \"Corvane \\\"Transient\\\" Analysis\", \"x\": {\"name\": \"time\", \"unit\": \"s\", "
        "\"log\": false, \"min\": 0, \"max\": 0.001},\n"
        "   \"waves\": [\n"
        "     {\"name\": \"R1[i]\", \"unit\": \"A\", \"hidden\": false, \"complex\": false, \"points\": "
        "[[0,0,1.5,0],[0.001,0,-2e-07,0]]},\n"
        "     {\"name\": \"bad\xEF\xBF\xBD\\u000a\", \"unit\": \"\", \"hidden\": true, \"complex\": true, "
        "\"points\": [[0,0,null,1]]}]}]}\n");
}

TEST(EngineeringText, UsesScalePrefixes) {
    // 999.96 rounds up to 1k, 123456 shows three digits as 123k, and 1e15, past T, is written as
    // 1e+03T.
    const std::pair<double, std::string> cases[] = {
        {0, "0"},       {1e-3, "1m"}, {1e4, "10k"},      {2.5e-6, "2.5u"}, {-0.02, "-20m"},
        {999.96, "1k"}, {1.5, "1.5"}, {3.3e-12, "3.3p"}, {1e15, "1e+03T"}, {123456, "123k"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(EngineeringText(value), text) << value;
}

// The pixels of a PNG file as RGBA.
std::vector<png_byte> ReadPng(const std::string& path, png_uint_32& width, png_uint_32& height) {
    // libpng's simplified API needs the version set before reading begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // An empty vector signals failure; callers assert that it is not empty.
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // RGBA gives 4 bytes per pixel, which CountColour steps over.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use the packed stride.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return pixels;
}

// Pixels within a small distance of the colour "#rrggbb".
std::size_t CountColour(const std::vector<png_byte>& pixels, const std::string& colour) {
    // The two hex digits of each channel follow the #: red at 1, green at 3, blue at 5.
    const int r = std::stoi(colour.substr(1, 2), nullptr, 16);
    const int g = std::stoi(colour.substr(3, 2), nullptr, 16);
    const int b = std::stoi(colour.substr(5, 2), nullptr, 16);
    std::size_t count = 0;
    // Alpha is ignored. A pixel counts when each of its channels is within 23 of the target, which
    // also admits blended edge pixels.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (std::abs(pixels[i] - r) < 24 && std::abs(pixels[i + 1] - g) < 24 &&
            std::abs(pixels[i + 2] - b) < 24)
            ++count;
    return count;
}

// Renders the image with librsvg into the test artifacts folder (kept for a look) and reads it back.
std::vector<png_byte> Render(const std::string& svgPath, const std::string& name, png_uint_32& width) {
    std::filesystem::create_directories(CORVANE_TEST_ARTIFACTS "/charts");
    const std::string png = CORVANE_TEST_ARTIFACTS "/charts/" + name + ".png";
    const std::string renderer =
        platform::FindOnPath("rsvg-convert", platform::ReadEnvironmentVariable("PATH").value_or(""));
    // FindOnPath returns the bare name when nothing is found. The test then fails with this hint
    // but still tries to run it.
    EXPECT_NE(renderer, "rsvg-convert")
        << "rsvg-convert (Debian librsvg2-bin) is needed: scripts/install-deps.sh";
    platform::ProcessOptions options;
    options.executable = renderer;
    options.arguments = {"-o", png, svgPath};
    platform::Process render = platform::Process::Start(options);
    EXPECT_TRUE(render.WaitFor(std::chrono::seconds(60)));
    EXPECT_EQ(render.ExitCode(), 0);
    png_uint_32 height = 0;
    return ReadPng(png, width, height);
}

void AddSamples(TWave& wave, int count, double xStep, const std::function<double(double)>& y) {
    // count + 1 points cover 0 to count × xStep inclusive, so 2000 steps of 0.5 µs span exactly 1
    // ms.
    for (int i = 0; i <= count; ++i) wave.Points.push_back({i * xStep, 0, y(i * xStep), 0});
}

// One chart of each kind, saved and drawn by a real renderer: every curve shows in its colour.
TEST_F(Wavora, RendersEachKindOfChartThatARealRendererDraws) {
    TChart& transient = AddTransientChart("Corvane Transient Analysis");
    const char* names[] = {"OUT", "R1[i]", "in"};
    // Wave w completes w + 1 periods in 1 ms. The current wave is scaled by 1e-3 to give it
    // amplitudes of its own.
    for (int w = 0; w < 3; ++w)
        AddSamples(*AddWave(transient, names[w], w == 1 ? "A" : "V", false, false).Get(), 2000, 0.5e-6,
                   [&](double t) {
                       return (w == 1 ? 1e-3 : 1.0) * (w + 1) *
                              std::sin(2 * std::numbers::pi * (w + 1) * t / 1e-3);
                   });
    // A hidden wave with large values must neither appear in the SVG nor widen the axes.
    AddWave(transient, "secret", "V", true, false)->Points = {{0, 0, 100, 0}, {1e-3, 0, -100, 0}};

    auto ac = Make<TChart>("Corvane AC Analysis");
    ac->XName = "frequency";
    ac->XUnit = "Hz";
    ac->XLogarithmic = true;
    for (const auto& [name, corner] : {std::pair{"out", 1e3}, {"mid", 1e4}}) {
        auto wave = AddWave(*ac.Get(), name, "V", false, true);
        // Frequencies grow by 5% from 100 Hz. The 1.001 margin admits a step that lands just above
        // 100 kHz through rounding.
        for (double f = 100; f <= 1e5 * 1.001; f *= 1.05) {
            const double w = f / corner;
            // These are the real and imaginary parts of 1/(1 + jw): (1 − jw)/(1 + w²).
            wave->Points.push_back({f, 0, 1 / (1 + w * w), -w / (1 + w * w)});
        }
    }
    document_->Charts.push_back(ac);

    auto sweep = Make<TChart>("Corvane DC Sweep");
    sweep->XName = "v-sweep";
    sweep->XUnit = "V";
    auto collector = AddWave(*sweep.Get(), "Q1[ic]", "A", false, false);
    // Four passes over the same 101 x values, 0 to 10 V, are drawn as four curves; the nested
    // sweep below expects 4.
    for (int outer = 0; outer < 4; ++outer)
        for (int i = 0; i <= 100; ++i)
            collector->Points.push_back({i * 0.1, 0, (outer + 1) * 1e-3 * (1 - std::exp(-i * 0.5)), 0});
    document_->Charts.push_back(sweep);

    // The deck name given here prefixes the title, as the deck: check below shows.
    const std::string transientSvg = ChartSvg(LayoutChart(transient, TDeckPlots{}, "deck"));
    EXPECT_EQ(transientSvg.find("secret"), std::string::npos) << "hidden waves are left out";
    EXPECT_NE(transientSvg.find("time (s)"), std::string::npos);
    EXPECT_NE(transientSvg.find(">Voltage (V)<"), std::string::npos);
    EXPECT_NE(transientSvg.find(">Current (A)<"), std::string::npos);
    EXPECT_NE(transientSvg.find(">deck: Corvane Transient Analysis<"), std::string::npos);

    const std::vector<std::string> images = document_->Save();
    ASSERT_EQ(images.size(), 3u);
    const struct {
        const char* Name;
        std::size_t Curves;
    } kinds[] = {{"transient", 3}, {"ac", 2}, {"nested-sweep", 4}};
    for (std::size_t k = 0; k < 3; ++k) {
        png_uint_32 width = 0;
        const std::vector<png_byte> pixels = Render(images[k], kinds[k].Name, width);
        ASSERT_FALSE(pixels.empty()) << kinds[k].Name;
        EXPECT_EQ(width, 900u);
        // More than a legend swatch of each colour: the curves themselves are drawn.
        for (std::size_t c = 0; c < kinds[k].Curves; ++c)
            EXPECT_GT(CountColour(pixels, WaveColour(c)), 400u) << kinds[k].Name << " curve " << c;
    }
}

TEST(ChartSvg, AcChartsShowMagnitudeAndPhaseOverALogFrequencyAxis) {
    const auto owner = Make<TChart>("Corvane AC Analysis");
    TChart& chart = *owner.Get();
    chart.XName = "frequency";
    chart.XUnit = "Hz";
    chart.XLogarithmic = true;
    auto wave = AddWave(chart, "out", "V", false, true);
    for (int i = 0; i <= 150; ++i) {
        // 50 points per decade: i = 0 gives 100 Hz and i = 150 gives 100 × 10³ = 100 kHz.
        const double f = 100 * std::pow(10.0, i / 50.0);
        const double w = f / 1e3;
        wave->Points.push_back({f, 0, 1 / (1 + w * w), -w / (1 + w * w)});
    }
    wave->Points.push_back({0, 0, 1, 0}); // no place on a log axis
    const std::string svg = ChartSvg(LayoutChart(chart, TDeckPlots{}, ""));
    EXPECT_NE(svg.find("Magnitude (dBV)"), std::string::npos);
    EXPECT_NE(svg.find("Phase (degrees)"), std::string::npos);
    for (const char* tick : {">100<", ">1k<", ">10k<", ">100k<", ">-80<"})
        EXPECT_NE(svg.find(tick), std::string::npos) << tick;
    // The axis follows the data, so there is no 1M tick, and no 10 tick since the 0 Hz point was
    // dropped.
    EXPECT_EQ(svg.find(">1M<"), std::string::npos) << "the axis ends where the data end";
    EXPECT_EQ(svg.find(">10<"), std::string::npos);
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') < 400, true) << "points are drawn per pixel column";
}

// A square wave's columns hold one value each, or two at an edge: each point is drawn once.
TEST(ChartSvg, DrawsNoPointTwiceInARow) {
    const auto owner = Make<TChart>("Corvane Transient Analysis");
    auto wave = AddWave(*owner.Get(), "clock", "V", false, false);
    // 20000 points 1 ns apart, switching level every 1000 points, give 20 flat runs alternating
    // between 0 and 5 V.
    for (int i = 0; i < 20000; ++i) wave->Points.push_back({i * 1e-9, 0, (i / 1000) % 2 ? 5.0 : 0.0, 0});
    const std::string svg = ChartSvg(LayoutChart(*owner.Get(), TDeckPlots{}, ""));
    const std::size_t start = svg.find("points=\"");
    ASSERT_NE(start, std::string::npos);
    // Takes the text between points=" (8 characters) and the next quote, then splits it into
    // coordinate pairs.
    std::istringstream points(svg.substr(start + 8, svg.find('"', start + 8) - start - 8));
    std::vector<std::string> drawn(std::istream_iterator<std::string>(points), {});
    EXPECT_GT(drawn.size(), 40u) << "both levels of every period";
    // No two neighbouring coordinate pairs are equal.
    EXPECT_EQ(std::adjacent_find(drawn.begin(), drawn.end()), drawn.end());
}

TEST(ChartSvg, ChartsWithoutPointsOrWithOddValuesStillDraw) {
    auto empty = Make<TChart>("op1");
    // A chart with no waves still draws, with a placeholder text.
    EXPECT_NE(ChartSvg(LayoutChart(*empty.Get(), TDeckPlots{}, "")).find("(no visible waves)"),
              std::string::npos);
    auto odd = Make<TChart>("a <b> & \"c\"");
    AddWave(*odd.Get(), "w", "", false, false)->Points = {
        {0, 0, INFINITY, 0}, {1, 0, NAN, 0}, {1e300, 0, -1e300, 0}, {2, 0, 1e-300, 0}};
    const std::string svg = ChartSvg(LayoutChart(*odd.Get(), TDeckPlots{}, ""));
    // The title's markup characters are escaped as XML entities.
    EXPECT_NE(svg.find("a &lt;b&gt; &amp; &quot;c&quot;"), std::string::npos);
}

TEST(PointStore, KeepsImaginaryPartsOnlyOnceOneIsNotZero) {
    TPointStore points = {{1, 0, 2, 0}, {3, 0, 4, -0.0}, {5, 0, 6, 7}};
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (TPointStore::TPoint{1, 0, 2, 0}));
    // signbit tells −0.0 from 0.0, which compare equal.
    EXPECT_TRUE(std::signbit(points[1][3])) << "a negative zero stays";
    EXPECT_EQ(points.at(2), (TPointStore::TPoint{5, 0, 6, 7}));
    // at checks bounds and throws, as for standard containers.
    EXPECT_THROW(points.at(3), std::out_of_range);
}

TEST(ValueBlocks, FindEveryValueAcrossTheBlocks) {
    TValueBlocks values;
    // Twice the largest block plus 300,000 values fills the growing blocks and then reaches past
    // the large ones.
    const std::size_t count = 2 * TValueBlocks::kLargestBlock + 300'000; // growing blocks and two large ones
    for (std::size_t i = 0; i < count; ++i) values.push_back(static_cast<double>(i));
    ASSERT_EQ(values.size(), count);
    // FAIL stops at the first wrong value instead of reporting millions.
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] != static_cast<double>(i)) FAIL() << "value " << i << " reads " << values[i];
}

TEST_F(Wavora, ALoadStopsAtThePointLimit) {
    // The global limit is saved so it can be restored after the loop.
    const std::size_t limit = LoadSettings().PointLimit;
    LoadSettings().PointLimit = 5;
    ComPtr<IWavoraChart> chart;
    ASSERT_EQ(document_->CreateChart(u"Corvane Transient Analysis", 0, 4, 0, chart.Put()), kOk);
    std::int32_t index = -1;
    ASSERT_EQ(chart->AddWave(u"out", 0, false, 0, false, u"V", index), kOk);
    ComPtr<IWavoraWave> wave;
    ASSERT_EQ(chart->GetWave(index, wave.Put()), kOk);
    HResult status = kOk;
    // The loop stops at the first refused point: with a limit of 5, the sixth AddPoint fails.
    for (int i = 0; i < 10 && status == kOk; ++i) status = wave->AddPoint(i, 0, i, 0);
    LoadSettings().PointLimit = limit;
    EXPECT_EQ(status, kUnexpected);
    EXPECT_TRUE(document_->Loading->LimitReached());
    EXPECT_EQ(document_->Charts[0]->Waves[0]->Points.size(), 5u);
}

TEST(ProgressBar, ShowsPercentageAndPoints) {
    // 1,350,000 of 3,000,000 is 45%, which fills 9 of the bar's 20 cells.
    EXPECT_EQ(TProgressBar::Line("Saving", 1'350'000, 3'000'000),
              "Saving  45% [#########           ] 1,350,000 of 3,000,000 points");
    // A total of 0 leaves out the percentage and the bar.
    EXPECT_EQ(TProgressBar::Line("Loading", 1234, 0), "Loading 1,234 points");
}

TEST_F(Wavora, TheViewerPageIsSelfContainedAndKeepsNamesOutOfItsCode) {
    TChart& chart = AddTransientChart("Corvane Transient Analysis");
    AddWave(chart, "</script><script>alert(1)</script>", "V", false, false)->Points = {{0, 0, 1, 0},
                                                                                       {1e-3, 0, 2, 0}};
    document_->Save();
    const std::string page = ReadFileBytes(ViewerPagePath(document_->Path));
    // The page path replaces the document's .sdf with .html.
    EXPECT_EQ(ViewerPagePath("/a/deck.sdf"), "/a/deck.html");
    EXPECT_NE(page.find("uPlot"), std::string::npos) << "the charting library is inlined";
    EXPECT_EQ(page.find("src=\"http"), std::string::npos) << "nothing is fetched";
    EXPECT_EQ(page.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(page.find("\\u003c/script>\\u003cscript>alert(1)"), std::string::npos);
}

} // namespace
} // namespace corvane::standin
