#pragma once

// Rectangles, points and sizes in pixels, shared by the window system and the
// framework above it. A rectangle is half-open: it covers left <= x < right
// and top <= y < bottom, and it is empty when left >= right or top >= bottom.

#include <algorithm>
#include <cstdint>

namespace platform
{

struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsEmpty() const { return left >= right || top >= bottom; }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(const Rect& r) const
    {
        return left <= r.left && r.right <= right && top <= r.top && r.bottom <= bottom;
    }
    bool Contains(int32_t x, int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
    // True when both are non-empty and share at least one pixel.
    bool Overlaps(const Rect& r) const
    {
        return !IsEmpty() && !r.IsEmpty() && left < r.right && r.left < right && top < r.bottom &&
               r.top < bottom;
    }
    // The shared pixels; all zero when there are none.
    Rect Intersection(const Rect& r) const
    {
        if (!Overlaps(r))
            return Rect{};
        return Rect{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                    std::min(bottom, r.bottom)};
    }
    Rect Offset(int32_t dx, int32_t dy) const { return Rect{left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const Rect&) const = default;
};

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Size
{
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const Size&) const = default;
};

} // namespace platform
