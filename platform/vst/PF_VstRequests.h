#pragma once

// Requests that this project's plug-in and host agree on beyond the VST 2
// interface, sent through effVendorSpecific (index: the request's
// four-character id; value 0; ptr: the request's record).

#include <cstddef>
#include <cstdint>

namespace platform::vst
{

// 'QvSn': a copy of the editor's content as it stands (the surface the
// editor blits to its window), 0xAARRGGBB pixels, rows top-down. The host
// gives a buffer of `capacity` pixels; the plug-in writes the size and, when
// it fits, the pixels, and answers 1 (0, with the size written, when the
// buffer is too small; 0 and nothing written without an editor).
inline constexpr int32_t REQUEST_EDITOR_SNAPSHOT = 0x5176536E;

struct EditorSnapshot
{
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pixels = nullptr;
    size_t capacity = 0; // pixels
};

} // namespace platform::vst
