// The form window's tick: a 640 x 400 form holding a grid of 160 opaque
// controls, each filling its 40 x 40 cell. One tick draws what became
// dirty: nothing, one control, a row of 16, or everything; and routing a
// mouse move through the form's hit test.
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int32_t COLUMNS = 16;
constexpr int32_t ROWS = 10;
constexpr int32_t CELL = 40;

class Cell : public Control_Kelt
{
public:
    Cell(int32_t column, int32_t row)
    {
        id = row * COLUMNS + column;
        rect = GP_Rect{column * CELL, row * CELL, (column + 1) * CELL, (row + 1) * CELL};
        transparent = false;
    }
    void DrawContent(UIA_PixelSurface& surface) override
    {
        surface.FillRect(rect.left, rect.top, rect.Width(), rect.Height(), 0xFF000000u | static_cast<uint32_t>(id));
    }
};

struct Grid
{
    Grid()
    {
        GP_AcquireRegionNodePool();
        window.SetOwnsForms(true);
        form = new Form_Kelt;
        form->SetSize(GP_Size{COLUMNS * CELL, ROWS * CELL});
        for (int32_t r = 0; r < ROWS; ++r)
            for (int32_t c = 0; c < COLUMNS; ++c)
                form->AddControl(new Cell(c, r));
        form->OnLoaded();
        window.AppendForm(form, true);
        window.HandleEvent(UIA_Event::TIMER, nullptr);
    }
    ~Grid()
    {
        window.RemoveAll();
        GP_ReleaseRegionNodePool();
    }
    FormWindow_Kelt window;
    Form_Kelt* form = nullptr;
};

// state.range(0) controls made dirty before each tick (160: the whole form).
void TickDrawsWhatIsDirty(benchmark::State& state)
{
    Grid grid;
    const auto dirty = static_cast<size_t>(state.range(0));
    const auto& controls = grid.form->GetControls();
    for (auto _ : state)
    {
        if (dirty >= controls.size())
            grid.form->InvalidateAll();
        else
            for (size_t i = 0; i < dirty; ++i)
                controls[i]->Invalidate(0);
        grid.window.HandleEvent(UIA_Event::TIMER, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TickDrawsWhatIsDirty)->Arg(0)->Arg(1)->Arg(16)->Arg(160);

void MouseMoveHitTest(benchmark::State& state)
{
    Grid grid;
    int32_t x = 0;
    for (auto _ : state)
    {
        UIA_MouseMoveEvent move{x, 200, 0};
        benchmark::DoNotOptimize(grid.window.HandleEvent(UIA_Event::MOUSE_MOVE, &move));
        x = (x + 37) % (COLUMNS * CELL);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MouseMoveHitTest);
} // namespace
