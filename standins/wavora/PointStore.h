// The points of a wave, (x real, x imaginary, y real, y imaginary) each. The real parts are kept in blocks,
// and an imaginary part only once one is not zero, so a real wave takes 16 bytes a point and grows without
// copies.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <stdexcept>

namespace corvane::standin {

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

    const std::deque<double>& XReal() const { return x_; }
    const std::deque<double>& YReal() const { return y_; }

private:
    // Zeros are not kept until the first imaginary part that is not (a negative zero is kept).
    void Append(std::deque<double>& imaginary, double value) {
        if (imaginary.empty() && value == 0 && !std::signbit(value)) return;
        if (imaginary.empty()) imaginary.resize(x_.size(), 0.0);
        imaginary.push_back(value);
    }

    std::deque<double> x_, y_, xImaginary_, yImaginary_;
};

} // namespace corvane::standin
