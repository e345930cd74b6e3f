// What the ngspice worker tells the stand-in over its standard output: records of one kind byte, a 32-bit
// length and the payload.
#pragma once

#include "standins/simulator/ResultStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::standin {

enum class RecordKind : char {
    Message = 'M',  // a line for the message window
    Progress = 'P', // "<analysis> <percent>"
    Group = 'G',    // one analysis' results (EncodeGroup)
    End = 'E',      // the status word of the run; nothing follows
};

struct Record {
    RecordKind kind;
    std::string payload;
};

std::string EncodeRecord(RecordKind kind, std::string_view payload);
std::string EncodeGroup(const ResultGroup& group);
// Raises std::runtime_error for a payload that is not a whole group.
ResultGroup DecodeGroup(std::string_view payload);

// The line of ngspice's standard error for the message window, or none for a note. ngspice writes the step it
// tries before the note or warning about it: "Trying gmin = 1.0E-03 Note: One successful gmin step".
std::optional<std::string_view> EngineMessage(std::string_view line);

// Collects bytes as they arrive and hands out the complete records.
class RecordReader {
public:
    void Feed(std::string_view bytes) { pending_.append(bytes); }
    std::optional<Record> Next();

private:
    std::string pending_;
    std::size_t start_ = 0;
};

} // namespace corvane::standin
