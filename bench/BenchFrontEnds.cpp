// Model conversion time of generated libraries must grow linearly with their count of models and subcircuits:
// every card kind that looks up a model or a device, inside subcircuits and at top level.
#include "corvane/CorvaneFrontEnd.h"
#include "quellin/QuellinFrontEnd.h"
#include "support/Utf16.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

namespace corvane {
namespace {

long MinorPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One subcircuit and one top-level model per unit, so units counts models and subcircuits together in pairs.
std::string MakeCorvaneLibrary(long long units) {
    std::string library = "* generated Corvane library\n.MODEL ADCTOP adc_bridge(in_low=0.8 in_high=2)\n";
    for (long long unit = 0; unit < units; unit += 2) {
        const std::string n = std::to_string(unit);
        library += ".SUBCKT CELL" + n + " in out ctl\n";
        library += ".NODE_MAP in out ctl\n";
        library += "S" + n + " out 0 ctl 0 SW" + n + "\n";
        library += ".MODEL SW" + n + " VSWITCH RON=0.1 VON=2 VOFF=1\n";
        library += "A" + n + " ctl dig DAC" + n + "\n";
        library += "B" + n + " dig out ADCTOP\n";
        library += "X" + n + " in out DRV" + n + " PINNAMES: A B PARAMS: G=2\n";
        library += ".IC 1 0 out 5\n";
        library += "+ ctl 1\n";
        library += ".ENDS CELL" + n + "\n";
        library += ".MODEL DAC" + n + " dac_bridge(out_low=0 out_high=5)\n";
        library += "A" + n + "t in" + n + " out" + n + " DAC" + n + "\n";
    }
    return library;
}

std::string MakeQuellinLibrary(long long units) {
    std::string library = "* generated Quellin library\n.MODEL RTOP VPWLR NSEG=2 X1=1 Y1=1 X2={x2} Y2=3\n";
    for (long long unit = 0; unit < units; unit += 2) {
        const std::string n = std::to_string(unit);
        library += ".SUBCKT CELL" + n + " in out gnd VARS: G=1\n";
        library += ".VAR RL=10\n";
        library += "!R" + n + " in out RTOP IC=0\n";
        library += "RD" + n + " drive gnd 10\n";
        library += "Q" + n + " in out RD" + n + " QM" + n + " IC=CLOSE\n";
        library += "F" + n + " fb gnd RS" + n + " 2\n";
        library += "RS" + n + " out gnd 0.1\n";
        library += "E" + n + " err gnd RS" + n + " 10\n";
        library += "L1 p1 0 1u\nL2 p2 0 4u\nM" + n + "-L1-L2 1u\n";
        library += "V" + n + " drive gnd PUL V1=0 V2=5 FREQ=100k DRATIO=0.5\n";
        library += "!T" + n + " p1 0 s1 0 s2 0 N_WIND=3 N1=1 N2=2 N3=3\n";
        library += ".MODEL QM" + n + " VCQPOS TH=2\n";
        library += ".ENDS CELL" + n + "\n";
        library += ".MODEL U" + n + " AND2 DELAY=1n\n";
        library += ".MODEL SW" + n + " VCSW TH=2 HYSTWD=0.5 LOGIC=NEG RON=1 ROFF=1Meg\n";
    }
    return library;
}

template <std::string (*MakeLibrary)(long long), ComPtr<ISimFrontEnd> (*CreateFrontEnd)(TPreProcessor)>
void BM_ConvertModel(benchmark::State& state) {
    const std::string text = MakeLibrary(state.range(0));
    const WideString library = Utf8ToWide(text);
    // No library line starts with a VARS: header, so the pre-processor is never asked.
    const ComPtr<ISimFrontEnd> frontEnd = CreateFrontEnd([](TLineList&) { return false; });
    const long faultsBefore = MinorPageFaults();
    for (auto _ : state) {
        WideString converted;
        if (frontEnd->ConvertModel(library, u"", u"", converted) != kOk)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(converted.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["library_MB"] = static_cast<double>(text.size()) / 1e6;
    // Blocks over the allocator's mapping threshold come as fresh pages on every iteration, smaller ones are
    // reused: the reason a large library can cost more per byte than a small one.
    state.counters["page_faults_per_unit"] = static_cast<double>(MinorPageFaults() - faultsBefore) /
                                             static_cast<double>(state.iterations() * state.range(0));
}

BENCHMARK(BM_ConvertModel<MakeCorvaneLibrary, CreateCorvaneFrontEnd>)
    ->Name("BM_CorvaneConvertModel")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK(BM_ConvertModel<MakeQuellinLibrary, CreateQuellinFrontEnd>)
    ->Name("BM_QuellinConvertModel")
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
