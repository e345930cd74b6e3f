// Records laid out as the results library hands them out, each owning its bytes and the texts they point to.
#pragma once

#include "results/ResultsLibraryAbi.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

// Owns the names, an array of pointers into them, and a GroupList over that array. Copying is
// deleted because a copy's pointers would still point at the original's strings.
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

    // Each record is kVectorInfoSize bytes, zeroed by resize, with fields copied in at the
    // library's offsets. The physical type is cut to kPhysicalTypeSize - 1 bytes so that a zero
    // byte always ends it.
    void Add(std::string_view name, std::int32_t xIndex, bool hasX, std::string_view physicalType) {
        const char* text = names_.emplace_back(name).c_str(); // a deque keeps earlier texts in place
        const std::size_t at = bytes_.size();
        // resize may move bytes_, which makes a list pointer from an earlier Get stale after an
        // Add. Get rebuilds the list from the current buffer each time.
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

// Floats in one allocation of a known size; from 2 MB on aligned and offered to the kernel for huge pages,
// so that the bytes of a long vector cost a page fault per 2 MB instead of one per 4 kB.
class TValueBuffer {
public:
    // 2 << 20 is 2 MiB.
    static constexpr std::size_t kHugePage = 2 << 20;

    TValueBuffer() = default;
    explicit TValueBuffer(std::size_t bytes) {
        const bool huge = bytes >= kHugePage;
        // Huge sizes round up to whole 2 MiB pages, so 3 MiB becomes 4 MiB, as aligned_alloc
        // expects. Smaller sizes are at least 1 byte, so a zero-byte request never yields a null
        // pointer that would throw bad_alloc.
        const std::size_t size =
            huge ? (bytes + kHugePage - 1) / kHugePage * kHugePage : std::max<std::size_t>(bytes, 1);
        data_.reset(static_cast<char*>(huge ? std::aligned_alloc(kHugePage, size) : std::malloc(size)));
        if (!data_) throw std::bad_alloc();
        // The madvise result is ignored, since it is only advice.
        if (huge) ::madvise(data_.get(), size, MADV_HUGEPAGE);
    }
    char* Data() const { return data_.get(); }

private:
    struct TFree {
        // std::free releases memory from both malloc and aligned_alloc.
        void operator()(char* data) const { std::free(data); }
    };
    std::unique_ptr<char, TFree> data_;
};

// Keeps the values either in a vector or in a TValueBuffer, plus a record pointing at them. The
// pointer in Get's bytes stays valid only while this object lives.
class TVectorDataRecord {
public:
    TVectorDataRecord(std::vector<double> values, std::int32_t points, std::int32_t dataType)
        : values_(std::move(values)) {
        Describe(reinterpret_cast<const unsigned char*>(values_.data()), points, dataType);
    }
    TVectorDataRecord(TValueBuffer values, std::int32_t points, std::int32_t dataType)
        : buffer_(std::move(values)) {
        Describe(reinterpret_cast<const unsigned char*>(buffer_.Data()), points, dataType);
    }
    TVectorDataRecord(const TVectorDataRecord&) = delete;
    TVectorDataRecord& operator=(const TVectorDataRecord&) = delete;
    const unsigned char* Get() const { return bytes_; }

private:
    void Describe(const unsigned char* data, std::int32_t points, std::int32_t dataType) {
        std::memcpy(bytes_ + srd::kValuesOffset, &data, sizeof data);
        std::memcpy(bytes_ + srd::kPointsOffset, &points, sizeof points);
        std::memcpy(bytes_ + srd::kDataTypeOffset, &dataType, sizeof dataType);
    }

    std::vector<double> values_;
    TValueBuffer buffer_;
    // Zero-initialised, so any field that Describe does not write reads as zero.
    unsigned char bytes_[srd::kVectorDataSize] = {};
};

} // namespace corvane::standin
