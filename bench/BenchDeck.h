// Generated Corvane decks for the benchmarks: every construct the Corvane back end rewrites, in subcircuits
// and at top level, plus one PWL source of 50k points on a single line.
#pragma once

#include <string>

namespace corvane::bench {

inline constexpr int kPwlPoints = 50000;

// Written once per deck whatever the card count, so it adds a fixed size on top of the rounds.
inline std::string MakeCorvaneDeck(long long cards) {
    std::string deck = "* generated deck\n"
                       ".MODEL 1N4148 D IS=2.52n N=1.752\n"
                       ".MODEL 2N3904 NPN(IS=1E-14 BF=300)\n"
                       ".MODEL 2N7000 NMOS(LEVEL=1 VTO=2)\n"
                       ".MODEL CMOD C(TC1=1m)\n"
                       ".MODEL SW1 SW(VT=1 VH=0.1)\n"
                       ".MODEL CSW1 CSW(IT=1m IH=0.1m)\n"
                       ".OPTIONS RELTOL=1e-4 GMIN=1p\n"
                       ".DC V1 0 5 0.1 V2 0 1 0.5\n"
                       ".TRAN 1n 10u\n";
    deck += "VPWL pwl 0 PWL(";
    // Point i is i nanoseconds at value i mod 5; i=7 writes "7n 2 ".
    for (int i = 0; i < kPwlPoints; ++i) deck += std::to_string(i) + "n " + std::to_string(i % 5) + " ";
    deck += ")\n";
    // Rounds of 20 lines run while fewer than cards lines are written, so the count rounds up to a
    // multiple of 20: 30 cards give 2 rounds and 40 lines, while zero or negative cards leave only
    // the header, the PWL card and .END.
    for (long long written = 0; written < cards; written += 20) {
        // The round's starting count suffixes every name, so subcircuits, devices and models stay
        // unique across rounds.
        const std::string n = std::to_string(written);
        deck += ".SUBCKT 74CELL" + n + " in out vcc\n";
        deck += "R" + n + " in mid   1k   ; series resistor\n";
        deck += "C" + n + " mid 0 10p CMOD\n";
        deck += "D" + n + " mid out 1N4148\n";
        deck += "Q" + n + " vcc mid out 2N3904\n";
        deck += "M" + n + " vcc mid out 0 2N7000 L=1u W=10u\n";
        deck += "S" + n + " out 0 ctl 0 SW1 ON\n";
        deck += "W" + n + " out 0 VSENSE" + n + " CSW1\n";
        deck += "VSENSE" + n + " out sense 0\n";
        deck += "V" + n + " ctl 0 PULSE(0 5 1n 1n 1n 10n 20n 3)\n";
        deck += "A" + n + " [in] [dig] ADC" + n + "\n";
        deck += "A" + n + "b [dig] [ana] DAC" + n + "\n";
        deck += ".MODEL ADC" + n + " adc_bridge(in_low=0.3 in_high=0.7)\n";
        deck += ".MODEL DAC" + n + " dac_bridge(out_low=0 out_high=5)\n";
        deck += ".ENDS 74CELL" + n + "\n";
        deck += "X" + n + " a" + n + " b" + n + " vcc 74CELL" + n + "\n";
        deck += "*PLOT TRAN 0 0 A=b" + n + " A=R" + n + "[i]\n";
        deck += "R" + n + "x a" + n + " b" + n + "\n";
        // Continuation lines split the resistor card over three lines.
        deck += "+ 2k\n";
        deck += "+ TC1=1m\n";
    }
    deck += ".END\n";
    return deck;
}

} // namespace corvane::bench
