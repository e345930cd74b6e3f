// Records laid out as the results library hands them out, each owning its bytes and the texts they point to.
#pragma once

#include "results/ResultsLibraryAbi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

class TGroupListRecord {
public:
    explicit TGroupListRecord(std::vector<std::string> names) : names_(std::move(names)) {
        for (const std::string& name : names_) pointers_.push_back(name.c_str());
        list_ = {pointers_.data(), static_cast<std::int32_t>(pointers_.size())};
    }
    TGroupListRecord(const TGroupListRecord&) = delete;
    TGroupListRecord& operator=(const TGroupListRecord&) = delete;
    const srd::GroupList* Get() const { return &list_; }

private:
    std::vector<std::string> names_;
    std::vector<const char*> pointers_;
    srd::GroupList list_{};
};

class TVectorInfoListRecord {
public:
    TVectorInfoListRecord() = default;
    TVectorInfoListRecord(const TVectorInfoListRecord&) = delete;
    TVectorInfoListRecord& operator=(const TVectorInfoListRecord&) = delete;

    void Add(std::string_view name, std::int32_t xIndex, bool hasX, std::string_view physicalType) {
        const char* text = names_.emplace_back(name).c_str(); // a deque keeps earlier texts in place
        const std::size_t at = bytes_.size();
        bytes_.resize(at + srd::kVectorInfoSize);
        unsigned char* record = bytes_.data() + at;
        std::memcpy(record + srd::kXIndexOffset, &xIndex, sizeof xIndex);
        std::memcpy(record + srd::kNameOffset, &text, sizeof text);
        record[srd::kHasXOffset] = hasX ? 1 : 0;
        std::memcpy(record + srd::kPhysicalTypeOffset, physicalType.data(),
                    std::min(physicalType.size(), srd::kPhysicalTypeSize - 1));
    }
    const srd::VectorInfoList* Get() {
        list_ = {bytes_.data(), static_cast<std::int32_t>(bytes_.size() / srd::kVectorInfoSize)};
        return &list_;
    }

private:
    std::deque<std::string> names_;
    std::vector<unsigned char> bytes_;
    srd::VectorInfoList list_{};
};

class TVectorDataRecord {
public:
    TVectorDataRecord(std::vector<double> values, std::int32_t points, std::int32_t dataType)
        : values_(std::move(values)) {
        const unsigned char* data = reinterpret_cast<const unsigned char*>(values_.data());
        std::memcpy(bytes_ + srd::kValuesOffset, &data, sizeof data);
        std::memcpy(bytes_ + srd::kPointsOffset, &points, sizeof points);
        std::memcpy(bytes_ + srd::kDataTypeOffset, &dataType, sizeof dataType);
    }
    TVectorDataRecord(const TVectorDataRecord&) = delete;
    TVectorDataRecord& operator=(const TVectorDataRecord&) = delete;
    const unsigned char* Get() const { return bytes_; }

private:
    std::vector<double> values_;
    unsigned char bytes_[srd::kVectorDataSize] = {};
};

} // namespace corvane::standin
