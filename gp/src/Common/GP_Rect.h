#pragma once

// The framework's rectangles, points and sizes, in pixels. A rectangle is
// half-open: it covers left <= x < right and top <= y < bottom, and it is
// empty when left >= right or top >= bottom.

#include <algorithm>
#include <cstdint>

struct GP_Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool IsEmpty() const { return left >= right || top >= bottom; }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool Contains(const GP_Rect& r) const
    {
        return left <= r.left && r.right <= right && top <= r.top && r.bottom <= bottom;
    }
    // True when both are non-empty and share at least one pixel.
    bool Overlaps(const GP_Rect& r) const
    {
        return !IsEmpty() && !r.IsEmpty() && left < r.right && r.left < right && top < r.bottom &&
               r.top < bottom;
    }
    // The shared pixels; all zero when there are none.
    GP_Rect Intersection(const GP_Rect& r) const
    {
        if (!Overlaps(r))
            return GP_Rect{};
        return GP_Rect{std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                       std::min(bottom, r.bottom)};
    }
    bool operator==(const GP_Rect&) const = default;
};

struct GP_Point
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const GP_Point&) const = default;
};

struct GP_Size
{
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const GP_Size&) const = default;
};
