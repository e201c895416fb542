// The pixel surface's fill kernels, portable against SSE2, over spans of
// 16..4096 pixels (opaque and blended), and the surface operations a form
// repaint is made of: a full-window fill, a blended picture and a sliced
// background, on a 1024 x 768 back buffer.
#include "uia/src/UIA_PixelSurface.h"
#include "uia/src/UIA_SurfaceKernels.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace
{
// Times one kernel directly, with no surface around it. The buffer is not refilled between
// iterations, so a blended colour is laid over the result of the previous pass.
void Fill(benchmark::State& state, const UIA_SurfaceKernels& kernels, uint32_t colour)
{
    const auto count = static_cast<size_t>(state.range(0));
    // One pixel more than the span, so that the start can move up by a pixel and the fill still
    // ends inside the buffer.
    std::vector<uint32_t> pixels(count + 1, 0xFF336699);
    uint32_t* start = pixels.data() + 1; // the usual case: not 16-byte aligned
    for (auto _ : state)
    {
        kernels.fillSpan(start, count, colour);
        // Makes the compiler treat the pixels as observed, since nothing here reads them back.
        benchmark::DoNotOptimize(start);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void FillOpaquePortable(benchmark::State& s)
{
    Fill(s, uiaPortableSurfaceKernels, 0xFF102030);
}
void FillOpaqueSse2(benchmark::State& s)
{
    Fill(s, uiaSse2SurfaceKernels, 0xFF102030);
}
void FillBlendPortable(benchmark::State& s)
{
    Fill(s, uiaPortableSurfaceKernels, 0x80102030);
}
void FillBlendSse2(benchmark::State& s)
{
    Fill(s, uiaSse2SurfaceKernels, 0x80102030);
}
// Spans of 16, 64, 256, 1024 and 4096 pixels.
BENCHMARK(FillOpaquePortable)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(FillOpaqueSse2)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(FillBlendPortable)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(FillBlendSse2)->RangeMultiplier(4)->Range(16, 4096);

// state.range(0): 1 portable kernels, 0 the processor's.
std::unique_ptr<UIA_PixelSurface> BackBuffer(bool portable)
{
    // The override lasts until this function returns, so it covers the construction and SetSize of
    // the surface but not the drawing the caller does later.
    std::optional<UIA_ScopedPortableSurfaceKernels> force;
    if (portable)
        force.emplace();
    auto s = std::make_unique<UIA_PixelSurface>();
    s->SetSize(1024, 768, true);
    return s;
}

void WindowFill(benchmark::State& state)
{
    auto s = BackBuffer(state.range(0) != 0);
    for (auto _ : state)
    {
        // Alpha 0xC0 makes this a blended fill, not a plain store.
        s->FillRect(0, 0, 1024, 768, 0xC0203040);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 768);
}
BENCHMARK(WindowFill)->Arg(1)->Arg(0);

void BlendedPicture(benchmark::State& state)
{
    auto s = BackBuffer(false);
    UIA_PixelSurface picture;
    picture.SetSize(256, 256, true);
    // i is converted to unsigned, so the product wraps modulo 2^32. The OR keeps every alpha at
    // 0x40 or more, so no pixel is fully transparent.
    for (int32_t i = 0; i < 256 * 256; ++i)
        picture.GetPixels()[i] = static_cast<uint32_t>(i * 2654435761u) | 0x40000000u;
    picture.SetHasAlpha(true);
    for (auto _ : state)
    {
        // The picture ends at 356, 356, inside the buffer, so the item count below is its full
        // 65536 pixels.
        s->DrawPicture(100, 100, picture, 0, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256 * 256);
}
BENCHMARK(BlendedPicture);

void SlicedBackground(benchmark::State& state)
{
    auto s = BackBuffer(false);
    UIA_PixelSurface picture;
    picture.SetSize(64, 64, true);
    for (int32_t i = 0; i < 64 * 64; ++i)
        picture.GetPixels()[i] = 0xFF000000u | static_cast<uint32_t>(i);
    picture.SetVerticalSlicing(true);
    picture.SetHorizontalSlicing(true);
    picture.SetSliceTop(8);
    picture.SetSliceBottom(8);
    picture.SetSliceLeft(8);
    picture.SetSliceRight(8);
    for (auto _ : state)
    {
        s->DrawPictureInRect(GP_Rect{0, 0, 1024, 768}, picture, 0, nullptr);
        benchmark::ClobberMemory();
    }
    // Counts destination pixels, 786432 per pass, so the rate compares with that of WindowFill.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 768);
}
BENCHMARK(SlicedBackground);
} // namespace
