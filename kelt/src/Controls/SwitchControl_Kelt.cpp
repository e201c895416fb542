/*
 * Turns mouse and timer events into a button's state, its picture frame and notifications to
 * listeners. OnEvent sorts the events: Press starts a press and EndPress ends it, and the two
 * share the pressed flag, the pressed depth, the mouse capture and, in mode 2, timer entry 0.
 * GetFrame derives the frame from the state, the depths and framesPerGroup, so a setter that
 * changes the panel or the frame flags ends in Refresh, which counts the group size again. Read
 * only fills the fields; SetContainer then attaches the panel and calls Refresh.
 */
#include "kelt/src/Controls/SwitchControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_MessageBox.h"
#include "uia/src/UIA_Events.h"

#include "platform/user/PF_Shell.h"

#include <algorithm>
#include <cctype>

namespace
{
constexpr const char* SOURCE = "kelt/src/Controls/SwitchControl_Kelt.cpp";

// Only web pages: an address of another scheme (a file, a program) is not
// handed to the desktop's opener.
bool IsWebAddress(const std::string& address)
{
    auto startsWith = [&](const char* prefix) {
        const std::string p(prefix);
        if (address.size() <= p.size())
            return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(address[i])) != p[i])
                return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}
} // namespace

SwitchControl_Kelt::SwitchControl_Kelt()
{
    panel.SetKind(PanelItem_Kelt::KIND_COLOUR);
    panel.SetColour(0xFFB0B0B0);
}

void SwitchControl_Kelt::Refresh()
{
    const UIA_PixelSurface* picture = panel.GetPicture();
    if (picture != nullptr)
    {
        GP_Rect r = rect;
        panel.FitToPicture(r);
        SetRect(r);
    }
    const uint32_t frames = FrameCount_Kelt(picture);
    if (frames < 2)
    {
        framesPerGroup = 1;
    }
    else
    {
        // Seven frames with pressed, hover and disabled looks give 3 groups of (7 - 1) / 3 = 2
        // frames. The lower bound of 1 covers a picture with fewer frames than groups, where the
        // division gives 0.
        const uint32_t groups = 1 + (pressedFrames ? 1 : 0) + (hoverFrames ? 1 : 0);
        framesPerGroup = std::max<uint32_t>(1, (disabledFrame ? frames - 1 : frames) / groups);
    }
    Invalidate(0);
}

uint32_t SwitchControl_Kelt::GetFrame() const
{
    const uint32_t frames = FrameCount_Kelt(panel.GetPicture());
    if (frames < 2)
        return 0;
    if (!enabled && disabledFrame)
        return frames - 1;
    // framesPerGroup is 0 until the first Refresh, and the unsigned n - 1 below must not wrap
    // round. A negative state counts as 0.
    const uint32_t n = std::max<uint32_t>(1, framesPerGroup);
    const uint32_t s = static_cast<uint32_t>(std::max(state, 0));
    // Pressed wins over hover. With groups of 2 and state 1, pressed gives frame 3 and hover gives
    // 5, or 3 when there is no pressed group. The minimum keeps a larger state inside its group.
    if (pressedDepth > 0 && pressedFrames)
        return std::min(s + n, 2 * n - 1);
    if (hoverDepth > 0 && hoverFrames)
        return pressedFrames ? std::min(s + 2 * n, 3 * n - 1) : std::min(s + n, 2 * n - 1);
    return std::min(s, n - 1);
}

bool SwitchControl_Kelt::Notify(uint32_t eventId, void* record)
{
    if (muted)
        return false;
    // The record lives on the stack, so its address is good only during the call.
    SwitchNotify_Kelt notify{eventId, record, state};
    return NotifyListeners(ControlListener_Kelt::CHANGED, &notify, false);
}

bool SwitchControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    if (eventId == ControlListener_Kelt::CHANGED)
    {
        // The null record makes EndPress finish the press without notifying or opening the
        // address.
        EndPress(eventId, nullptr);
        return true;
    }
    const bool base = Control_Kelt::OnEvent(eventId, param);
    switch (eventId)
    {
    case UIA_Event::TIMER:
        if (mode == 2)
        {
            // Press loads the countdown. With a delay of 1 the first tick only counts down and the
            // second one notifies.
            if (repeatCountdown == 0)
                Notify(UIA_Event::TIMER, param);
            else
                --repeatCountdown;
        }
        return true;
    case UIA_Event::MOUSE_BUTTON: {
        auto* mouse = static_cast<UIA_MouseButtonEvent*>(param);
        if (mouse == nullptr)
            return false;
        if (mouse->action == 3 && doubleClickAsPress)
        {
            // Works on a copy so that the caller's record keeps its action. The copy goes through
            // OnEvent again and meets the same mode and button tests as a real press.
            UIA_MouseButtonEvent asPress = *mouse;
            asPress.action = 1;
            return OnEvent(eventId, &asPress);
        }
        // Mode 3 goes round Press and EndPress, so the state and the pressed depth stay as they
        // are.
        if (mode == 3)
            return Notify(UIA_Event::MOUSE_BUTTON, param);
        if (mouse->action == 1 && (!leftButtonOnly || mouse->button == 1))
            return Press(param);
        if (mouse->action == 2)
            return EndPress(UIA_Event::MOUSE_BUTTON, param);
        return false;
    }
    case UIA_Event::MOUSE_ENTER:
        if (hoverFrames)
        {
            ++hoverDepth;
            Invalidate(0);
        }
        return true;
    case UIA_Event::MOUSE_LEAVE:
        if (hoverFrames)
        {
            if (hoverDepth > 0)
                --hoverDepth;
            Invalidate(0);
        }
        return true;
    default:
        // Ids 1000 to 1099 without a case above answer false whatever the base said; other ids
        // keep the base's answer.
        return eventId < 1000 || eventId >= 1100 ? base : false;
    }
}

bool SwitchControl_Kelt::Press(void* record)
{
    pressed = true;
    const bool wantsCapture = mode == 1 || mode == 2 || mode == 4 || pressedFrames;
    if (mode == 2)
    {
        repeatCountdown = repeatDelay;
        StartTimer(0, repeatPeriod);
    }
    // In mode 4 with pressed frames the flip waits for EndPress. Otherwise it happens here, and
    // with pressed frames EndPress flips it back in every mode but 0: one click takes a mode 1
    // toggle from 0 to 1 to 0, while in mode 0 it stays at 1.
    if (toggle && !(mode == 4 && pressedFrames))
        state = state == 0 ? 1 : 0;
    if (wantsCapture && !HasMouseCapture())
    {
        if (pressedFrames)
            ++pressedDepth;
        CaptureMouse();
    }
    if (mode != 4)
        Notify(UIA_Event::MOUSE_BUTTON, record);
    // Without the capture a release outside the control may not arrive, so the press ends here. If
    // a listener has already ended it, EndPress finds pressed false and does nothing.
    if (wantsCapture && !HasMouseCapture() && ReleaseWithoutCapture())
        EndPress(UIA_Event::MOUSE_BUTTON, record);
    Invalidate(0);
    return true;
}

bool SwitchControl_Kelt::EndPress(uint32_t eventId, void* record)
{
    if (!pressed)
        return false;
    // Cleared before ReleaseMouse and Notify, so that an EndPress entered from either one returns
    // at once instead of flipping the state a second time.
    pressed = false;
    if (HasMouseCapture())
        ReleaseMouse();
    if (pressedFrames)
    {
        if (toggle && mode != 0)
            state = state == 0 ? 1 : 0;
        if (pressedDepth > 0)
            --pressedDepth;
    }
    if (mode == 2)
    {
        StopTimer(0);
    }
    else if (mode != 0 && record != nullptr)
    {
        // The state has been flipped by now, so a mode 4 toggle with pressed frames reports its
        // new value.
        const bool answered = Notify(eventId, record);
        if (mode == 5 && !answered)
            OpenWebAddress();
    }
    Invalidate(0);
    return true;
}

void SwitchControl_Kelt::OpenWebAddress()
{
    if (IsWebAddress(webAddress) && platform::ShellOpen(webAddress))
        return;
    GP_MessageBox(BROWSER_MESSAGE, GP_BUTTONS_OK, GP_ANSWER_NONE);
}

void SwitchControl_Kelt::SetEnabled(bool value)
{
    if (value == enabled)
        return;
    Control_Kelt::SetEnabled(value);
    // The looks and the press do not outlive a change of enabling; a release that comes later
    // finds pressed false.
    pressedDepth = 0;
    hoverDepth = 0;
    pressed = false;
    Invalidate(0);
}

void SwitchControl_Kelt::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    AttachTextPanelItem_Kelt(*this, panel);
    Refresh();
}

void SwitchControl_Kelt::DetachContainer()
{
    // Runs in the reverse order of SetContainer: the panel is released while the control still has
    // its container.
    ReleaseTextPanelItem_Kelt(*this, panel);
    framesPerGroup = 1;
    Control_Kelt::DetachContainer();
}

void SwitchControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    if (pressedDepth == 0)
    {
        panel.Draw(surface, rect, GetFrame(), rect, nullptr, false);
        return;
    }
    const int32_t l = panel.GetMarginLeft();
    const int32_t r = panel.GetMarginRight();
    const int32_t t = panel.GetMarginTop();
    const int32_t b = panel.GetMarginBottom();
    // Adding to one margin what the opposite one loses moves the caption without changing its
    // room: 4 and 4 with an offset of 1 become 5 and 3. The real margins must go back afterwards,
    // or the caption would creep further with each draw.
    panel.SetMargins(l + captionOffsetX, r - captionOffsetX, t + captionOffsetY, b - captionOffsetY);
    panel.Draw(surface, rect, GetFrame(), rect, nullptr, false);
    panel.SetMargins(l, r, t, b);
}

void SwitchControl_Kelt::SetText(const char* text)
{
    if (panel.SetText(text))
        Refresh();
}

void SwitchControl_Kelt::SetTextFromString(const std::string& text)
{
    SetText(text.c_str());
}

void SwitchControl_Kelt::SetFont(int32_t fontId)
{
    if (static_cast<uint32_t>(fontId) == panel.GetFontId())
        return;
    if (container != nullptr)
        panel.SetFont(static_cast<uint32_t>(fontId), GetFontMap(), PictureFlag_Kelt(*this));
    else
        panel.SetFontId(static_cast<uint32_t>(fontId));
    Refresh();
}

void SwitchControl_Kelt::SetPanelKind(uint32_t kind)
{
    if (kind == panel.GetKind())
        return;
    panel.SetKind(kind);
    Refresh();
}

void SwitchControl_Kelt::SetPanelColour(uint32_t colour)
{
    if (colour == panel.GetColour())
        return;
    panel.SetColour(colour);
    Refresh();
}

void SwitchControl_Kelt::SetPicture(int32_t pictureId)
{
    if (static_cast<uint32_t>(pictureId) == panel.GetPictureId())
        return;
    if (container != nullptr)
        panel.SetPicture(static_cast<uint32_t>(pictureId), GetPictureMap(), PictureFlag_Kelt(*this));
    else
        panel.SetPictureId(static_cast<uint32_t>(pictureId));
    Refresh();
}

void SwitchControl_Kelt::SetState(int32_t value)
{
    if (value == state)
        return;
    // Stored without a range check, as GetFrame bounds it. Listeners are not told.
    state = value;
    Invalidate(0);
}

void SwitchControl_Kelt::SetPressed(bool value)
{
    // Each true needs its own false. Only the look changes: no capture, flip or notification.
    if (value)
        ++pressedDepth;
    else if (pressedDepth > 0)
        --pressedDepth;
    Invalidate(0);
}

void SwitchControl_Kelt::SetFrameFlags(bool hover, bool pressedLook, bool disabled)
{
    hoverFrames = hover;
    pressedFrames = pressedLook;
    disabledFrame = disabled;
    Refresh();
}

void SwitchControl_Kelt::SetRepeat(int32_t delay, int32_t period)
{
    // Press reads both values, so a repeat that is already running keeps its timer period.
    repeatDelay = delay;
    repeatPeriod = period;
}

void SwitchControl_Kelt::SetCaptionOffset(int32_t x, int32_t y)
{
    captionOffsetX = x;
    captionOffsetY = y;
}

bool SwitchControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, SWITCH_RECORD_VERSION, SOURCE, __LINE__,
                                "Invalid Switch control resource version!", version))
        return false;
    if (version < 5)
        return false;
    // Flags are four bytes wide up to version 6 and one byte from 7 on; the wrong width would
    // shift every field behind them.
    auto flag = [&](bool wide) { return wide ? stream.ReadUInt32() != 0 : stream.ReadBool() != 0; };
    auto skip = [&](int n) {
        for (int i = 0; i < n; ++i)
            stream.ReadUInt32();
    };
    if (version <= 8)
    {
        if (version == 5)
            skip(1);
        state = stream.ReadInt32();
        panel.SetKind(PanelItem_Kelt::KIND_PICTURE);
        panel.SetPictureId(stream.ReadUInt32());
        if (version <= 6)
            skip(4);
        else if (version == 7)
        {
            skip(3);
            stream.ReadBool();
        }
    }
    else
    {
        if (!panel.Read(stream))
            return false;
        state = stream.ReadInt32();
    }
    const bool wide = version <= 6;
    toggle = flag(wide);
    hoverFrames = flag(wide);
    pressedFrames = flag(wide);
    disabledFrame = flag(wide);
    // Read and dropped only to keep the stream in step.
    if (version <= 7)
        flag(wide);
    leftButtonOnly = flag(wide);
    mode = stream.ReadInt32();
    // The period comes before the delay here, the reverse of SetRepeat's parameters.
    repeatPeriod = stream.ReadInt32();
    repeatDelay = stream.ReadInt32();
    if (version >= 7)
        doubleClickAsPress = flag(false);
    if (version >= 10)
        webAddress = stream.ReadString();
    return StreamGood_Kelt(stream);
}

bool SwitchControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(SWITCH_RECORD_VERSION);
    if (!panel.Write(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(state));
    // The order and the one-byte width must match what Read expects of version 10.
    for (bool b : {toggle, hoverFrames, pressedFrames, disabledFrame, leftButtonOnly})
        stream.WriteByte(b ? 1 : 0);
    stream.WriteInt32(static_cast<uint32_t>(mode));
    stream.WriteInt32(static_cast<uint32_t>(repeatPeriod));
    stream.WriteInt32(static_cast<uint32_t>(repeatDelay));
    stream.WriteByte(doubleClickAsPress ? 1 : 0);
    stream.WriteString(webAddress);
    return StreamGood_Kelt(stream);
}
