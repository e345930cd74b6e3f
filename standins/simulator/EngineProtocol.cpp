/*
 * Frames what the worker writes on its output as records, and packs one analysis' results into a
 * group payload. EncodeRecord writes a kind byte, then the payload as a 32-bit length followed by
 * its bytes. RecordReader buffers bytes as they arrive and hands out a record only once its header
 * and whole payload are present. EncodeGroup writes a group's fields in a fixed order, and
 * DecodeGroup reads them back in that same order through FieldReader, which throws on any
 * shortfall. Integers and doubles travel as their in-memory bytes, in host byte order.
 */
#include "standins/simulator/EngineProtocol.h"

#include <cstring>
#include <stdexcept>

namespace corvane::standin {
namespace {

// One kind byte plus the 32-bit payload length: 5 bytes before every payload.
constexpr std::size_t kHeaderSize = 1 + sizeof(std::uint32_t);

// Copies the value's object bytes as they are, so the size and byte order are those of the host.
template <typename T> void PutValue(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutText(std::string& out, std::string_view text) {
    PutValue(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads the fields of a payload in order; running past its end is an error.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T> T Value() {
        T value;
        std::memcpy(&value, Take(sizeof value).data(), sizeof value);
        return value;
    }
    std::string Text() { return std::string(Take(Value<std::uint32_t>())); }
    void Doubles(std::vector<double>& values, std::size_t count) {
        // Checked before the resize, so a corrupt count cannot allocate a huge vector before Take
        // would reject it.
        if (count > bytes_.size() / sizeof(double)) throw std::runtime_error("truncated result group");
        values.resize(count);
        const std::string_view bytes = Take(count * sizeof(double));
        if (count > 0) std::memcpy(values.data(), bytes.data(), bytes.size()); // an empty vector has no data
    }
    bool AtEnd() const { return bytes_.empty(); }

private:
    std::string_view Take(std::size_t size) {
        if (size > bytes_.size()) throw std::runtime_error("truncated result group");
        const std::string_view part = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return part;
    }
    std::string_view bytes_;
};

} // namespace

std::string EncodeRecord(RecordKind kind, std::string_view payload) {
    std::string record(1, static_cast<char>(kind));
    PutText(record, payload);
    return record;
}

// The field order here must match DecodeGroup's exactly: kind, vector count, then for each vector
// its name, type, complex flag, x index, value count and values.
std::string EncodeGroup(const ResultGroup& group) {
    std::string out;
    PutText(out, group.kind);
    PutValue(out, static_cast<std::uint32_t>(group.vectors.size()));
    for (const ResultVector& vector : group.vectors) {
        PutText(out, vector.name);
        PutText(out, vector.physicalType);
        PutValue(out, static_cast<std::uint8_t>(vector.complex));
        PutValue(out, static_cast<std::int32_t>(vector.xIndex));
        PutValue(out, static_cast<std::uint64_t>(vector.values.size()));
        out.append(reinterpret_cast<const char*>(vector.values.data()),
                   vector.values.size() * sizeof(double));
    }
    return out;
}

ResultGroup DecodeGroup(std::string_view payload) {
    FieldReader reader(payload);
    ResultGroup group;
    group.kind = reader.Text();
    const auto count = reader.Value<std::uint32_t>();
    for (std::uint32_t i = 0; i < count; ++i) {
        ResultVector vector;
        vector.name = reader.Text();
        vector.physicalType = reader.Text();
        vector.complex = reader.Value<std::uint8_t>() != 0;
        vector.xIndex = reader.Value<std::int32_t>();
        reader.Doubles(vector.values, reader.Value<std::uint64_t>());
        // -1 means no x vector; any other value must index one of the count vectors the group
        // announced, including ones not yet read (count 3 allows -1 to 2).
        if (vector.xIndex < -1 || vector.xIndex >= static_cast<std::int32_t>(count))
            throw std::runtime_error("bad x vector in result group");
        group.vectors.push_back(std::move(vector));
    }
    // A payload longer than its announced vectors is rejected rather than silently cut short.
    if (!reader.AtEnd()) throw std::runtime_error("trailing bytes in result group");
    return group;
}

// Returns nothing until a whole record is buffered; a header announcing 10 bytes needs 15 in all,
// and a later Feed completes it.
std::optional<Record> RecordReader::Next() {
    const std::string_view rest = std::string_view(pending_).substr(start_);
    if (rest.size() < kHeaderSize) return std::nullopt;
    std::uint32_t size;
    std::memcpy(&size, rest.data() + 1, sizeof size);
    if (rest.size() - kHeaderSize < size) return std::nullopt;
    Record record{static_cast<RecordKind>(rest[0]), std::string(rest.substr(kHeaderSize, size))};
    start_ += kHeaderSize + size;
    // Consumed bytes are erased only once they are more than half the buffer, so each erase moves
    // at most as many bytes as were consumed.
    if (start_ * 2 > pending_.size()) { // keep the buffer from growing with every record read
        pending_.erase(0, start_);
        start_ = 0;
    }
    return record;
}

// A "Trying " line keeps only the text from its first "Note:" (looked for first) or "Warning:". A
// note then yields nothing: "Trying x Warning: y" gives "Warning: y", and "Trying x Note: y" gives
// none.
std::optional<std::string_view> EngineMessage(std::string_view line) {
    if (line.starts_with("Trying "))
        for (const std::string_view kind : {"Note:", "Warning:"})
            if (const std::size_t at = line.find(kind); at != std::string_view::npos) {
                line.remove_prefix(at);
                break;
            }
    if (line.starts_with("Note:")) return std::nullopt;
    return line;
}

} // namespace corvane::standin
