/*
 * Builds the stage for control tests and drives it with input. SetUp fills the resources with
 * generated pictures, binds them to a container and puts one form into a window. The input helpers
 * pack their arguments into framework event records and send them through that window, so a
 * control is reached by the window's own dispatch rather than by a direct call. The record helpers
 * turn controls into bytes and back without needing a window.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>

namespace kelttest
{

namespace
{
// Paints frames below each other, each in its own colour, so one pixel tells which frame was
// drawn. For 20 x 10 frames, row 2 of frame 3 is row 32 of the surface; frame 0 of SWITCH_PICTURE
// is 0xFF0A1040.
std::unique_ptr<UIA_PixelSurface> Frames(uint32_t picture, int32_t width, int32_t height, uint32_t frames)
{
    auto s = Solid(width, height * static_cast<int32_t>(frames), 0);
    for (uint32_t k = 0; k < frames; ++k)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                s->GetPixels()[(static_cast<int32_t>(k) * height + y) * width + x] = FrameColour(picture, k);
    return s;
}

PictureDescriptor Stacked(uint32_t frames)
{
    PictureDescriptor d;
    d.SetFrameLayout(PictureDescriptor::LAYOUT_STACKED);
    d.SetFrameCount(frames);
    return d;
}
} // namespace

// If the common part cannot be written, body is not run, so its data never follows an incomplete
// head.
std::vector<uint8_t> ControlRecord(const std::function<void(GP_DataStream&)>& body)
{
    return Record([&](GP_DataStream& s) {
        Control_Kelt common;
        common.SetRect(GP_Rect{0, 0, 10, 10});
        if (!common.Write(s))
            return false;
        body(s);
        return true;
    });
}

bool ReadInto(Control_Kelt& control, const std::vector<uint8_t>& bytes)
{
    // OpenBuffer is given a mutable pointer, hence the copy. It is declared before the stream so
    // that it outlives it.
    std::vector<uint8_t> copy = bytes;
    GP_MemoryDataStream in;
    EXPECT_TRUE(in.OpenBuffer(GP_Stream::READ, copy.data(), static_cast<uint32_t>(copy.size())));
    return control.Read(in);
}

bool RoundTrip(const Control_Kelt& written, Control_Kelt& read)
{
    return ReadInto(read, Record([&](GP_DataStream& s) { return written.Write(s); }));
}

// Keeps the order of arrival, so tests can compare whole sequences although clicks may also move
// the focus.
std::vector<uint32_t> Recorder::WithoutFocus() const
{
    std::vector<uint32_t> kept;
    for (uint32_t id : ids)
        if (id != ControlListener_Kelt::FOCUS_CHANGED)
            kept.push_back(id);
    return kept;
}

size_t Recorder::Count(uint32_t eventId) const
{
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), eventId));
}

void ControlBench::SetUp()
{
    FormTestBase::SetUp();
    resources.AddPicture(SWITCH_PICTURE, *Frames(SWITCH_PICTURE, 20, 10, 7));
    resources.AddPicture(LEVEL_PICTURE, *Frames(LEVEL_PICTURE, 6, 4, 10));
    resources.AddPicture(HANDLE_PICTURE, *Frames(HANDLE_PICTURE, 10, 6, 2));
    resources.AddPicture(STRIP_PICTURE, *Frames(STRIP_PICTURE, 8, 8, 5));
    // The frame counts have to agree with the surfaces above, as they tell how each stack is cut
    // up.
    resources.AddPictureMap(PICTURES, {{SWITCH_PICTURE, Stacked(7)},
                                       {LEVEL_PICTURE, Stacked(10)},
                                       {HANDLE_PICTURE, Stacked(2)},
                                       {STRIP_PICTURE, Stacked(5)}});
    ASSERT_TRUE(container.Init(1, 1));
    ASSERT_TRUE(container.AddResources(PICTURES, 0));
    host.SetResources(&container);
    // The window owns the form, so nothing here deletes it; the member is a plain pointer for use
    // during the test.
    window.SetOwnsForms(true);
    window.SetHost(&host);
    form = new Form_Kelt;
    form->SetResourceContainer(&container);
    form->SetSize({400, 300});
    form->GetBackground().SetKind(PanelItem_Kelt::KIND_COLOUR);
    form->GetBackground().SetColour(FORM_COLOUR);
    form->OnLoaded();
    window.AppendForm(form, true);
}

// Undoes SetUp from the window inwards: the form refers to the container, so it has to go before
// the container is released.
void ControlBench::TearDown()
{
    window.HideOverlay();
    window.RemoveAll();
    container.Release();
    FormTestBase::TearDown();
}

bool ControlBench::Mouse(int32_t x, int32_t y, uint32_t action, uint32_t button, uint32_t modifiers)
{
    // The record's field order differs from the parameter order: modifiers and button come before
    // action.
    UIA_MouseButtonEvent record{x, y, modifiers, button, action};
    return window.HandleEvent(UIA_Event::MOUSE_BUTTON, &record);
}

bool ControlBench::Move(int32_t x, int32_t y, uint32_t modifiers)
{
    UIA_MouseMoveEvent record{x, y, modifiers};
    return window.HandleEvent(UIA_Event::MOUSE_MOVE, &record);
}

bool ControlBench::Wheel(int32_t x, int32_t y, int32_t delta, uint32_t modifiers)
{
    UIA_MouseWheelEvent record{x, y, modifiers, delta};
    return window.HandleEvent(UIA_Event::MOUSE_WHEEL, &record);
}

bool ControlBench::Key(uint32_t code, bool first)
{
    UIA_KeyDownEvent record{code, 0, static_cast<uint8_t>(first ? 1 : 0)};
    return window.HandleEvent(UIA_Event::KEY_DOWN, &record);
}

bool ControlBench::Char(uint8_t character)
{
    UIA_CharacterEvent record{character};
    return window.HandleEvent(UIA_Event::CHARACTER, &record);
}

void ControlBench::Type(const char* text)
{
    // The cast keeps bytes above 0x7F positive. The results of the single characters are not
    // reported.
    for (const char* c = text; *c != '\0'; ++c)
        Char(static_cast<uint8_t>(*c));
}

// Sends timer events directly, so tests do not wait for real time to pass.
void ControlBench::Tick(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        window.HandleEvent(UIA_Event::TIMER, nullptr);
}

} // namespace kelttest
