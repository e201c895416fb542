#pragma once

// The description of a picture's frames and slices, stored with each
// picture in the GUI library's picture maps. The pixel surface
// (uia/src/UIA_PixelSurface.h) derives from it.
//
// Frames: frameLayout 1 stacks them vertically, 2 puts them side by side;
// frameCount 0 and 1 both mean one frame. Slices: bit 0x1 of sliceFlags
// slices vertically (sliceTop and sliceBottom rows are kept, the middle is
// repeated), bit 0x2 horizontally (sliceLeft and sliceRight columns).
//
// The record (Write/Read, through a GP_DataStream in its byte order) is 33
// bytes: version 1 (u32), hasAlpha (1 byte), then frameLayout, frameCount,
// sliceFlags (u32) and sliceTop, sliceBottom, sliceLeft, sliceRight (i32).

#include <cstdint>

class GP_DataStream;

class PictureDescriptor
{
public:
    static constexpr uint32_t RECORD_VERSION = 1;
    static constexpr uint32_t RECORD_BYTES = 33;
    static constexpr uint32_t LAYOUT_STACKED = 1;
    static constexpr uint32_t LAYOUT_SIDE_BY_SIDE = 2;
    static constexpr uint32_t SLICE_VERTICAL = 0x1;
    static constexpr uint32_t SLICE_HORIZONTAL = 0x2;

    PictureDescriptor() = default;
    virtual ~PictureDescriptor() = default;
    PictureDescriptor(const PictureDescriptor&) = default;
    PictureDescriptor& operator=(const PictureDescriptor&) = default;

    virtual void SetHasAlpha(bool value) { hasAlpha = value; }
    // True: side by side (layout 2); false: stacked (layout 1).
    virtual void SetFramesSideBySide(bool value)
    {
        frameLayout = value ? LAYOUT_SIDE_BY_SIDE : LAYOUT_STACKED;
    }
    virtual void SetFrameLayout(uint32_t value) { frameLayout = value; }
    virtual void SetFrameCount(uint32_t value) { frameCount = value; }
    virtual void SetVerticalSlicing(bool value)
    {
        sliceFlags = value ? (sliceFlags | SLICE_VERTICAL) : (sliceFlags & SLICE_HORIZONTAL);
    }
    virtual void SetHorizontalSlicing(bool value)
    {
        sliceFlags = value ? (sliceFlags | SLICE_HORIZONTAL) : (sliceFlags & SLICE_VERTICAL);
    }
    virtual void SetSliceTop(int32_t value) { sliceTop = value; }
    virtual void SetSliceBottom(int32_t value) { sliceBottom = value; }
    virtual void SetSliceLeft(int32_t value) { sliceLeft = value; }
    virtual void SetSliceRight(int32_t value) { sliceRight = value; }
    // Reads the record; any version is accepted. False when the stream
    // ended before the record did (the fields then hold what was read, the
    // missing bytes as 0).
    virtual bool Read(GP_DataStream& stream);
    // Writes the record; false when the stream did not take all of it.
    virtual bool Write(GP_DataStream& stream);

    bool HasAlpha() const { return hasAlpha; }
    uint32_t GetFrameLayout() const { return frameLayout; }
    uint32_t GetFrameCount() const { return frameCount; }
    uint32_t GetSliceFlags() const { return sliceFlags; }
    int32_t GetSliceTop() const { return sliceTop; }
    int32_t GetSliceBottom() const { return sliceBottom; }
    int32_t GetSliceLeft() const { return sliceLeft; }
    int32_t GetSliceRight() const { return sliceRight; }

protected:
    bool hasAlpha = false;
    uint32_t frameLayout = LAYOUT_STACKED;
    uint32_t frameCount = 0;
    uint32_t sliceFlags = 0;
    int32_t sliceTop = 0;
    int32_t sliceBottom = 0;
    int32_t sliceLeft = 0;
    int32_t sliceRight = 0;
};
