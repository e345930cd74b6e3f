#include "standins/wavora/Wavora.h"
#include "standins/wavora/ChartImage.h"
#include "tests/TestSupport.h"
#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <numbers>

namespace corvane::standin {
namespace {

using testing_support::ReadFileBytes;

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
    ComPtr<TChartCollection> document_ = OpenChartCollection(scratch_.File("deck.sdf"));
};

TEST_F(Wavora, DocumentsAreFoundByPathThroughTheExports) {
    ComPtr<IWavoraChartCollection> found;
    WavoraAPI_GetChartCollectionByFilename(found.Put(), scratch_.File("DECK.SDF").c_str());
    EXPECT_EQ(found.Get(), static_cast<IWavoraChartCollection*>(document_.Get()));
    WavoraAPI_GetCurrentChartCollection(found.Put());
    EXPECT_EQ(found.Get(), static_cast<IWavoraChartCollection*>(document_.Get()));
    WavoraAPI_GetChartCollectionByFilename(found.Put(), scratch_.File("other.sdf").c_str());
    EXPECT_FALSE(found);
    WavoraAPI_GetChartCollectionByFilename(found.Put(), nullptr);
    EXPECT_FALSE(found);
}

TEST_F(Wavora, SavesTheDocumentAsJson) {
    TChart& chart = AddTransientChart("Corvane \"Transient\" Analysis");
    AddWave(chart, "R1[i]", "A", false, false)->Points = {{0, 0, 1.5, 0}, {1e-3, 0, -2e-7, 0}};
    AddWave(chart, "bad\xff\n", "", true, true)->Points = {{0, 0, NAN, 1}};
    const std::vector<std::string> images = document_->Save();
    EXPECT_EQ(images, std::vector<std::string>{scratch_.File("deck.sdf.1.svg")});
    EXPECT_EQ(
        ReadFileBytes(scratch_.File("deck.sdf")),
        "{\"charts\": [\n"
        "  {\"title\": \"Corvane \\\"Transient\\\" Analysis\", \"x\": {\"name\": \"time\", \"unit\": \"s\", "
        "\"log\": false, \"min\": 0, \"max\": 0.001},\n"
        "   \"waves\": [\n"
        "     {\"name\": \"R1[i]\", \"unit\": \"A\", \"hidden\": false, \"complex\": false, \"points\": "
        "[[0, 0, 1.5, 0], [0.001, 0, -2e-07, 0]]},\n"
        "     {\"name\": \"bad\xEF\xBF\xBD\\u000a\", \"unit\": \"\", \"hidden\": true, \"complex\": true, "
        "\"points\": [[0, 0, null, 1]]}]}]}\n");
}

TEST(EngineeringText, UsesScalePrefixes) {
    const std::pair<double, std::string> cases[] = {
        {0, "0"},       {1e-3, "1m"}, {1e4, "10k"},      {2.5e-6, "2.5u"}, {-0.02, "-20m"},
        {999.96, "1k"}, {1.5, "1.5"}, {3.3e-12, "3.3p"}, {1e15, "1e+03T"}, {123456, "123k"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(EngineeringText(value), text) << value;
}

// The pixels of a PNG file as RGBA.
std::vector<png_byte> ReadPng(const std::string& path, png_uint_32& width, png_uint_32& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    return pixels;
}

// Pixels within a small distance of the colour "#rrggbb".
std::size_t CountColour(const std::vector<png_byte>& pixels, const std::string& colour) {
    const int r = std::stoi(colour.substr(1, 2), nullptr, 16);
    const int g = std::stoi(colour.substr(3, 2), nullptr, 16);
    const int b = std::stoi(colour.substr(5, 2), nullptr, 16);
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
        if (std::abs(pixels[i] - r) < 24 && std::abs(pixels[i + 1] - g) < 24 &&
            std::abs(pixels[i + 2] - b) < 24)
            ++count;
    return count;
}

TEST_F(Wavora, RendersAChartThatARealRendererDraws) {
    TChart& chart = AddTransientChart("Corvane Transient Analysis");
    const char* names[] = {"OUT", "R1[i]", "in"};
    for (int w = 0; w < 3; ++w) {
        auto wave = AddWave(chart, names[w], w == 1 ? "A" : "V", false, false);
        for (int i = 0; i <= 2000; ++i) {
            const double t = i * 0.5e-6;
            wave->Points.push_back({t, 0, (w + 1) * std::sin(2 * std::numbers::pi * (w + 1) * t / 1e-3), 0});
        }
    }
    AddWave(chart, "secret", "V", true, false)->Points = {{0, 0, 100, 0}, {1e-3, 0, -100, 0}};

    const std::string svg = ChartSvg(chart);
    EXPECT_EQ(svg.find("secret"), std::string::npos) << "hidden waves are left out";
    EXPECT_NE(svg.find("time (s)"), std::string::npos);
    EXPECT_NE(svg.find(">1m<"), std::string::npos) << "engineering-unit ticks";
    EXPECT_NE(svg.find("V, A"), std::string::npos);

    const std::string image = document_->Save().at(0);
    const std::string png = scratch_.File("chart.png");
    const std::string renderer =
        platform::FindOnPath("rsvg-convert", platform::ReadEnvironmentVariable("PATH").value_or(""));
    ASSERT_NE(renderer, "rsvg-convert")
        << "rsvg-convert (Debian librsvg2-bin) is needed: scripts/install-deps.sh";
    platform::ProcessOptions options;
    options.executable = renderer;
    options.arguments = {"-o", png, image};
    platform::Process render = platform::Process::Start(options);
    ASSERT_TRUE(render.WaitFor(std::chrono::seconds(60)));
    ASSERT_EQ(render.ExitCode(), 0);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    const std::vector<png_byte> pixels = ReadPng(png, width, height);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(width, 900u);
    const std::size_t white = CountColour(pixels, "#ffffff");
    EXPECT_GT(pixels.size() / 4 - white, pixels.size() / 4 / 50) << "not blank";
    // More than a legend swatch of each colour: the curves themselves are drawn.
    for (std::size_t w = 0; w < 3; ++w) EXPECT_GT(CountColour(pixels, WaveColour(w)), 400u) << names[w];
}

TEST(ChartSvg, AcChartsShowMagnitudeAndPhaseOverALogFrequencyAxis) {
    const auto owner = Make<TChart>("Corvane AC Analysis");
    TChart& chart = *owner.Get();
    chart.XName = "frequency";
    chart.XUnit = "Hz";
    chart.XLogarithmic = true;
    auto wave = AddWave(chart, "out", "V", false, true);
    for (double f = 10; f <= 1e6; f *= 1.2) {
        const double w = f / 1e3;
        wave->Points.push_back({f, 0, 1 / (1 + w * w), -w / (1 + w * w)});
    }
    wave->Points.push_back({0, 0, 1, 0}); // no place on a log axis
    const std::string svg = ChartSvg(chart);
    EXPECT_NE(svg.find("Magnitude (dB)"), std::string::npos);
    EXPECT_NE(svg.find("Phase (degrees)"), std::string::npos);
    for (const char* tick : {">10<", ">100<", ">1k<", ">10k<", ">100k<", ">1M<", ">-90<"})
        EXPECT_NE(svg.find(tick), std::string::npos) << tick;
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') < 400, true) << "points are drawn per pixel column";
}

TEST(ChartSvg, ChartsWithoutPointsOrWithOddValuesStillDraw) {
    auto empty = Make<TChart>("op1");
    EXPECT_NE(ChartSvg(*empty.Get()).find("(no visible waves)"), std::string::npos);
    auto odd = Make<TChart>("a <b> & \"c\"");
    AddWave(*odd.Get(), "w", "", false, false)->Points = {
        {0, 0, INFINITY, 0}, {1, 0, NAN, 0}, {1e300, 0, -1e300, 0}, {2, 0, 1e-300, 0}};
    const std::string svg = ChartSvg(*odd.Get());
    EXPECT_NE(svg.find("a &lt;b&gt; &amp; &quot;c&quot;"), std::string::npos);
}

} // namespace
} // namespace corvane::standin
