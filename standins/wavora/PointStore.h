// The points of a wave, (x real, x imaginary, y real, y imaginary) each. The real parts are kept in blocks,
// and an imaginary part only once one is not zero, so a real wave takes 16 bytes a point and grows without
// copies.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::standin {

// Values in blocks that grow eightfold from 4 kB to 2 MB. The 2 MB blocks after the first are offered to the
// kernel for huge pages: a wave of millions of points then costs a page fault per 2 MB instead of one per 4
// kB, which is most of the time of loading it, and a huge page is taken only by a wave larger than it.
class TValueBlocks {
public:
    static constexpr std::size_t kFirstBlock = 512;       // values
    static constexpr std::size_t kLargestBlock = 1 << 18; // values: 2 MB

    TValueBlocks() = default;
    TValueBlocks(TValueBlocks&&) = default;
    TValueBlocks& operator=(TValueBlocks&&) = default;

    void push_back(double value) {
        if (size_ == capacity_) Grow();
        const auto [block, offset] = Locate(size_);
        blocks_[block][offset] = value;
        ++size_;
    }
    double operator[](std::size_t i) const {
        const auto [block, offset] = Locate(i);
        return blocks_[block][offset];
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Grows to count values, the new ones 0.
    void resize(std::size_t count) {
        while (size_ < count) push_back(0.0);
    }
    bool operator==(const TValueBlocks& other) const;

private:
    struct TFree {
        void operator()(double* block) const;
    };
    static std::pair<std::size_t, std::size_t> Locate(std::size_t i);
    void Grow();

    std::vector<std::unique_ptr<double[], TFree>> blocks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class TPointStore {
public:
    using TPoint = std::array<double, 4>;

    class TIterator {
    public:
        TIterator(const TPointStore& store, std::size_t index) : store_(&store), index_(index) {}
        TPoint operator*() const { return (*store_)[index_]; }
        TIterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(const TIterator& other) const { return index_ != other.index_; }

    private:
        const TPointStore* store_;
        std::size_t index_;
    };

    TPointStore() = default;
    TPointStore(std::initializer_list<TPoint> points) {
        for (const TPoint& point : points) push_back(point);
    }

    void push_back(const TPoint& point) {
        Append(xImaginary_, point[1]);
        Append(yImaginary_, point[3]);
        x_.push_back(point[0]);
        y_.push_back(point[2]);
    }
    TPoint operator[](std::size_t i) const {
        return {x_[i], xImaginary_.empty() ? 0.0 : xImaginary_[i], y_[i],
                yImaginary_.empty() ? 0.0 : yImaginary_[i]};
    }
    TPoint at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("no such point");
        return (*this)[i];
    }
    std::size_t size() const { return x_.size(); }
    bool empty() const { return x_.empty(); }
    TIterator begin() const { return {*this, 0}; }
    TIterator end() const { return {*this, size()}; }

    const TValueBlocks& XReal() const { return x_; }
    const TValueBlocks& YReal() const { return y_; }

private:
    // Zeros are not kept until the first imaginary part that is not (a negative zero is kept).
    void Append(TValueBlocks& imaginary, double value) {
        if (imaginary.empty() && value == 0 && !std::signbit(value)) return;
        if (imaginary.empty()) imaginary.resize(x_.size());
        imaginary.push_back(value);
    }

    TValueBlocks x_, y_, xImaginary_, yImaginary_;
};

} // namespace corvane::standin
