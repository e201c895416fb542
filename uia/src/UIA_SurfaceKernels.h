#pragma once

// The inner loops of the pixel surface (uia/src/UIA_PixelSurface.h), one
// table per instruction set. Every table computes the same pixels; the
// vector one only handles more of them per step. A surface takes its table
// once, when it is constructed (UIA_SurfaceKernelsFor with the processor's
// capability word, GP_CpuFeatures); hot code never tests the processor.
//
// The fill rule, per pixel, for a colour 0xAARRGGBB of alpha a:
//   a = 255: the pixel becomes the colour word, alpha byte included;
//   a = 0: nothing is written;
//   otherwise, for blue, green and red: new = (old * (256 - a) + colour * a) >> 8,
//   and the alpha byte becomes 0.

#include <cstddef>
#include <cstdint>

struct UIA_SurfaceKernels
{
    // Fills count pixels from dst with the fill rule. Any alignment.
    void (*fillSpan)(uint32_t* dst, size_t count, uint32_t colour) noexcept;
};

// The portable table and the SSE2 table (on processors without SSE2 the
// portable one again).
extern const UIA_SurfaceKernels uiaPortableSurfaceKernels;
extern const UIA_SurfaceKernels uiaSse2SurfaceKernels;

// The table for a capability word (GP_CPU_* bits): SSE2 when MMX, SSE and
// SSE2 are all present, else the portable one. While a
// UIA_ScopedPortableSurfaceKernels lives, always the portable one.
const UIA_SurfaceKernels& UIA_SurfaceKernelsFor(uint32_t cpuFeatures) noexcept;

// Surfaces constructed while one lives take the portable kernels (tests and
// benchmarks compare the paths). Scopes nest. GUI thread.
class UIA_ScopedPortableSurfaceKernels
{
public:
    UIA_ScopedPortableSurfaceKernels() noexcept;
    ~UIA_ScopedPortableSurfaceKernels();
    UIA_ScopedPortableSurfaceKernels(const UIA_ScopedPortableSurfaceKernels&) = delete;
    UIA_ScopedPortableSurfaceKernels& operator=(const UIA_ScopedPortableSurfaceKernels&) = delete;
};
