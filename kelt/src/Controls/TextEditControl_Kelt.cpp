/*
 * Edits text in a single-line or wrapped multi-line box with a caret, a selection, the clipboard
 * and a blinking caret. An edit runs from idle through StartFromIdle, which saves the text and
 * announces the start, to selecting and editing, and ends in Commit, which reports the text, or
 * Cancel, which puts the saved text back. Keys and characters change the text through Replace.
 * Nothing caches the line layout: GetLines wraps the text again for each question, so hit testing,
 * caret movement, scrolling and drawing work from the same lines. Caret, anchor and selection end
 * are byte indexes into the text, with the caret at -1 once an edit has ended.
 */
#include "kelt/src/Controls/TextEditControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/Clipboard_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Init_Kelt/Init_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>

namespace
{
// Compared with the low 16 bits of a key code; OnKey tests the modifiers separately.
constexpr uint32_t KEY_ESC = 1, KEY_BACKSPACE = 5, KEY_TAB = 6, KEY_ENTER = 13, KEY_DEL = 21, KEY_HOME = 22,
                   KEY_END = 23, KEY_UP = 129, KEY_DOWN = 130, KEY_LEFT = 131, KEY_RIGHT = 132, KEY_PAD_ENTER = 159;
constexpr uint32_t OLD_LIBRARY_VERSION = 0x03000000;

int32_t Length(const std::string& s)
{
    return static_cast<int32_t>(s.size());
}
} // namespace

TextEditControl_Kelt::TextEditControl_Kelt()
{
    focusable = true;
}

std::string TextEditControl_Kelt::Shown() const
{
    // One star for each byte keeps the length equal to the real text, so an index means the same
    // place in both.
    return password ? std::string(item.GetText().size(), '*') : item.GetText();
}

int32_t TextEditControl_Kelt::CharWidth(char c) const
{
    const Font_Kelt* font = item.GetFont();
    // Without a font a character counts as 8 pixels. CaretFromPoint and the up and down keys use
    // the same figure and must change with it.
    return font != nullptr ? font->GetTextWidth(&c, 1) : 8;
}

int32_t TextEditControl_Kelt::GetLineStep() const
{
    const Font_Kelt* font = item.GetFont();
    if (font == nullptr)
        return 8;
    const int32_t lh = font->GetLineHeight();
    // A fifth is added to the font's height, but at least 2 pixels: a height of 20 gives 24, while
    // 7 gives 9 because 7 * 12 / 10 is only 8.
    return std::max(lh * 12 / 10, lh + 2);
}

int32_t TextEditControl_Kelt::WrapWidth() const
{
    // Can be zero or negative in a very small control; WrapLine copes by taking at least one
    // character.
    return rect.Width() - 2 * (barThickness + gap) - item.GetMarginLeft() - item.GetMarginRight();
}

TextEditControl_Kelt::Line TextEditControl_Kelt::WrapLine(int32_t start, int32_t width) const
{
    // A line is drawn from start up to end, and the following one begins at next. The two differ
    // where something between them is not drawn: a line feed, or spaces dropped at a wrap.
    const std::string text = Shown();
    const int32_t length = Length(text);
    int32_t used = 0;
    int32_t i = start;
    for (; i < length; ++i)
    {
        if (text[static_cast<size_t>(i)] == '\n')
            return Line{start, i, i + 1};
        const int32_t w = CharWidth(text[static_cast<size_t>(i)]);
        if (used + w > width)
            break;
        used += w;
    }
    if (i >= length)
        return Line{start, length, length};
    // Breaks behind the last space that fits, which stays on the upper line: "hello world" with
    // room for 8 characters stops at index 8, finds the space at 5 and ends the line at 6. With no
    // space the word is cut at i.
    int32_t end = i;
    const size_t space = text.rfind(' ', static_cast<size_t>(i - 1));
    if (i > start && space != std::string::npos && static_cast<int32_t>(space) >= start)
        end = static_cast<int32_t>(space) + 1;
    else if (i == start)
        end = start + 1;
    int32_t next = end;
    // Only for text that cannot be edited, since the dropped spaces belong to no drawn line and a
    // caret could stand among them.
    if (trimWrappedSpaces && readOnly && multiLine)
        while (next < length && text[static_cast<size_t>(next)] == ' ')
            ++next;
    return Line{start, end, next};
}

std::vector<TextEditControl_Kelt::Line> TextEditControl_Kelt::GetLines() const
{
    const int32_t length = Length(item.GetText());
    // Line feeds do not split a single-line text; it is one line whatever it holds.
    if (!multiLine)
        return {Line{0, length, length}};
    std::vector<Line> lines;
    const int32_t width = WrapWidth();
    int32_t start = 0;
    while (true)
    {
        const Line line = WrapLine(start, width);
        lines.push_back(line);
        const bool byLineFeed = line.next > line.end && line.end < length && item.GetText()[line.end] == '\n';
        if (line.next >= length && !byLineFeed)
            break;
        if (line.next > length)
            break;
        start = line.next;
    }
    return lines;
}

int32_t TextEditControl_Kelt::LineOf(int32_t index) const
{
    const std::vector<Line> lines = GetLines();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // A line owns the indexes below its next, so the line feed that ends it counts as part of
        // it. An index at or past the end of the text falls to the last line.
        const bool last = i + 1 == lines.size();
        if (index < lines[i].next || last)
        {
            // A caret on a wrap point shows at the end of the upper line
            // only when asked to.
            if (index == lines[i].end && index == lines[i].next && !last && !caretAtLineEnd)
                continue;
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

void TextEditControl_Kelt::GetContentSize(int32_t& width, int32_t& height) const
{
    const std::vector<Line> lines = GetLines();
    // A text of one line is reported as 1 by 1, not by its real extent.
    if (!multiLine || lines.size() <= 1)
    {
        width = 1;
        height = 1;
        return;
    }
    width = WrapWidth();
    height = static_cast<int32_t>(lines.size()) * GetLineStep();
}

void TextEditControl_Kelt::ScrollCaretIntoView()
{
    if (!multiLine)
        return;
    // The caret is -1 outside an edit and then counts as the start of the text.
    const int32_t i = LineOf(std::max(caret, 0));
    const int32_t s = GetLineStep();
    int32_t y = offsetY;
    // The offset is zero or negative as the text scrolls up. With a step of 24 and an area of 100,
    // row 5 would end at 144, so the offset becomes 100 - 24 - 120 = -44 and the row fills 76 to
    // 100. Going back to row 1, which then starts at -20, sets it to -24.
    if (y + i * s < 0)
        y = -i * s;
    const int32_t area = rect.Height() - item.GetMarginTop() - item.GetMarginBottom();
    if (y + (i + 1) * s > area)
        y = area - s - i * s;
    SetScrollOffset(offsetX, y);
}

int32_t TextEditControl_Kelt::CaretFromPoint(int32_t px, int32_t py)
{
    const std::string shown = Shown();
    const Font_Kelt* font = item.GetFont();
    int32_t x = px - (rect.left + item.GetMarginLeft());
    // Answers relative to from and not beyond to, so the callers add the start of the line or of
    // the visible part.
    auto indexAt = [&](int32_t from, int32_t to, int32_t at) {
        const std::string part = shown.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        if (font != nullptr)
            return std::min(font->GetCharIndexAt(part.c_str(), at), to - from);
        return std::clamp(at / 8, 0, to - from);
    };
    if (multiLine)
    {
        const std::vector<Line> lines = GetLines();
        const int32_t row = (py - (rect.top + item.GetMarginTop()) - offsetY) / GetLineStep();
        // Tested on the pixel distance and not on row, because division rounds towards zero and a
        // point just above the text would give row 0.
        if (py - (rect.top + item.GetMarginTop()) - offsetY < 0)
            return 0;
        if (row >= static_cast<int32_t>(lines.size()))
        {
            caretAtLineEnd = false;
            return Length(shown);
        }
        const Line& line = lines[static_cast<size_t>(row)];
        const int32_t index = line.start + indexAt(line.start, line.end, x - offsetX);
        // An end equal to next means the line was cut by wrapping, so this index is also the start
        // of the line below. The flag records that the upper line was meant.
        caretAtLineEnd = index >= line.end && line.end == line.next && row + 1 < static_cast<int32_t>(lines.size());
        return caretAtLineEnd ? line.end : index;
    }
    const int32_t free = rect.Width() - item.GetMarginLeft() - item.GetMarginRight() -
                         (font != nullptr ? font->GetTextWidth(shown.c_str(), -1) : 8 * Length(shown));
    // Undoes the alignment shift that DrawContent applies, under the same condition. With 200
    // pixels of room and 120 of text, centred text starts 40 pixels in and end-aligned text 80.
    if (firstVisible == 0 && free > 0)
    {
        if (item.GetHAlign() == TextItem_Kelt::ALIGN_CENTRE)
            x -= free / 2;
        else if (item.GetHAlign() == TextItem_Kelt::ALIGN_END)
            x -= free;
    }
    const int32_t first = std::min(firstVisible, Length(shown));
    int32_t index = first + indexAt(first, Length(shown), x);
    // A point left of a scrolled text steps one character back, so dragging past the left edge
    // uncovers the hidden part; DrawContent lowers firstVisible to follow the caret.
    if (first > 0 && x < 0 && index > 0)
        --index;
    return index;
}

void TextEditControl_Kelt::StartFromIdle(uint32_t sourceEvent, void* record)
{
    // Must run before the caller changes the state. During an edit it does nothing, so savedText
    // stays the text from before the first click.
    if (state != STATE_IDLE)
        return;
    savedText = item.GetText();
    caretAtLineEnd = false;
    EditNotify_Kelt notify{sourceEvent, record};
    NotifyListeners(ControlListener_Kelt::EDIT_BEGAN, &notify, false);
}

bool TextEditControl_Kelt::OnMouse(uint32_t eventId, void* param)
{
    if (readOnly || param == nullptr)
        return false;
    if (eventId == UIA_Event::MOUSE_MOVE)
    {
        if (state != STATE_SELECTING)
            return false;
        const auto* move = static_cast<const UIA_MouseMoveEvent*>(param);
        // The first movement after a press fixes the anchor where the press put the caret. A press
        // without movement leaves no anchor.
        if (anchor < 0)
            anchor = caret;
        const int32_t next = CaretFromPoint(move->x, move->y);
        const bool moved = next != caret;
        caret = next;
        selectionEnd = caret;
        if (moved)
        {
            ScrollCaretIntoView();
            Invalidate(0);
        }
        return true;
    }
    if (eventId != UIA_Event::MOUSE_BUTTON)
        return false;
    const auto* mouse = static_cast<const UIA_MouseButtonEvent*>(param);
    if (mouse->button != 1)
        return false;
    switch (mouse->action)
    {
    case 1:
        // The order matters: StartFromIdle acts only while the state is still idle.
        StartFromIdle(UIA_Event::MOUSE_BUTTON, param);
        state = STATE_SELECTING;
        CaptureMouse();
        caret = CaretFromPoint(mouse->x, mouse->y);
        // Shows the caret at once instead of waiting for the next blink.
        caretShown = true;
        ClearSelection();
        Invalidate(0);
        return true;
    case 2:
        if (state != STATE_SELECTING)
            return false;
        // The capture may have gone already, so it is tested before it is given back. Editing and
        // the focus follow on the release, not on the press.
        if (HasMouseCapture())
            ReleaseMouse();
        state = STATE_EDITING;
        RequestFocus();
        return true;
    case 3:
        StartFromIdle(UIA_Event::MOUSE_BUTTON, param);
        SelectAllAndEdit();
        return true;
    default:
        return false;
    }
}

bool TextEditControl_Kelt::BeginEdit(const GP_Point& point)
{
    if (!rect.Contains(point.x, point.y))
        return false;
    StartFromIdle(0, nullptr);
    // An edit already under way keeps its caret and selection.
    if (state != STATE_EDITING)
        SelectAllAndEdit();
    return true;
}

void TextEditControl_Kelt::SelectAllAndEdit()
{
    // The selection covers the whole text while the caret sits at 0, so the first character typed
    // replaces everything.
    anchor = 0;
    selectionEnd = Length(item.GetText());
    caret = 0;
    state = STATE_EDITING;
    RequestFocus();
    Invalidate(0);
}

void TextEditControl_Kelt::Replace(int32_t from, int32_t to, const std::string& with)
{
    std::string text = item.GetText();
    // Clamping to against the new from keeps the range from running backwards. Inserting is a
    // replacement of an empty range, deleting one with an empty string.
    from = std::clamp(from, 0, Length(text));
    to = std::clamp(to, from, Length(text));
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), with);
    item.SetTextFromString(text);
    // The caret lands behind the new text: a backspace at 5 replaces 4 to 5 with nothing and
    // leaves it at 4. The selection is left to the caller.
    caret = from + Length(with);
}

void TextEditControl_Kelt::DeleteSelection()
{
    // A selection dragged to the left has its end before its anchor, hence the minimum and
    // maximum. The caret ends at the lower of the two.
    Replace(std::min(anchor, selectionEnd), std::max(anchor, selectionEnd), std::string());
    ClearSelection();
}

bool TextEditControl_Kelt::OnKey(const UIA_KeyDownEvent& key, void* param)
{
    if (readOnly || state == STATE_IDLE)
        return false;
    const std::string& text = item.GetText();
    const int32_t length = Length(text);
    // The text may have been set anew during the edit, and SetText does not move the caret.
    caret = std::clamp(caret, 0, length);
    const uint32_t code = key.keyCode & 0xFFFF;
    const bool shift = (key.keyCode & UIA_Modifier::SHIFT) != 0;
    const bool ctrl = (key.keyCode & UIA_Modifier::CTRL) != 0;
    const bool first = key.firstPress != 0;
    if (ctrl && (code == 'X' || code == 'C' || code == 'V'))
    {
        // While the mouse is still selecting, the shortcut is swallowed without effect.
        if (state != STATE_EDITING)
            return true;
        if (code == 'V')
        {
            std::string pasted;
            if (Clipboard_HasText() && Clipboard_GetText(pasted))
            {
                // The selection goes first, which also moves the caret to the place where the
                // pasted text belongs.
                if (HasSelection())
                    DeleteSelection();
                Replace(caret, caret, pasted);
                ScrollCaretIntoView();
            }
        }
        else if (HasSelection())
        {
            const int32_t from = std::min(anchor, selectionEnd);
            Clipboard_SetText(text.substr(static_cast<size_t>(from), static_cast<size_t>(std::max(anchor, selectionEnd) - from)));
            if (code == 'X')
                DeleteSelection();
        }
        Invalidate(0);
        return true;
    }
    // Fixes the selection for a caret movement, moves, and extends.
    auto move = [&](int32_t target, bool possible) {
        // At either end of the text the caret cannot move, but a key without shift still drops the
        // selection.
        if (!possible)
        {
            if (!shift && HasSelection())
                ClearSelection();
            return;
        }
        // Shift from index 3 to 4 sets the anchor to 3 and the end to 4; another step keeps the
        // anchor and moves the end to 5.
        if (!shift)
            ClearSelection();
        else if (anchor < 0)
            anchor = caret;
        caret = target;
        if (shift)
            selectionEnd = caret;
    };
    // Both describe the text before this key changes it, so they serve the movement keys and not
    // the deleting ones.
    const std::vector<Line> lines = GetLines();
    const int32_t row = LineOf(caret);
    switch (code)
    {
    case KEY_ENTER:
        // Left unhandled so that the character event with code 13 can insert the line feed in
        // OnCharacter. With ctrl, Enter commits a multi-line text too.
        if (multiLine && !ctrl)
            return false;
        // A held key commits once; its repeats are swallowed.
        if (first)
            Commit(UIA_Event::KEY_DOWN, param);
        return true;
    case KEY_TAB:
    case KEY_PAD_ENTER:
        if (first)
            Commit(UIA_Event::KEY_DOWN, param);
        return true;
    case KEY_ESC:
        if (first)
            Cancel(UIA_Event::KEY_DOWN, param);
        return true;
    case KEY_BACKSPACE:
    case KEY_DEL:
        // With a selection, both keys delete just that and no neighbouring character.
        if (HasSelection())
            DeleteSelection();
        else if (code == KEY_BACKSPACE && caret > 0)
            Replace(caret - 1, caret, std::string());
        else if (code == KEY_DEL && caret < length)
            Replace(caret, caret + 1, std::string());
        caretAtLineEnd = false;
        if (code == KEY_BACKSPACE)
            ScrollCaretIntoView();
        break;
    case KEY_LEFT: {
        const int32_t before = row;
        move(caret - 1, caret > 0);
        // The end of a wrapped line and the start of the one below share an index. If lines meet
        // at 6, the first Left from there goes to 5 and is put back to 6 with only the flag set;
        // the second one really moves to 5. The line above exists here, because the row changed on
        // a step to the left.
        if (multiLine && caret >= 0 && LineOf(caret) != before && !caretAtLineEnd && caret + 1 <= length &&
            lines[static_cast<size_t>(before)].start == caret + 1 && lines[static_cast<size_t>(before) - 1].end == caret + 1)
        {
            ++caret;
            caretAtLineEnd = true;
            if (shift)
                selectionEnd = caret;
        }
        else
        {
            caretAtLineEnd = false;
        }
        break;
    }
    case KEY_RIGHT:
        // The counterpart of KEY_LEFT: the first Right only clears the flag and keeps the index.
        if (multiLine && caretAtLineEnd)
        {
            caretAtLineEnd = false;
            break;
        }
        move(caret + 1, caret < length);
        break;
    case KEY_UP:
    case KEY_DOWN: {
        if (!multiLine)
            return false;
        const int32_t target = code == KEY_UP ? row - 1 : row + 1;
        // On the first or last row the caret and the selection stay as they are.
        if (target < 0 || target >= static_cast<int32_t>(lines.size()))
            break;
        const std::string shown = Shown();
        const Line& from = lines[static_cast<size_t>(row)];
        const Line& to = lines[static_cast<size_t>(target)];
        const Font_Kelt* font = item.GetFont();
        // The column is kept in pixels and measured afresh from the caret on each key. Without a
        // font, 5 characters are 40 pixels and lead to index 5, but a line of 3 characters stops
        // the caret at its end, and the next key starts from that shorter column.
        const int32_t px = font != nullptr ? font->GetTextWidth(shown.c_str() + from.start, caret - from.start)
                                           : 8 * (caret - from.start);
        const std::string part = shown.substr(static_cast<size_t>(to.start), static_cast<size_t>(to.end - to.start));
        const int32_t index = font != nullptr ? font->GetCharIndexAt(part.c_str(), px) : px / 8;
        const int32_t next = to.start + std::min(index, to.end - to.start);
        move(next, true);
        caretAtLineEnd = next >= to.end && to.end == to.next;
        break;
    }
    case KEY_HOME:
        // Home goes to the start of the row, or of the whole text with ctrl or in a single line.
        // KEY_END mirrors this.
        if (multiLine && !ctrl)
            move(lines[static_cast<size_t>(row)].start, caret > lines[static_cast<size_t>(row)].start);
        else
            move(0, caret > 0);
        caretAtLineEnd = false;
        break;
    case KEY_END:
        if (multiLine && !ctrl)
        {
            const Line& line = lines[static_cast<size_t>(row)];
            move(line.end, caret < line.end);
            caretAtLineEnd = line.end == line.next && row + 1 < static_cast<int32_t>(lines.size());
        }
        else
        {
            move(length, caret < length);
        }
        break;
    default:
        return false;
    }
    ScrollCaretIntoView();
    Invalidate(0);
    return true;
}

bool TextEditControl_Kelt::OnCharacter(uint8_t character)
{
    if (readOnly || state == STATE_IDLE)
        return false;
    char c = static_cast<char>(character);
    if (character < 32)
    {
        // Other control characters are swallowed here, as keys such as backspace have already been
        // dealt with in OnKey.
        if (!(character == 13 && multiLine))
            return true;
        c = '\n';
    }
    caret = std::clamp(caret, 0, Length(item.GetText()));
    if (HasSelection())
        DeleteSelection();
    Replace(caret, caret, std::string(1, c));
    caretAtLineEnd = false;
    ScrollCaretIntoView();
    // Keeps the caret from landing left of the visible part, for example after a long selection
    // was replaced by one character.
    if (!multiLine && caret < firstVisible)
        firstVisible = caret;
    Invalidate(0);
    return true;
}

void TextEditControl_Kelt::Commit(uint32_t sourceEvent, void* record)
{
    // A copy, so that the pointer handed to the listeners stays valid even if one of them sets a
    // new text.
    const std::string text = item.GetText();
    TextEditNotify_Kelt notify{sourceEvent, record, text.c_str()};
    NotifyListeners(ControlListener_Kelt::CHANGED, &notify, false);
    caret = -1;
    caretAtLineEnd = false;
    firstVisible = 0;
    // Read after the listeners have run: if one of them ended the edit itself, for instance
    // through SetReadOnly, the end is not announced twice.
    const bool wasEditing = state != STATE_IDLE;
    // Idle before the focus is given up, so that a CommitEdit entered from there finds nothing to
    // commit.
    state = STATE_IDLE;
    ReleaseFocus();
    ClearSelection();
    if (wasEditing)
    {
        EditNotify_Kelt ended{sourceEvent, record};
        NotifyListeners(ControlListener_Kelt::EDIT_ENDED, &ended, false);
    }
    Invalidate(0);
}

void TextEditControl_Kelt::Cancel(uint32_t sourceEvent, void* record)
{
    if (state != STATE_IDLE)
    {
        // Sent before the text is put back, so listeners still find the edited text in the
        // control. No CHANGED follows a cancelled edit.
        EditNotify_Kelt ended{sourceEvent, record};
        NotifyListeners(ControlListener_Kelt::EDIT_ENDED, &ended, false);
    }
    item.SetTextFromString(savedText);
    caret = -1;
    caretAtLineEnd = false;
    firstVisible = 0;
    ClearSelection();
    state = STATE_IDLE;
    ReleaseFocus();
    Invalidate(0);
}

void TextEditControl_Kelt::CommitEdit()
{
    // A drag that has not been released yet is not committed.
    if (state == STATE_EDITING)
        Commit(0, nullptr);
}

bool TextEditControl_Kelt::OnEvent(uint32_t eventId, void* param)
{
    if (eventId == ControlListener_Kelt::CHANGED)
    {
        if (HasMouseCapture())
            ReleaseMouse();
        return true;
    }
    // Only a multi-line box goes through the scroll view. What the base has handled does not reach
    // the editing code.
    const bool base = multiLine ? ScrollView_Kelt::OnEvent(eventId, param) : Control_Kelt::OnEvent(eventId, param);
    if (base)
        return true;
    if (eventId == UIA_Event::TIMER)
    {
        if (state != STATE_IDLE)
        {
            // The blink. The answer is false although the tick was used.
            caretShown = !caretShown;
            Invalidate(0);
        }
        return false;
    }
    if (eventId >= 1000 && eventId <= 1099)
        return OnMouse(eventId, param);
    if (eventId == UIA_Event::KEY_DOWN && param != nullptr)
        return OnKey(*static_cast<const UIA_KeyDownEvent*>(param), param);
    if (eventId == UIA_Event::CHARACTER && param != nullptr)
        return OnCharacter(static_cast<const UIA_CharacterEvent*>(param)->character);
    return false;
}

void TextEditControl_Kelt::FitToPanel()
{
    // Fits the rectangle first, because Layout has to work with the final size.
    GP_Rect r = rect;
    item.FitToPicture(r);
    SetRect(r);
    Layout();
}

void TextEditControl_Kelt::SetContainer(Form_Kelt* form)
{
    ScrollView_Kelt::SetContainer(form);
    AttachTextPanelItem_Kelt(*this, item);
    Font_Kelt* font = item.GetFont();
    // Settings read from a version 2 record wait here until the item has a font. They stay pending
    // if attaching did not bring one.
    if (fontSettingsPending && font != nullptr)
    {
        font->SetSelectedGlyphPicture(selectedGlyphPicture);
        font->SetCaretPicture(caretPicture);
        // The record's colour is made opaque and serves both selection and caret: 0x00336699
        // becomes 0xFF336699.
        font->SetSelectionColour(selectionColour | 0xFF000000);
        font->SetCaretColour(selectionColour | 0xFF000000);
        fontSettingsPending = false;
    }
    // The flag keeps a second SetContainer from starting the blink timer again.
    if (!timerRunning && form != nullptr)
    {
        StartTimer(0, 10);
        timerRunning = true;
    }
    Layout();
}

void TextEditControl_Kelt::DetachContainer()
{
    // The timer stops and the item is released before the base lets go of the container, the
    // reverse of SetContainer.
    if (timerRunning)
    {
        StopTimer(0);
        timerRunning = false;
    }
    ReleaseTextPanelItem_Kelt(*this, item);
    ScrollView_Kelt::DetachContainer();
}

void TextEditControl_Kelt::SetFont(uint32_t fontId)
{
    if (fontId == item.GetFontId())
        return;
    // Without a container only the id is stored.
    if (container != nullptr)
        item.SetFont(fontId, GetFontMap(), PictureFlag_Kelt(*this));
    else
        item.SetFontId(fontId);
    FitToPanel();
    ClearSelection();
    Invalidate(0);
}

void TextEditControl_Kelt::SetText(const char* text)
{
    // When the item reports no change, the selection survives.
    if (!item.SetText(text))
        return;
    FitToPanel();
    ClearSelection();
    Invalidate(0);
}

void TextEditControl_Kelt::SetTextFromString(const std::string& text)
{
    SetText(text.c_str());
}

void TextEditControl_Kelt::SetMarginTop(int32_t value)
{
    // SetMargins takes left, right, top, bottom, so the new value sits in a different place in
    // each of the four setters.
    item.SetMargins(item.GetMarginLeft(), item.GetMarginRight(), value, item.GetMarginBottom());
    FitToPanel();
    ClearSelection();
    Invalidate(0);
}

void TextEditControl_Kelt::SetMarginBottom(int32_t value)
{
    item.SetMargins(item.GetMarginLeft(), item.GetMarginRight(), item.GetMarginTop(), value);
    FitToPanel();
    ClearSelection();
    Invalidate(0);
}

void TextEditControl_Kelt::SetMarginLeft(int32_t value)
{
    item.SetMargins(value, item.GetMarginRight(), item.GetMarginTop(), item.GetMarginBottom());
    FitToPanel();
    ClearSelection();
    Invalidate(0);
}

void TextEditControl_Kelt::SetMarginRight(int32_t value)
{
    item.SetMargins(item.GetMarginLeft(), value, item.GetMarginTop(), item.GetMarginBottom());
    FitToPanel();
    ClearSelection();
    Invalidate(0);
}

void TextEditControl_Kelt::SetMultiLine(bool value)
{
    if (value == multiLine)
        return;
    multiLine = value;
    Invalidate(0);
}

void TextEditControl_Kelt::SetReadOnly(bool value)
{
    readOnly = value;
    // An edit in progress is committed, not dropped; its notifications carry event 0 and no
    // record.
    if (readOnly && state != STATE_IDLE)
        Commit(0, nullptr);
}

void TextEditControl_Kelt::SetTrimWrappedSpaces(bool value)
{
    // Affects only read-only multi-line text, as WrapLine tests all three.
    if (value == trimWrappedSpaces)
        return;
    trimWrappedSpaces = value;
    Invalidate(0);
}

void TextEditControl_Kelt::DrawRun(UIA_PixelSurface& surface, const std::string& shown, int32_t from, int32_t to,
                                   int32_t x, int32_t y, int32_t right)
{
    Font_Kelt* font = item.GetFont();
    const int32_t lh = font->GetLineHeight();
    // Without a selection both cuts sit at the end, so the run is drawn as one plain piece. A run
    // 0 to 10 with the anchor at 7 and the end at 3 splits into 0 to 3, 3 to 7 and 7 to 10;
    // clamping leaves the middle piece empty on lines the selection does not touch. The item must
    // have a font.
    int32_t selFrom = to;
    int32_t selTo = to;
    if (HasSelection())
    {
        selFrom = std::clamp(std::min(anchor, selectionEnd), from, to);
        selTo = std::clamp(std::max(anchor, selectionEnd), from, to);
    }
    auto part = [&](int32_t a, int32_t b) { return shown.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)); };
    const std::string before = part(from, selFrom);
    const std::string selected = part(selFrom, selTo);
    const std::string after = part(selTo, to);
    font->DrawText(surface, x, y, right - x, lh, before.c_str());
    x += font->GetTextWidth(before.c_str(), -1);
    if (!selected.empty())
    {
        const int32_t w = font->GetTextWidth(selected.c_str(), -1);
        font->DrawSelectedText(surface, x, y, std::min(w, right - x), lh, selected.c_str());
        x += w;
    }
    if (!after.empty())
        font->DrawText(surface, x, y, right - x, lh, after.c_str());
}

void TextEditControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    // The qualified call draws the panel alone; the text follows below in runs, so that selection
    // and caret fit in.
    item.PanelItem_Kelt::Draw(surface, rect, 0, rect);
    if (multiLine)
        ScrollView_Kelt::DrawContent(surface);
    Font_Kelt* font = item.GetFont();
    const bool editing = state != STATE_IDLE;
    if (font != nullptr)
    {
        const std::string shown = Shown();
        const int32_t length = Length(shown);
        const int32_t lh = font->GetLineHeight();
        const int32_t left = rect.left + item.GetMarginLeft();
        const int32_t top = rect.top + item.GetMarginTop();
        const int32_t right = rect.right - item.GetMarginRight();
        const int32_t bottom = rect.bottom - item.GetMarginBottom();
        const int32_t width = right - left;
        const int32_t c = std::clamp(caret, 0, length);
        if (!multiLine)
        {
            if (editing && length > 0)
            {
                firstVisible = std::clamp(firstVisible, 0, length);
                if (c < firstVisible)
                    firstVisible = c;
                // Moves the visible part right until the text before the caret is narrower than
                // the box. It stops at the caret at the latest, where the measured width is that
                // of no characters.
                while (firstVisible < c && font->GetTextWidth(shown.c_str() + firstVisible, c - firstVisible) >= width)
                    ++firstVisible;
            }
            int32_t x = left;
            int32_t y = top;
            // Alignment applies only to a text shown from its start; a scrolled one begins at the
            // left margin.
            if (firstVisible == 0)
            {
                const int32_t free = width - font->GetTextWidth(shown.c_str(), -1);
                if (free > 0 && item.GetHAlign() != TextItem_Kelt::ALIGN_START)
                    x += item.GetHAlign() == TextItem_Kelt::ALIGN_CENTRE ? free / 2 : free;
            }
            const int32_t freeHeight = bottom - top - lh;
            if (freeHeight > 0 && item.GetVAlign() != TextItem_Kelt::ALIGN_START)
                y += item.GetVAlign() == TextItem_Kelt::ALIGN_CENTRE ? freeHeight / 2 : freeHeight;
            DrawRun(surface, shown, std::min(firstVisible, length), length, x, y, right);
            if (editing && caretShown)
                font->DrawCaret(surface, x + font->GetTextWidth(shown.c_str() + firstVisible, c - firstVisible), y);
        }
        else
        {
            const UIA_SurfaceState saved = UIA_SurfaceState::Save(surface);
            // Clips to the view inside whatever clip was already set, so half-visible rows do not
            // spill over the border. Every path from here must reach the Restore below.
            surface.SetClipRect(saved.clipOn ? view.Intersection(saved.clipRect) : view);
            const std::vector<Line> lines = GetLines();
            const int32_t step = GetLineStep();
            const int32_t caretRow = LineOf(c);
            for (size_t i = 0; i < lines.size(); ++i)
            {
                const int32_t y = top + offsetY + static_cast<int32_t>(i) * step;
                // Rows run downwards, so the first one below the area ends the loop, while rows
                // above it are only skipped.
                if (y >= bottom)
                    break;
                if (y + step <= top)
                    continue;
                const Line& line = lines[i];
                int32_t x = left + offsetX;
                const int32_t free = WrapWidth() - font->GetTextWidth(shown.c_str() + line.start, line.end - line.start);
                if (free > 0 && item.GetHAlign() != TextItem_Kelt::ALIGN_START)
                    x += item.GetHAlign() == TextItem_Kelt::ALIGN_CENTRE ? free / 2 : free;
                DrawRun(surface, shown, line.start, line.end, x, y, right);
                if (editing && caretShown && static_cast<int32_t>(i) == caretRow)
                    font->DrawCaret(surface, x + font->GetTextWidth(shown.c_str() + line.start, c - line.start), y);
            }
            saved.Restore();
        }
    }
    // Drawn last so that the base's drawing lies over the text; a multi-line box has already drawn
    // its scroll view above.
    if (!multiLine && (focused || focusMark))
        Control_Kelt::DrawContent(surface);
}

bool TextEditControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    // Clears what an earlier record may have left waiting for SetContainer.
    fontSettingsPending = false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, TEXT_EDIT_RECORD_VERSION, "kelt/src/Controls/TextEditControl_Kelt.cpp",
                                __LINE__, "Invalid TextEdit control resource version!", version))
        return false;
    if (version == 0)
        return false;
    if (version >= 4)
    {
        if (!item.Read(stream))
            return false;
        // Version 4 ends with the item, so the four flags keep the values they had.
        if (version == 5)
        {
            multiLine = stream.ReadInt8() != 0;
            readOnly = stream.ReadInt8() != 0;
            password = stream.ReadInt8() != 0;
            trimWrappedSpaces = stream.ReadInt8() != 0;
        }
        return StreamGood_Kelt(stream);
    }
    // The older layouts differ only in front of the text: version 3 has a word that is dropped,
    // version 2 has three more behind the font id.
    if (version == 3)
        stream.ReadUInt32();
    const uint32_t fontId = stream.ReadUInt32();
    if (version == 2)
    {
        selectedGlyphPicture = stream.ReadUInt32();
        selectionColour = stream.ReadUInt32();
        caretPicture = stream.ReadUInt32();
        fontSettingsPending = true;
    }
    item.SetTextFromString(stream.ReadString());
    SetFont(fontId);
    item.SetHAlign(stream.ReadBool() != 0 ? 1 : 0);
    item.SetVAlign(stream.ReadBool() != 0 ? 1 : 0);
    return StreamGood_Kelt(stream);
}

bool TextEditControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    const bool old = Kelt_GetWriteVersion() == OLD_LIBRARY_VERSION;
    // The old format has no place for the four flags, so they are lost when it is written.
    stream.WriteInt32(old ? 4 : TEXT_EDIT_RECORD_VERSION);
    if (!item.Write(stream))
        return false;
    if (!old)
        for (bool b : {multiLine, readOnly, password, trimWrappedSpaces})
            stream.WriteByte(b ? 1 : 0);
    return StreamGood_Kelt(stream);
}
