/*
 * Implements the fake results library as static functions. They reach the live TFakeResults
 * through one global pointer, because table entries are plain function pointers with no context
 * argument. The constructor registers the instance and fills six table entries; the destructor
 * unregisters it. Each entry checks the handle, then any error injected for its group or vector,
 * then builds a record from Groups. It keeps ownership of the record in a map, so the pointer it
 * hands out stays valid. ConnectionsOpen and DataOutstanding count opens against closes and data
 * handed out against data destroyed.
 */
#include "tests/results/FakeResultsTable.h"

#include <stdexcept>

namespace corvane::testing {
namespace {

// The one live instance that every static entry works on.
TFakeResults* installed = nullptr;
// The only handle Open gives out; the other entries refuse any other value.
constexpr srd::Handle kHandle = 7;

} // namespace

TFakeResults::TFakeResults() {
    // A second live instance throws instead of replacing the first.
    if (installed) throw std::logic_error("a fake results library is already installed");
    installed = this;
    table_.Entries[srd::kOpenConnection] = reinterpret_cast<void*>(&Open);
    table_.Entries[srd::kCloseConnection] = reinterpret_cast<void*>(&Close);
    table_.Entries[srd::kGetGroupNames] = reinterpret_cast<void*>(&GroupNames);
    table_.Entries[srd::kGetVectorInfo] = reinterpret_cast<void*>(&VectorInfo);
    table_.Entries[srd::kGetVectorData] = reinterpret_cast<void*>(&VectorData);
    table_.Entries[srd::kDestroyData] = reinterpret_cast<void*>(&Destroy);
}

TFakeResults::~TFakeResults() {
    installed = nullptr;
}

// A null name matches no group; otherwise the first group with that exact name is returned.
const TFakeGroup* TFakeResults::FindGroup(const char* name) const {
    for (const TFakeGroup& group : Groups)
        if (name && group.Name == name) return &group;
    return nullptr;
}

int TFakeResults::Open(void*, srd::Handle* handle) {
    // An injected failure returns before the connection is counted.
    if (installed->OpenResult != srd::kOk) return installed->OpenResult;
    ++installed->ConnectionsOpen;
    *handle = kHandle;
    return srd::kOk;
}

int TFakeResults::Close(srd::Handle handle) {
    if (handle != kHandle) return srd::kBadHandle;
    --installed->ConnectionsOpen;
    return srd::kOk;
}

int TFakeResults::GroupNames(srd::Handle handle, const srd::GroupList** groups) {
    if (handle != kHandle) return srd::kBadHandle;
    if (installed->GroupNamesResult != srd::kOk) return installed->GroupNamesResult;
    std::vector<std::string> names;
    for (const TFakeGroup& group : installed->Groups) names.push_back(group.Name);
    // Replaces the previous list, so a list pointer stays valid only until the next GroupNames
    // call.
    installed->groupList_ = std::make_unique<standin::TGroupListRecord>(std::move(names));
    *groups = installed->groupList_->Get();
    return srd::kOk;
}

int TFakeResults::VectorInfo(srd::Handle handle, const char* group, const char* vector, const srd::Options*,
                             const srd::VectorInfoList** infos) {
    // Only whole-group requests are answered; naming a vector gives kBadArgs, as does a wrong
    // handle.
    if (handle != kHandle || vector) return srd::kBadArgs;
    const TFakeGroup* found = installed->FindGroup(group);
    if (!found) return srd::kNoGroup;
    // Injected results are keyed by the group's stored name and checked after the lookup, so an
    // unknown group still gives kNoGroup.
    if (const auto result = installed->VectorInfoResults.find(found->Name);
        result != installed->VectorInfoResults.end())
        return result->second;
    auto list = std::make_unique<standin::TVectorInfoListRecord>();
    for (const TFakeVector& v : found->Vectors) list->Add(v.Name, v.XIndex, v.HasX, v.PhysicalType);
    *infos = list->Get();
    // Kept per group, replacing any earlier list for the same group.
    installed->infoLists_[found->Name] = std::move(list);
    return srd::kOk;
}

int TFakeResults::VectorData(srd::Handle handle, const char* group, const char* vector, const srd::Options*,
                             const unsigned char** data) {
    if (handle != kHandle) return srd::kBadHandle;
    // Recorded before any injected result is checked, so failed requests also appear in
    // DataRequests.
    installed->DataRequests.emplace_back(vector);
    // Keyed by vector name alone, so an entry for time fails that vector in every group.
    if (const auto result = installed->VectorDataResults.find(vector);
        result != installed->VectorDataResults.end())
        return result->second;
    const TFakeGroup* found = installed->FindGroup(group);
    if (!found) return srd::kNoGroup;
    for (const TFakeVector& v : found->Vectors) {
        if (v.Name != vector) continue;
        const auto perPoint = static_cast<std::int32_t>(v.DataType == srd::kComplexData ? 2 : 1);
        // Without an override the point count is the number of values over values per point, so
        // the complex {10,0,100,0} gives 2.
        const std::int32_t points = v.Points.value_or(static_cast<std::int32_t>(v.Values.size()) / perPoint);
        auto record = std::make_unique<standin::TVectorDataRecord>(v.Values, points, v.DataType);
        *data = record->Get();
        // Keyed by the pointer handed out, so Destroy can find the record from it.
        installed->data_[*data] = std::move(record);
        ++installed->DataOutstanding;
        return srd::kOk;
    }
    return srd::kNoVec;
}

int TFakeResults::Destroy(srd::Handle, const unsigned char* data) {
    // A pointer that was never handed out, or was already destroyed, gives kBadVectorData and
    // leaves the counter unchanged.
    if (installed->data_.erase(data) == 0) return srd::kBadVectorData;
    --installed->DataOutstanding;
    return srd::kOk;
}

} // namespace corvane::testing
