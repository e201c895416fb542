/*
 * Shows one value of a chosen kind as text and lets the user change it by a vertical drag, by
 * stepping keys or by typing. OnEvent sorts input to the mouse, key and character handlers, which
 * act according to a state of idle, dragging, selecting or editing. Drags, steps and finished
 * edits go through SetValue, which limits the value to the bounds, renews the text and tells the
 * listeners. Typing alters the item's text alone: Commit parses it into the value, and Cancel puts
 * the saved text back. Scroll position and selection are shared between the handlers and
 * DrawContent.
 */
#include "kelt/src/Controls/ValueEditControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/Clipboard_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* NOTE_NAMES[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Compared with the low 16 bits of a key event's code. The clipboard letters in OnEditKey are
// compared as plain character codes instead.
constexpr uint32_t KEY_ESC = 1, KEY_BACKSPACE = 5, KEY_TAB = 6, KEY_ENTER = 13, KEY_DEL = 21, KEY_HOME = 22,
                   KEY_END = 23, KEY_PGUP = 24, KEY_PGDN = 25, KEY_UP = 129, KEY_DOWN = 130, KEY_LEFT = 131,
                   KEY_RIGHT = 132, KEY_PAD5 = 149;

// Octaves start at -2, so 0 gives "C-2", 60 gives "C3" and 127 gives "G8". Commit finds a typed
// note by comparing it with these same strings, so a change of spelling here also changes what can
// be typed.
std::string NoteName(int32_t v)
{
    // The check also guards the table: a negative remainder would index in front of it.
    if (v < 0 || v > 127)
        return "???";
    return std::string(NOTE_NAMES[v % 12]) + std::to_string(v / 12 - 2);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 0x7F can have.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Decides whether what follows a parsed number may be ignored: "12 " is accepted, "12 dB" is not.
bool OnlySpaceFrom(const char* p)
{
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return *p == '\0';
}

// The format and the arguments must agree, since snprintf can't check them at run time. That is
// why FormatValue passes a stored format only after FormatSuitsKind has accepted it. Longer
// results are cut to TEXT_BUFFER - 1 characters, and a formatting error gives an empty string.
template <typename... Args> std::string Printf(const char* format, Args... args)
{
    char buffer[ValueEditControl_Kelt::TEXT_BUFFER];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return n < 0 ? std::string() : std::string(buffer);
}

int32_t Length(const std::string& s)
{
    return static_cast<int32_t>(s.size());
}
} // namespace

ValueEditControl_Kelt::ValueEditControl_Kelt()
{
    focusable = true;
}

// Accepts a printf format only if it takes exactly one argument, of the type FormatValue passes:
// int for KIND_INT, double otherwise. "%.2f dB" suits a float and "%d%%" an int, while "%s", "%f
// %f" and plain text are refused. A width given as "*" is refused too, because the star is taken
// for the conversion letter and matches neither set.
bool ValueEditControl_Kelt::FormatSuitsKind(const std::string& text, int32_t kindValue)
{
    int conversions = 0;
    bool suits = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
            continue;
        // "%%" prints a percent sign and takes no argument, so it doesn't count as a conversion.
        if (i + 1 < text.size() && text[i + 1] == '%')
        {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0", text[j]) != nullptr)
            ++j;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        if (j < text.size() && text[j] == '.')
        {
            ++j;
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
        }
        // An "l" changes nothing for a double in printf, but "%ld" would read a long where an
        // int32_t is passed, so it rules the format out for integers.
        bool longFlag = false;
        if (j < text.size() && text[j] == 'l')
        {
            longFlag = true;
            ++j;
        }
        if (j >= text.size())
            return false;
        const char c = text[j];
        // strchr also finds the terminating null of its set, so a null character here would
        // otherwise count as a valid conversion letter.
        if (c == '\0')
            return false;
        if (kindValue == Value_Kelt::KIND_INT)
            suits = !longFlag && std::strchr("diouxX", c) != nullptr;
        else
            suits = std::strchr("fFeEgGaA", c) != nullptr;
        ++conversions;
        i = j;
    }
    return conversions == 1 && suits;
}

// Gives the text for a value according to the control's kind, not the kind the value carries. A
// kind not handled here gets the item's present text back, so SetValue leaves the display as it
// is.
std::string ValueEditControl_Kelt::FormatValue(const Value_Kelt& v) const
{
    switch (kind)
    {
    case Value_Kelt::KIND_FLOAT:
    case Value_Kelt::KIND_DOUBLE: {
        const double d = v.ToDouble();
        if (blankWhenZero && d == 0.0)
            return std::string();
        const bool suits = !format.empty() && FormatSuitsKind(format, kind);
        // Without a suitable format, %G gives up to six significant digits: 0.5 shows as "0.5" and
        // 1234567 as "1.23457E+06".
        return Printf(suits ? format.c_str() : (kind == Value_Kelt::KIND_FLOAT ? "%G" : "%lG"), d);
    }
    case Value_Kelt::KIND_INT: {
        const int32_t i = v.ToInt();
        if (blankWhenZero && i == 0)
            return std::string();
        const bool suits = !format.empty() && FormatSuitsKind(format, kind);
        return Printf(suits ? format.c_str() : "%d", i);
    }
    case Value_Kelt::KIND_MIDI_VALUE:
        return NoteName(v.ToInt());
    // 0 stands for all channels and is shown as a word, which Commit accepts again in upper or
    // lower case.
    case Value_Kelt::KIND_CHANNEL: {
        const int32_t c = v.ToInt();
        if (c == 0)
            return "omni";
        return c >= 1 && c <= 16 ? std::to_string(c) : "???";
    }
    default:
        return item.GetText();
    }
}

// The one place where a new value is limited to the bounds and stored. A value outside them is
// replaced by a copy of the bound, kind included, so minimum and maximum must hold the same kind
// as the control. Listeners are told whenever notify is set, even if the value stayed the same. A
// running drag passes final as false, and finished changes pass true.
void ValueEditControl_Kelt::SetValue(const Value_Kelt& v, bool notify, uint32_t sourceEvent, void* record,
                                     bool final)
{
    switch (kind)
    {
    case Value_Kelt::KIND_FLOAT:
    case Value_Kelt::KIND_DOUBLE: {
        const double d = v.ToDouble();
        if (d < minimum.ToDouble())
            value = minimum;
        else if (d > maximum.ToDouble())
            value = maximum;
        else if (kind == Value_Kelt::KIND_FLOAT)
            value.SetFloat(static_cast<float>(d));
        else
            value.SetDouble(d);
        break;
    }
    case Value_Kelt::KIND_INT:
    case Value_Kelt::KIND_MIDI_VALUE:
    case Value_Kelt::KIND_CHANNEL: {
        const int32_t i = v.ToInt();
        if (i < minimum.ToInt())
            value = minimum;
        else if (i > maximum.ToInt())
            value = maximum;
        else if (kind == Value_Kelt::KIND_INT)
            value.SetInt(i);
        else if (kind == Value_Kelt::KIND_MIDI_VALUE)
            value.SetMidiValue(i);
        else
            value.SetChannel(i);
        break;
    }
    default:
        break;
    }
    if (item.SetTextFromString(FormatValue(value)))
        Invalidate(0);
    if (notify)
        NotifyValue(sourceEvent, record, final);
}

// The notice is a local that holds a copy of the value, so its address is good only during the
// call and a listener has to copy what it wants to keep.
void ValueEditControl_Kelt::NotifyValue(uint32_t sourceEvent, void* record, bool final)
{
    ValueEditNotify_Kelt notify{sourceEvent, record, value, final};
    NotifyListeners(ControlListener_Kelt::CHANGED, &notify, false);
}

void ValueEditControl_Kelt::Notify(uint32_t eventId, uint32_t sourceEvent, void* record)
{
    EditNotify_Kelt notify{sourceEvent, record};
    NotifyListeners(eventId, &notify, false);
}

bool ValueEditControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    // This event returns early and does not reach Control_Kelt::OnEvent, unlike the ones below.
    if (eventId == ControlListener_Kelt::CHANGED)
    {
        if (HasMouseCapture())
            ReleaseMouse();
        return true;
    }
    bool handled = false;
    if (eventId == UIA_Event::TIMER)
    {
        // Each tick flips the caret while the control is not idle, which makes it blink. The timer
        // itself runs for as long as the control sits in a container.
        if (state != STATE_IDLE)
        {
            caretShown = !caretShown;
            Invalidate(0);
        }
        handled = true;
    }
    else if (eventId >= 1000 && eventId <= 1099)
    {
        handled = OnMouse(eventId, param);
    }
    else if (eventId == UIA_Event::KEY_DOWN && param != nullptr)
    {
        handled = OnKey(*static_cast<const UIA_KeyDownEvent*>(param), param);
    }
    else if (eventId == UIA_Event::CHARACTER && param != nullptr)
    {
        // Characters are inserted only in the editing state. While the mouse is still selecting
        // they are left to the base.
        handled = state == STATE_EDITING && OnCharacter(static_cast<const UIA_CharacterEvent*>(param)->character);
    }
    // The base gets the event even when it was handled above, and by then a handler may already
    // have changed the state, as Enter does through Commit.
    const bool base = Control_Kelt::OnEvent(eventId, param);
    return handled || base;
}

// Turns a mouse position into a character index by undoing the shifts DrawContent applies: margin,
// centring and scroll. With an inner width of 100 and centred text 40 wide, the text starts 30 in,
// so a click at 50 lies 20 pixels into it.
int32_t ValueEditControl_Kelt::CaretAt(int32_t mouseX) const
{
    const std::string& text = item.GetText();
    int32_t x = mouseX - (rect.left + item.GetMarginLeft());
    Font_Kelt* font = item.GetFont();
    if (font == nullptr)
        return Length(text);
    const int32_t inner = rect.Width() - item.GetMarginLeft() - item.GetMarginRight();
    if (item.GetHAlign() == TextItem_Kelt::ALIGN_CENTRE && firstVisible == 0)
        x -= (inner - font->GetTextWidth(text.c_str(), -1)) / 2;
    const int32_t first = std::min(firstVisible, Length(text));
    // Left of scrolled text the answer is the character just before the visible part. DrawContent
    // then scrolls back to it, so dragging past the left edge moves on by one character per mouse
    // move.
    if (first > 0 && x < 0)
        return first - 1;
    // The font measures only the visible tail, so its index is counted from there and first has to
    // be added.
    return first + font->GetCharIndexAt(text.c_str() + first, x);
}

// Runs the state machine for the mouse. In the code below action 1 starts a drag or a selection,
// action 2 ends it, and action 3 selects the whole text or resets the value to zero.
bool ValueEditControl_Kelt::OnMouse(uint32_t eventId, void* param)
{
    if (param == nullptr)
        return false;
    if (eventId == UIA_Event::MOUSE_MOVE)
    {
        const auto* move = static_cast<const UIA_MouseMoveEvent*>(param);
        if (state == STATE_DRAGGING)
        {
            Drag(move->x, move->y, move->modifiers, param);
            return true;
        }
        if (state == STATE_SELECTING)
        {
            // The anchor is set by the first move rather than by the press, so a click without
            // movement just places the caret.
            if (anchor < 0)
                anchor = caret;
            const int32_t moved = CaretAt(move->x);
            if (moved != caret)
                Invalidate(0);
            caret = moved;
            selectionEnd = caret;
            return true;
        }
        return false;
    }
    if (eventId != UIA_Event::MOUSE_BUTTON)
        return false;
    auto* mouse = static_cast<UIA_MouseButtonEvent*>(param);
    const bool left = mouse->button == 1;
    // Capture keeps the moves coming once the mouse leaves the control. EDIT_BEGAN is not sent
    // yet: BeginEditing sends it when the button is released.
    auto startSelecting = [&] {
        if (state == STATE_IDLE)
            savedText = item.GetText();
        state = STATE_SELECTING;
        caret = CaretAt(mouse->x);
        ClearSelection();
        CaptureMouse();
        Invalidate(0);
    };
    auto selectAll = [&] {
        anchor = 0;
        selectionEnd = Length(item.GetText());
        caret = selectionEnd;
    };
    switch (state)
    {
    case STATE_IDLE:
        if (dragMode == 0 && !textEditing)
        {
            // With dragging and typing both off, the mouse can only reset the value, and only
            // where zero lies strictly inside the range: with bounds -12 and 12, a value of 3.5
            // goes to 0. Notes and channels are left out. The integer zero suits the other kinds
            // because SetValue converts it.
            if (mouse->action == 3 && left && kind != Value_Kelt::KIND_MIDI_VALUE && kind != Value_Kelt::KIND_CHANNEL &&
                minimum.ToDouble() < 0.0 && maximum.ToDouble() > 0.0 && value.ToDouble() != 0.0)
            {
                SetValue(Value_Kelt(0, Value_Kelt::KIND_INT), true, UIA_Event::MOUSE_BUTTON, param, true);
                return true;
            }
            return false;
        }
        if (dragMode == 0)
        {
            if (mouse->action != 1)
                return false;
            startSelecting();
            return true;
        }
        if (mouse->action == 3)
        {
            if (left && textEditing)
            {
                // The selection is set before BeginEditing, so a listener called for EDIT_BEGAN
                // already finds the whole text selected.
                selectAll();
                BeginEditing(UIA_Event::MOUSE_BUTTON, param);
                Invalidate(0);
            }
            return true;
        }
        if (mouse->action != 1)
            return false;
        state = STATE_DRAGGING;
        CaptureMouse();
        // Drag works from this starting point and value throughout, not from the previous move.
        originX = mouse->x;
        originY = mouse->y;
        originValue = value;
        fineDrag = false;
        Notify(ControlListener_Kelt::EDIT_BEGAN, UIA_Event::MOUSE_BUTTON, param);
        return true;
    case STATE_DRAGGING:
        if (mouse->action != 2)
            return true;
        // Sends the value once more with final set, since the moves reported it as provisional.
        // This happens even if the mouse never moved.
        NotifyValue(UIA_Event::MOUSE_BUTTON, param, true);
        if (HasMouseCapture())
            ReleaseMouse();
        // The state returns to idle before EDIT_ENDED goes out, so a listener finds the control
        // ready for a new action.
        state = STATE_IDLE;
        Notify(ControlListener_Kelt::EDIT_ENDED, UIA_Event::MOUSE_BUTTON, param);
        return true;
    case STATE_SELECTING:
        if (mouse->action == 2)
        {
            selectionEnd = caret;
            if (HasMouseCapture())
                ReleaseMouse();
            BeginEditing(UIA_Event::MOUSE_BUTTON, param);
            return true;
        }
        if (mouse->action == 3 && left)
        {
            selectAll();
            BeginEditing(UIA_Event::MOUSE_BUTTON, param);
            Invalidate(0);
        }
        return true;
    default: // editing
        if (mouse->action == 3 && left)
        {
            selectAll();
            Invalidate(0);
            return true;
        }
        if (mouse->action == 1 && left)
        {
            // A press inside a running edit selects anew. inEdit stays set, so the release leads
            // back to editing without a second EDIT_BEGAN.
            startSelecting();
            return true;
        }
        return true;
    }
}

// Computes the value from the whole distance since the origin, so rounding and limiting don't add
// up from move to move, and slow drags of an integer still get ahead. Only vertical movement
// counts, and upwards raises the value.
void ValueEditControl_Kelt::Drag(int32_t, int32_t y, uint32_t modifiers, void* param)
{
    const bool shift = (modifiers & UIA_Modifier::SHIFT) != 0;
    // When Shift changes, the drag starts afresh from the present point and value. Otherwise the
    // new step would apply to the distance already covered and the value would jump.
    if (shift != fineDrag)
    {
        originY = y;
        originValue = value;
        fineDrag = shift;
    }
    const double step = static_cast<double>(sensitivity) * (fineDrag ? 0.2 : 1.0);
    const double dy = static_cast<double>(y - originY);
    double next = 0.0;
    if (dragMode == 1)
    {
        // With a sensitivity of 0.01 and a start of 0.5, moving up 20 pixels gives 0.5 + 20 * 0.01
        // = 0.7, or 0.54 with Shift.
        next = originValue.ToDouble() - dy * step;
    }
    else if (dragMode == 2)
    {
        // Decades need a positive start; a bound at or below 0 does not limit.
        const double start = originValue.ToDouble();
        if (!(start > 0.0))
            return;
        // Moves along a logarithmic scale, where equal distances multiply the value by equal
        // factors. From 100 with a step of 0.01, 100 pixels up take the exponent from 2 to 3,
        // which gives 1000.
        double exponent = std::log10(start) - dy * step;
        if (maximum.ToDouble() > 0.0)
            exponent = std::min(exponent, std::log10(maximum.ToDouble()));
        if (minimum.ToDouble() > 0.0)
            exponent = std::max(exponent, std::log10(minimum.ToDouble()));
        next = std::pow(10.0, exponent);
    }
    else
    {
        return;
    }
    SetValue(Value_Kelt(static_cast<float>(next)), true, UIA_Event::MOUSE_MOVE, param, false);
}

// During a text edit Tab and Enter commit, Esc cancels and the other keys go to OnEditKey.
// Otherwise the keys step the value, if stepping is on and the control has the focus. A step is
// reported as a final change, without EDIT_BEGAN or EDIT_ENDED around it.
bool ValueEditControl_Kelt::OnKey(const UIA_KeyDownEvent& key, void* param)
{
    // Key and modifier flags share one word, so the flags have to be masked off before the code is
    // compared.
    const uint32_t code = key.keyCode & 0xFFFF;
    const bool shift = (key.keyCode & UIA_Modifier::SHIFT) != 0;
    const bool ctrl = (key.keyCode & UIA_Modifier::CTRL) != 0;
    if (state == STATE_EDITING || state == STATE_SELECTING)
    {
        if (code == KEY_TAB || code == KEY_ENTER)
        {
            Commit(UIA_Event::KEY_DOWN, param);
            return true;
        }
        if (code == KEY_ESC)
        {
            Cancel(UIA_Event::KEY_DOWN, param);
            return true;
        }
        return OnEditKey(code, shift, ctrl);
    }
    if (!keyStepping || !focused)
        return false;
    // A float steps by its drag sensitivity: 0.01 gives steps of 0.05 and 0.5. Other kinds step by
    // 1 and 10, except that a large step for notes is 12, one octave.
    double small = 1.0;
    double large = 10.0;
    if (kind == Value_Kelt::KIND_FLOAT)
    {
        small = 5.0 * sensitivity;
        large = 50.0 * sensitivity;
    }
    else if (kind == Value_Kelt::KIND_MIDI_VALUE)
    {
        large = 12.0;
    }
    const double v = value.ToDouble();
    const double low = minimum.ToDouble();
    const double high = maximum.ToDouble();
    double next = v;
    switch (code)
    {
    case KEY_UP:
        next = v + small;
        break;
    case KEY_DOWN:
        next = v - small;
        break;
    case KEY_PGUP:
        next = v + large;
        break;
    case KEY_PGDN:
        next = v - large;
        break;
    case KEY_HOME:
        next = high;
        break;
    case KEY_END:
        next = low;
        break;
    case KEY_PAD5:
        if (low < 0.0 && high > 0.0)
            next = 0.0;
        break;
    default:
        return false;
    }
    // std::clamp requires its lower limit not to exceed the upper one, hence the min and max
    // around the bounds. A step that ends where it began sends no notice, but the key still counts
    // as handled.
    next = std::clamp(next, std::min(low, high), std::max(low, high));
    if (next != v)
        SetValue(Value_Kelt(static_cast<float>(next)), true, UIA_Event::KEY_DOWN, param, true);
    return true;
}

// The selection may run either way: in "12345" with anchor 4 and end 1, characters 1 to 3 go,
// leaving "15" with the caret at 1. Both ends are limited to the text, which may have become
// shorter since they were set.
void ValueEditControl_Kelt::DeleteSelection()
{
    std::string text = item.GetText();
    const int32_t from = std::clamp(std::min(anchor, selectionEnd), 0, Length(text));
    const int32_t to = std::clamp(std::max(anchor, selectionEnd), 0, Length(text));
    text.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    item.SetTextFromString(text);
    caret = from;
    ClearSelection();
}

// Edits the item's text and leaves the value alone until Commit. False means the key has no use
// here; printable keys arrive separately as character events.
bool ValueEditControl_Kelt::OnEditKey(uint32_t code, bool shift, bool ctrl)
{
    std::string text = item.GetText();
    caret = std::clamp(caret, 0, Length(text));
    if (ctrl && state == STATE_EDITING && (code == 'X' || code == 'C' || code == 'V'))
    {
        if (code != 'V')
        {
            if (HasSelection())
            {
                const int32_t from = std::min(anchor, selectionEnd);
                Clipboard_SetText(text.substr(static_cast<size_t>(from),
                                              static_cast<size_t>(std::max(anchor, selectionEnd) - from)));
                if (code == 'X')
                    DeleteSelection();
            }
        }
        else
        {
            std::string pasted;
            if (Clipboard_HasText() && Clipboard_GetText(pasted))
            {
                if (HasSelection())
                    DeleteSelection();
                // DeleteSelection changed the item's text and the caret, so the copy taken at the
                // start is out of date and must be read again before inserting.
                text = item.GetText();
                caret = std::clamp(caret, 0, Length(text));
                text.insert(static_cast<size_t>(caret), pasted);
                item.SetTextFromString(text);
                caret += Length(pasted);
                if (caret < firstVisible)
                    firstVisible = caret;
            }
        }
        Invalidate(0);
        return true;
    }
    // At the end of the text the caret stays put, but a plain key still drops the selection while
    // Shift keeps it. With Shift the anchor is set before the caret moves: from caret 2, Shift and
    // Right give anchor 2 and selection end 3.
    auto move = [&](int32_t target, bool possible) {
        if (!possible)
        {
            if (!shift)
                ClearSelection();
            return;
        }
        if (shift)
        {
            if (anchor < 0)
                anchor = caret;
        }
        else
        {
            ClearSelection();
        }
        caret = target;
        if (shift)
            selectionEnd = caret;
    };
    switch (code)
    {
    case KEY_BACKSPACE:
    case KEY_DEL:
        if (HasSelection())
        {
            DeleteSelection();
        }
        else
        {
            // Backspace is a delete of the character one place earlier, so both keys leave the
            // caret at the removed position. At the start of the text that place is -1 and nothing
            // happens.
            const int32_t at = code == KEY_BACKSPACE ? caret - 1 : caret;
            if (at >= 0 && at < Length(text))
            {
                text.erase(static_cast<size_t>(at), 1);
                item.SetTextFromString(text);
                caret = at;
            }
        }
        break;
    case KEY_LEFT:
        move(caret - 1, caret > 0);
        break;
    case KEY_RIGHT:
        move(caret + 1, caret < Length(text));
        break;
    case KEY_HOME:
        move(0, caret > 0);
        break;
    case KEY_END:
        move(Length(text), caret < Length(text));
        break;
    default:
        return false;
    }
    Invalidate(0);
    return true;
}

bool ValueEditControl_Kelt::OnCharacter(uint8_t character)
{
    // Control characters and bytes above 0x7F are swallowed without being inserted. Backspace, Tab
    // and Enter do their work in OnKey.
    if (character < 0x20 || character > 0x7F)
        return true;
    if (HasSelection())
        DeleteSelection();
    std::string text = item.GetText();
    caret = std::clamp(caret, 0, Length(text));
    text.insert(text.begin() + caret, static_cast<char>(character));
    item.SetTextFromString(text);
    ++caret;
    ClearSelection();
    Invalidate(0);
    return true;
}

// Opens an edit from code with the whole text selected. The zero event and null record tell
// listeners that no input event caused it.
void ValueEditControl_Kelt::StartTextEdit()
{
    anchor = 0;
    selectionEnd = Length(item.GetText());
    caret = selectionEnd;
    BeginEditing(0, nullptr);
    Invalidate(0);
}

void ValueEditControl_Kelt::BeginEditing(uint32_t sourceEvent, void* record)
{
    // Esc puts back exactly the text from before the edit: a selection made
    // from idle saved it already, and a click inside an edit keeps it.
    if (state == STATE_IDLE)
        savedText = item.GetText();
    state = STATE_EDITING;
    RequestFocus();
    // Moving between selecting and editing passes through here repeatedly, so the flag limits
    // EDIT_BEGAN to once per edit. It is set before the call so that a listener re-entering this
    // method doesn't cause another.
    if (!inEdit)
    {
        inEdit = true;
        Notify(ControlListener_Kelt::EDIT_BEGAN, sourceEvent, record);
    }
}

// Reads the text as a plain number of the control's kind, ignoring space around it. An integer
// kind refuses "3.7" because ".7" is left over. The result may be written even when the answer is
// false, so callers must check the answer first.
bool ValueEditControl_Kelt::ParseText(const std::string& text, Value_Kelt& out) const
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    switch (kind)
    {
    case Value_Kelt::KIND_FLOAT:
        out.SetFloat(std::strtof(begin, &end));
        break;
    case Value_Kelt::KIND_DOUBLE:
        out.SetDouble(std::strtod(begin, &end));
        break;
    case Value_Kelt::KIND_INT:
    case Value_Kelt::KIND_MIDI_VALUE:
    case Value_Kelt::KIND_CHANNEL: {
        const long n = std::strtol(begin, &end, 10);
        // long may be wider than 32 bits, so large input is brought to the int32_t limits before
        // the cast instead of wrapping. SetValue then applies the control's own bounds.
        const int32_t i = static_cast<int32_t>(std::clamp<long>(n, INT32_MIN, INT32_MAX));
        if (kind == Value_Kelt::KIND_INT)
            out.SetInt(i);
        else if (kind == Value_Kelt::KIND_MIDI_VALUE)
            out.SetMidiValue(i);
        else
            out.SetChannel(i);
        break;
    }
    default:
        return false;
    }
    // If end equals begin, no digits were read, as with empty text.
    return end != begin && OnlySpaceFrom(end);
}

// Ends an edit by turning the text into the value. Names are tried before numbers, so a note may
// be typed as "c3" or as 60.
void ValueEditControl_Kelt::Commit(uint32_t sourceEvent, void* record)
{
    const std::string text = item.GetText();
    Value_Kelt parsed;
    bool named = false;
    if (kind == Value_Kelt::KIND_MIDI_VALUE)
    {
        for (int32_t v = 0; v <= 127 && !named; ++v)
            if (EqualNoCase(text, NoteName(v)))
            {
                parsed.SetMidiValue(v);
                named = true;
            }
    }
    else if (kind == Value_Kelt::KIND_CHANNEL && EqualNoCase(text, "OMNI"))
    {
        parsed.SetChannel(0);
        named = true;
    }
    // Empty or unreadable text keeps the old value: its text is shown again and no CHANGED is
    // sent. That holds with blankWhenZero too, so clearing the field does not set zero.
    if (!text.empty() && (named || ParseText(text, parsed)))
        SetValue(parsed, true, sourceEvent, record, true);
    else
        item.SetTextFromString(FormatValue(value));
    // The state goes idle before the focus is released, so a CommitEdit call made during that
    // release finds nothing to commit. EDIT_ENDED comes last, after any CHANGED sent by SetValue.
    state = STATE_IDLE;
    inEdit = false;
    caret = 0;
    firstVisible = 0;
    ReleaseFocus();
    ClearSelection();
    Invalidate(0);
    Notify(ControlListener_Kelt::EDIT_ENDED, sourceEvent, record);
}

// Restoring the text is enough to undo an edit, because typing never touched the value. For the
// same reason no CHANGED is sent.
void ValueEditControl_Kelt::Cancel(uint32_t sourceEvent, void* record)
{
    const bool wasIdle = state == STATE_IDLE;
    item.SetTextFromString(savedText);
    caret = -1;
    state = STATE_IDLE;
    inEdit = false;
    firstVisible = 0;
    ClearSelection();
    ReleaseFocus();
    Invalidate(0);
    if (!wasIdle)
        Notify(ControlListener_Kelt::EDIT_ENDED, sourceEvent, record);
}

void ValueEditControl_Kelt::CommitEdit()
{
    if (state != STATE_IDLE)
        Commit(0, nullptr);
}

void ValueEditControl_Kelt::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    AttachTextPanelItem_Kelt(*this, item);
    // The container may be set more than once, and the flag keeps the caret timer from being
    // started again.
    if (!timerOn && form != nullptr)
    {
        StartTimer(0, 10);
        timerOn = true;
    }
}

// The timer and the item's resources are given up first, while the base is still attached to its
// container.
void ValueEditControl_Kelt::DetachContainer()
{
    if (timerOn)
    {
        StopTimer(0);
        timerOn = false;
    }
    ReleaseTextPanelItem_Kelt(*this, item);
    Control_Kelt::DetachContainer();
}

// Idle and dragging states leave the text to the item. In an edit the item paints only its panel,
// and the text is drawn here in up to three pieces with the caret. This also settles firstVisible,
// which CaretAt uses for the next click, so hits match what was last drawn.
void ValueEditControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    Font_Kelt* font = item.GetFont();
    if (state != STATE_EDITING && state != STATE_SELECTING)
    {
        item.TextPanelItem_Kelt::Draw(surface, rect, 0, rect, nullptr, false);
    }
    else
    {
        item.PanelItem_Kelt::Draw(surface, rect, 0, rect);
        const std::string& text = item.GetText();
        const GP_Rect box{rect.left + item.GetMarginLeft(), rect.top + item.GetMarginTop(),
                          rect.right - item.GetMarginRight(), rect.bottom - item.GetMarginBottom()};
        if (font != nullptr && box.Width() > 0 && box.Height() > 0)
        {
            const int32_t length = Length(text);
            const int32_t c = std::clamp(caret, 0, length);
            firstVisible = std::clamp(firstVisible, 0, length);
            // Scrolls left until the caret is the first visible character, in steps of five while
            // far away. From 20 to a caret at 3 it goes 15, 10, 5, 4, 3 and can't overshoot.
            while (c < firstVisible)
                firstVisible = firstVisible - c > 6 ? firstVisible - 5 : firstVisible - 1;
            firstVisible = std::max(firstVisible, 0);
            auto widthTo = [&](int32_t end) {
                return font->GetTextWidth(text.c_str() + firstVisible, end - firstVisible);
            };
            // Scrolls right until the caret lies inside the box. Stopping at the caret ends the
            // loop even if the box is narrower than one character.
            while (firstVisible < c && box.left + widthTo(c) >= box.right)
                ++firstVisible;
            int32_t x = box.left;
            // Only unscrolled text is centred, as in CaretAt. The lower limit of 0 keeps text
            // wider than the box from starting left of it.
            if (firstVisible == 0 && item.GetHAlign() == TextItem_Kelt::ALIGN_CENTRE)
                x += std::max(0, (box.Width() - widthTo(length)) / 2);
            const int32_t lineHeight = font->GetLineHeight();
            const int32_t y =
                item.GetVAlign() == TextItem_Kelt::ALIGN_CENTRE ? box.top + (box.Height() - lineHeight) / 2 : box.top;
            // Without a selection both ends lie at the text's end, so the first piece holds
            // everything visible and the others are empty. A selection that starts left of the
            // visible part is cut to it. For "12345" with 1 to 4 selected, the pieces are "1",
            // "234" and "5".
            const int32_t from = HasSelection() ? std::clamp(std::min(anchor, selectionEnd), firstVisible, length)
                                                : length;
            const int32_t to = HasSelection() ? std::clamp(std::max(anchor, selectionEnd), firstVisible, length)
                                              : length;
            auto piece = [&](int32_t a, int32_t b) { return text.substr(static_cast<size_t>(a), b - a); };
            const std::string before = piece(firstVisible, from);
            const std::string selected = piece(from, to);
            const std::string after = piece(to, length);
            int32_t pen = x;
            font->DrawText(surface, pen, y, box.right - pen, lineHeight, before.c_str());
            pen += font->GetTextWidth(before.c_str(), -1);
            if (!selected.empty())
            {
                const int32_t w = font->GetTextWidth(selected.c_str(), -1);
                font->DrawSelectedText(surface, pen, y, std::min(w, rect.right - pen), lineHeight, selected.c_str());
                pen += w;
            }
            if (!after.empty())
                font->DrawText(surface, pen, y, box.right - pen, lineHeight, after.c_str());
            if (caretShown)
                font->DrawCaret(surface, x + widthTo(c), y);
        }
    }
    if (focused || focusMark)
        Control_Kelt::DrawContent(surface);
}

// Reads older record layouts too. Version 1 has only the item; versions 2 and 3 put float bounds
// and the format before the flags, and 3 adds the kind after them. From version 4 the bounds
// follow the kind, because their type and size depend on it.
bool ValueEditControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, VALUE_EDIT_RECORD_VERSION, "kelt/src/Controls/ValueEditControl_Kelt.cpp",
                                __LINE__, "Invalid ValueEdit control resource version!", version))
        return false;
    // Records before version 3 carry no kind and mean float, so it is reset here in case the
    // control held another one.
    kind = Value_Kelt::KIND_FLOAT;
    if (!item.Read(stream))
        return false;
    if (version == 2 || version == 3)
    {
        minimum.SetFloat(stream.ReadFloat());
        maximum.SetFloat(stream.ReadFloat());
        format = stream.ReadString();
    }
    if (version >= 2)
    {
        textEditing = stream.ReadBool() != 0;
        blankWhenZero = stream.ReadBool() != 0;
        dragMode = stream.ReadInt32();
        sensitivity = stream.ReadFloat();
        keyStepping = stream.ReadBool() != 0;
    }
    if (version >= 3)
        kind = stream.ReadInt32();
    if (version >= 4)
    {
        switch (kind)
        {
        case Value_Kelt::KIND_FLOAT:
            minimum.SetFloat(stream.ReadFloat());
            maximum.SetFloat(stream.ReadFloat());
            break;
        case Value_Kelt::KIND_DOUBLE:
            minimum.SetDouble(stream.ReadDouble());
            maximum.SetDouble(stream.ReadDouble());
            break;
        case Value_Kelt::KIND_INT:
        case Value_Kelt::KIND_MIDI_VALUE:
        case Value_Kelt::KIND_CHANNEL:
            minimum = Value_Kelt(stream.ReadInt32(), kind);
            maximum = Value_Kelt(stream.ReadInt32(), kind);
            break;
        default:
            break;
        }
        format = stream.ReadString();
    }
    // The record holds no current value, so it starts as a zero of the right kind. The text stays
    // as read with the item until SetValue is called.
    value = Value_Kelt(0, kind);
    if (kind == Value_Kelt::KIND_FLOAT)
        value.SetFloat(0.0f);
    else if (kind == Value_Kelt::KIND_DOUBLE)
        value.SetDouble(0.0);
    return StreamGood_Kelt(stream);
}

// Writes the layout that Read expects from version 4 on, field by field in the same order. A new
// field needs a higher record version and a matching branch in Read, or existing records would be
// read out of step.
bool ValueEditControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(VALUE_EDIT_RECORD_VERSION);
    if (!item.Write(stream))
        return false;
    stream.WriteByte(textEditing ? 1 : 0);
    stream.WriteByte(blankWhenZero ? 1 : 0);
    stream.WriteInt32(static_cast<uint32_t>(dragMode));
    stream.WriteFloat(sensitivity);
    stream.WriteByte(keyStepping ? 1 : 0);
    stream.WriteInt32(static_cast<uint32_t>(kind));
    switch (kind)
    {
    case Value_Kelt::KIND_FLOAT:
        stream.WriteFloat(minimum.ToFloat());
        stream.WriteFloat(maximum.ToFloat());
        break;
    case Value_Kelt::KIND_DOUBLE:
        stream.WriteDouble(minimum.ToDouble());
        stream.WriteDouble(maximum.ToDouble());
        break;
    case Value_Kelt::KIND_INT:
    case Value_Kelt::KIND_MIDI_VALUE:
    case Value_Kelt::KIND_CHANNEL:
        stream.WriteInt32(static_cast<uint32_t>(minimum.ToInt()));
        stream.WriteInt32(static_cast<uint32_t>(maximum.ToInt()));
        break;
    // An unlisted kind writes no bounds, just as Read expects none, so the format string still
    // lines up.
    default:
        break;
    }
    stream.WriteString(format);
    return StreamGood_Kelt(stream);
}
