// A results library table in the test process: groups of vectors held in memory, with error codes to inject.
#pragma once

#include "results/ResultsLibraryAbi.h"
#include "standins/results/ResultsRecords.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct TFakeVector {
    std::string Name;
    std::int32_t XIndex = 0; // index of the x vector in the group
    bool HasX = false;
    std::string PhysicalType = "PT_VOLT";
    std::int32_t DataType = srd::kRealData;
    std::vector<double> Values;         // two per point when complex
    std::optional<std::int32_t> Points; // the count reported, when it differs from what Values holds
};

struct TFakeGroup {
    std::string Name;
    std::vector<TFakeVector> Vectors;
};

// One at a time, installed while it lives.
class TFakeResults {
public:
    TFakeResults();
    ~TFakeResults();
    TFakeResults(const TFakeResults&) = delete;
    TFakeResults& operator=(const TFakeResults&) = delete;

    const srd::FunctionTable* Table() const { return &table_; }

    std::vector<TFakeGroup> Groups;
    int OpenResult = srd::kOk;
    int GroupNamesResult = srd::kOk;
    std::map<std::string, int> VectorInfoResults; // by group
    std::map<std::string, int> VectorDataResults; // by vector name
    int ConnectionsOpen = 0;
    int DataOutstanding = 0; // handed out and not destroyed
    std::vector<std::string> DataRequests;

private:
    static int Open(void*, srd::Handle* handle);
    static int Close(srd::Handle);
    static int GroupNames(srd::Handle, const srd::GroupList** groups);
    static int VectorInfo(srd::Handle, const char* group, const char* vector, const srd::Options*,
                          const srd::VectorInfoList** infos);
    static int VectorData(srd::Handle, const char* group, const char* vector, const srd::Options*,
                          const unsigned char** data);
    static int Destroy(srd::Handle, const unsigned char* data);
    const TFakeGroup* FindGroup(const char* name) const;

    srd::FunctionTable table_{};
    std::unique_ptr<standin::TGroupListRecord> groupList_;
    std::map<std::string, std::unique_ptr<standin::TVectorInfoListRecord>> infoLists_;
    std::map<const unsigned char*, std::unique_ptr<standin::TVectorDataRecord>> data_;
};

} // namespace corvane::testing
