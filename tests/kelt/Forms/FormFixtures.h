#pragma once

// Fixtures of the form tests: a probe control that records what reaches it
// and answers as told, a form host over a recording view (the host window),
// a clean pair of registries and the region node pool for each test.

#include "tests/kelt/KeltFixtures.h"
#include "tests/uia/UIA_TestView.h"

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Forms/FormHost_Kelt.h"
#include "kelt/src/Forms/FormWindow_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "gp/src/Common/GP_Region.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"
#include "uia/src/UIA_WindowController.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelttest
{

struct SeenEvent
{
    const void* who;
    uint32_t id;
    int32_t x;
    int32_t y;
};

// Every probe of a test writes into one journal, so order across controls shows.
std::vector<SeenEvent>& Journal();

// A control that fills its rectangle with its colour, records events (with
// the point of mouse records) and answers true for the ids in `takes`.
class ProbeControl : public Control_Kelt
{
public:
    static const char* TypeName() { return "Probe"; }
    static Control_Kelt* Create() { return new ProbeControl; }

    ProbeControl() = default;
    ProbeControl(int32_t controlId, const GP_Rect& r, uint32_t layerValue = DEFAULT_LAYER)
    {
        id = controlId;
        rect = r;
        layer = layerValue;
    }

    bool OnEvent(uint32_t eventId, void* param) override;
    void DrawContent(UIA_PixelSurface& surface) override;
    void CommitEdit() override { ++commits; }

    std::set<uint32_t> takes;
    std::function<void(uint32_t)> onEvent;
    std::function<void()> onDraw;
    uint32_t colour = 0xFF102030;
    int32_t draws = 0;
    int32_t ticks = 0;
    int32_t commits = 0;
};

// The events of the journal that reached `who`, by id.
std::vector<uint32_t> IdsOf(const void* who);

// A form host whose window is a recording view.
class TestHost : public FormHost_Kelt
{
public:
    explicit TestHost(FormWindow_Kelt* window = nullptr, bool owns = false)
        : FormHost_Kelt(nullptr, window, owns), view(&controller)
    {
    }
    UIA_WindowController* GetWindowController() override { return &controller; }

    UIA_WindowController controller;
    RecordingView view;
};

// Clean registries (with "Probe" registered) and the node pool for a test.
class FormTestBase : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
};

inline UIA_MouseButtonEvent Press(int32_t x, int32_t y, uint32_t action = 1, uint32_t button = 1)
{
    return UIA_MouseButtonEvent{x, y, 0, button, action};
}

// A new form of the size, not resizable; loaded when asked.
Form_Kelt* Sized(int32_t width, int32_t height, bool load = false);

// An FRM record built with the form's writer.
std::vector<uint8_t> FormRecord(const Form_Kelt& form);

} // namespace kelttest
