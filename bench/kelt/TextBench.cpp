// Text of the GUI library: one line of 40 characters drawn with the
// player's bitmap font 1 (glyph strip copies) and with DejaVu Sans as a
// TrueType font at 11 pixels (cached coverage blends), measured, and
// hit-tested; and the cost of making a font: decoding its strip and cutting
// its cells. Characters per second.
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "uia/src/UIA_AppEntry.h"
#include "uia/src/UIA_PixelSurface.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace
{
class BenchEntry : public UIA_AppEntry
{
public:
    bool Init() override { return true; }
    void Exit(bool) override {}
};
BenchEntry benchEntry;

const char* LINE = "Acoustic Grand Piano  Ch 01  Vol 100 0:3";

struct Setup
{
    Setup()
    {
        UIA_SetModuleHandle(platform::CurrentModule());
        container.Init(1, 1);
        surface.SetSize(400, 40, true);
        std::fill_n(surface.GetPixels(), 400 * 40, 0xFF382F19u);
    }
    ResourceContainer_Kelt container;
    UIA_PixelSurface surface;
};

Font_Kelt* PlayerFont(Setup& s)
{
    return s.container.GetFontMap()->AcquireFont(1, 0);
}

std::unique_ptr<Font_Kelt> TrueTypeFont(Setup& s)
{
    auto font = std::make_unique<Font_Kelt>();
    font->SetKind(Font_Kelt::KIND_TRUETYPE);
    font->SetTrueType(7, 11, 0);
    font->SetTextColour(0xFFE8E2D4);
    font->Attach(s.container.GetPictureMap(), s.container.GetFontMap());
    return font;
}

void Draw(benchmark::State& state, Font_Kelt& font, UIA_PixelSurface& surface)
{
    for (auto _ : state)
    {
        font.DrawText(surface, 4, 4, 392, 30, LINE);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * std::strlen(LINE)));
}

void DrawBitmapLine(benchmark::State& state)
{
    Setup s;
    Font_Kelt* font = PlayerFont(s);
    if (font == nullptr)
    {
        state.SkipWithError("no player font");
        return;
    }
    Draw(state, *font, s.surface);
    s.container.GetFontMap()->Release(1);
    s.container.Release();
}
BENCHMARK(DrawBitmapLine);

void DrawTrueTypeLine(benchmark::State& state)
{
    Setup s;
    std::unique_ptr<Font_Kelt> font = TrueTypeFont(s);
    font->DrawText(s.surface, 4, 4, 392, 30, LINE); // the glyphs are cached before timing
    Draw(state, *font, s.surface);
    font.reset();
    s.container.Release();
}
BENCHMARK(DrawTrueTypeLine);

void MeasureAndHitTest(benchmark::State& state)
{
    Setup s;
    Font_Kelt* font = PlayerFont(s);
    if (font == nullptr)
    {
        state.SkipWithError("no player font");
        return;
    }
    int32_t x = 0;
    for (auto _ : state)
    {
        const int32_t width = font->GetTextWidth(LINE, -1);
        benchmark::DoNotOptimize(font->GetCharIndexAt(LINE, x));
        x = (x + 37) % (width + 1);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * std::strlen(LINE)));
    s.container.GetFontMap()->Release(1);
    s.container.Release();
}
BENCHMARK(MeasureAndHitTest);

// Decoding the strip (a 32-bit TGA) and cutting its 256 cells: what the
// first use of a font costs.
void MakeFont(benchmark::State& state)
{
    Setup s;
    FontMap_Kelt& fonts = *s.container.GetFontMap();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(fonts.AcquireFont(1, 0));
        fonts.Release(1);
    }
    s.container.Release();
}
BENCHMARK(MakeFont);
} // namespace
