// The result groups the running stand-in holds, and the requests of the results library that read them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

struct ResultVector {
    std::string name;
    std::string physicalType; // PT_VOLT, PT_AMP, PT_SECOND, PT_HERTZ, ...
    bool complex = false;
    int xIndex = -1;            // index of the x vector in the same group; -1 when there is none
    std::vector<double> values; // complex: real and imaginary part of each point in turn

    std::size_t Points() const { return complex ? values.size() / 2 : values.size(); }
};

struct ResultGroup {
    std::string kind; // "tran", "ac", "dc", "op", "noise", ...: the group is named kind + its number
    std::vector<ResultVector> vectors;
};

// Result-library error codes of the replies.
inline constexpr int kErrorNoGroup = 6;
inline constexpr int kErrorNoVector = 11;
inline constexpr int kErrorBadCommand = 13;

// Shared by the script thread, which adds and deletes groups, and the request thread, which reads them.
class ResultStore {
public:
    ResultStore();

    // Names the group kind + the next number of that kind (tran1, tran2, ...) and gives the name.
    std::string Add(ResultGroup group);
    // Every group but "global", which always exists. False when there is no group of that name.
    void DeleteAll();
    bool Delete(std::string_view name);

    std::vector<std::string> GroupNames() const;
    bool HasGroup(std::string_view group) const;
    // A copy of the vector (its name's letter case ignored); none when there is no such group or vector.
    std::optional<ResultVector> Vector(std::string_view group, std::string_view name) const;
    // A copy of the named vector's x vector; none when it has none.
    std::optional<ResultVector> Scale(std::string_view group, std::string_view name) const;

    // "Groups", "Vectors <group>" or "Data <group>\t<vector>": the whole reply.
    std::string Answer(std::string_view request) const;

private:
    std::string VectorsReply(std::string_view group) const;
    std::string DataReply(std::string_view request) const;
    const ResultGroup* Find(std::string_view name) const;
    const ResultVector* FindVector(std::string_view group, std::string_view name) const;

    mutable std::mutex lock_;
    std::vector<std::pair<std::string, ResultGroup>> groups_; // in the order they were made
    std::map<std::string, int> counters_;                     // per kind, over the process's life
};

} // namespace corvane::standin
