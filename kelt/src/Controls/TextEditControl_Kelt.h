#pragma once

// "TextEdit": a one-line field or a word-wrapped multi-line text with a
// vertical scroll bar. A click starts an edit (caret, selection with the
// mouse or Shift and the arrows, cut, copy and paste); Enter, Tab or the
// loss of the focus commit it (100001 with the text), Esc cancels it and
// puts back the text from its start. Read-only texts take no input; a
// password field draws one "*" per byte.
//
// Listener events: 100001 TextEditNotify_Kelt; 100004 and 100005
// EditNotify_Kelt when an edit starts and ends. Source events: 1100 key,
// 1000 mouse button, 0 when the control ends the edit itself.
//
// Record, behind the common control record: uint32 version 1..5 (0 answers
// false; newer: fatal "Invalid TextEdit control resource version!"); 5: the
// text panel item record, int8 multi-line, read-only, password, trim
// wrapped spaces; 4: the text panel item record; 3: uint32 ignored, font
// id, string text, bool horizontal and vertical centring; 2: font id,
// selected-glyph picture id, selection colour, caret picture id, string
// text, bool, bool (applied to the font when attached); 1: font id, string
// text, bool, bool. Write writes 5 (4 for the records of library version
// 0x03000000).
//
// GUI thread only.

#include "kelt/src/Controls/ScrollView_Kelt.h"
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include <string>
#include <vector>

struct TextEditNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord;
    const char* text;
};

class TextEditControl_Kelt : public ScrollView_Kelt
{
public:
    static constexpr uint32_t TEXT_EDIT_RECORD_VERSION = 5;
    static constexpr int32_t STATE_IDLE = 0;
    static constexpr int32_t STATE_EDITING = 1;
    static constexpr int32_t STATE_SELECTING = 2;
    static const char* GetTypeNameStatic() { return "TextEdit"; }
    static Control_Kelt* Create() { return new TextEditControl_Kelt; }

    TextEditControl_Kelt();

    bool OnEvent(uint32_t id, void* param) override;
    bool IsTransparent() const override { return item.IsTransparent(); }
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    void CommitEdit() override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    void GetContentSize(int32_t& width, int32_t& height) const override;
    int32_t GetLineStep() const override;

    void SetFont(uint32_t fontId);
    void SetText(const char* text);
    void SetTextFromString(const std::string& text);
    void SetMarginTop(int32_t value);
    void SetMarginBottom(int32_t value);
    void SetMarginLeft(int32_t value);
    void SetMarginRight(int32_t value);
    void SetMultiLine(bool value);
    // Switching it on during an edit commits the edit.
    void SetReadOnly(bool value);
    void SetPassword(bool value) { password = value; }
    void SetTrimWrappedSpaces(bool value);
    // Starts an edit with the whole text selected; false for a point outside.
    bool BeginEdit(const GP_Point& point);
    const std::string& GetText() const { return item.GetText(); }

    int32_t GetState() const { return state; }
    int32_t GetCaret() const { return caret; }
    // One-line: the first character shown (the field scrolls to its caret).
    int32_t GetFirstVisible() const { return firstVisible; }
    bool IsCaretShown() const { return caretShown; }
    bool IsMultiLine() const { return multiLine; }
    TextPanelItem_Kelt& GetItem() { return item; }

    struct Line
    {
        int32_t start; // first character
        int32_t end;   // one past the last shown character
        int32_t next;  // where the next line starts
    };
    // The lines of the text as word wrap gives them (multi-line), or one.
    std::vector<Line> GetLines() const;

private:
    Line WrapLine(int32_t start, int32_t width) const;
    int32_t WrapWidth() const;
    int32_t CharWidth(char c) const;
    int32_t LineOf(int32_t index) const;
    int32_t CaretFromPoint(int32_t x, int32_t y);
    void ScrollCaretIntoView();
    bool OnMouse(uint32_t id, void* param);
    bool OnKey(const struct UIA_KeyDownEvent& key, void* param);
    bool OnCharacter(uint8_t character);
    void Commit(uint32_t sourceEvent, void* record);
    void Cancel(uint32_t sourceEvent, void* record);
    void StartFromIdle(uint32_t sourceEvent, void* record);
    // The whole text selected, the caret at 0, editing with the keyboard.
    void SelectAllAndEdit();
    void FitToPanel();
    bool HasSelection() const { return anchor >= 0 && anchor != selectionEnd; }
    void ClearSelection() { anchor = selectionEnd = -1; }
    void DeleteSelection();
    void Replace(int32_t from, int32_t to, const std::string& with);
    // What is drawn: the text, or as many stars in password mode.
    std::string Shown() const;
    void DrawRun(UIA_PixelSurface& surface, const std::string& shown, int32_t from, int32_t to, int32_t x,
                 int32_t y, int32_t right);

    TextPanelItem_Kelt item;
    bool multiLine = false;
    bool readOnly = false;
    bool password = false;
    std::string savedText;
    int32_t state = STATE_IDLE;
    int32_t caret = -1;
    int32_t firstVisible = 0;
    int32_t anchor = -1;
    int32_t selectionEnd = -1;
    bool caretShown = false;
    bool caretAtLineEnd = false;
    bool timerRunning = false;
    bool trimWrappedSpaces = false;
    bool fontSettingsPending = false;
    uint32_t selectedGlyphPicture = 0;
    uint32_t selectionColour = 0;
    uint32_t caretPicture = 0;
};
