#pragma once

// Fixtures of the control tests: a form of 400 x 300 in a form window with
// a host, over the player's picture and font maps (fonts 1 to 5) merged
// with test pictures, and helpers that send the framework's mouse, key and
// tick events through the window as the editor does.

#include "tests/kelt/Forms/FormFixtures.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include <functional>
#include <vector>

namespace kelttest
{

// Test pictures of picture map PICTURES (frames stacked vertically).
inline constexpr uint32_t PICTURES = 4900;
inline constexpr uint32_t SWITCH_PICTURE = 4910; // 7 frames of 20 x 10
inline constexpr uint32_t LEVEL_PICTURE = 4911;  // 10 frames of 6 x 4
inline constexpr uint32_t HANDLE_PICTURE = 4912; // 2 frames of 10 x 6
inline constexpr uint32_t STRIP_PICTURE = 4913;  // 5 frames of 8 x 8
// The colour of every pixel of frame k of the test pictures.
inline uint32_t FrameColour(uint32_t picture, uint32_t k)
{
    return 0xFF000000u | (picture - 4900) << 16 | (k + 1) * 0x10u << 8 | 0x40u;
}
inline constexpr uint32_t FORM_COLOUR = 0xFF203040;

// A control's record: the common control record (rectangle 0, 0, 10, 10),
// then what body writes.
std::vector<uint8_t> ControlRecord(const std::function<void(GP_DataStream&)>& body);
// Reads the bytes with the control's reader.
bool ReadInto(Control_Kelt& control, const std::vector<uint8_t>& bytes);
// Writes the control with its writer and reads the bytes into another.
bool RoundTrip(const Control_Kelt& written, Control_Kelt& read);

// Records what a control tells its listeners.
class Recorder : public ControlListener_Kelt
{
public:
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override
    {
        ids.push_back(eventId);
        if (inspect)
            inspect(eventId, payload);
        (void)controlId;
        return answer;
    }
    // How many events of the id arrived.
    size_t Count(uint32_t eventId) const;
    // The events heard, leaving out focus changes (100002).
    std::vector<uint32_t> WithoutFocus() const;

    std::vector<uint32_t> ids;
    std::function<void(uint32_t, void*)> inspect;
    bool answer = false;
};

class ControlBench : public FormTestBase
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Gives the control its id and rectangle and adds it to the form.
    template <typename T> T* Add(T* control, const GP_Rect& r, int32_t controlId = 1)
    {
        control->SetId(controlId);
        control->SetRect(r);
        form->AddControl(control);
        return control;
    }
    bool Mouse(int32_t x, int32_t y, uint32_t action, uint32_t button = 1, uint32_t modifiers = 0);
    bool Press(int32_t x, int32_t y, uint32_t button = 1, uint32_t modifiers = 0)
    {
        return Mouse(x, y, 1, button, modifiers);
    }
    bool Release(int32_t x, int32_t y, uint32_t button = 1, uint32_t modifiers = 0)
    {
        return Mouse(x, y, 2, button, modifiers);
    }
    bool Move(int32_t x, int32_t y, uint32_t modifiers = 0);
    bool Wheel(int32_t x, int32_t y, int32_t delta, uint32_t modifiers = 0);
    bool Key(uint32_t code, bool first = true);
    bool Char(uint8_t character);
    // Types the text as character events.
    void Type(const char* text);
    void Tick(int32_t count = 1);
    UIA_PixelSurface& Surface() { return window.GetSurface(); }

    TestResources resources;
    ResourceContainer_Kelt container;
    FormWindow_Kelt window;
    TestHost host{&window, false};
    Form_Kelt* form = nullptr;
};

} // namespace kelttest
