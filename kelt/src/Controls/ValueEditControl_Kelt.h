#pragma once

// "ValueEdit": one number shown as text, changed by dragging the mouse
// vertically (linearly or in decades), by stepping it with keys, or by
// typing a new text. The value is a Value_Kelt of the control's kind (0
// float, 1 int, 2 MIDI value shown as a note name, 3 MIDI channel with 0
// shown as "omni", 4 double), kept within [minimum, maximum].
//
// Text: kinds 0, 1 and 4 print the value with the format, which must hold
// exactly one conversion that suits the kind (a floating one for 0 and 4, a
// plain int one for 1; "%%" aside). An empty or unsuitable format falls
// back to the kind's default ("%G", "%d", "%lG"). The text is at most 255
// characters.
//
// States: 0 idle, 1 editing the text, 2 selecting with the mouse button
// held, 3 dragging the value.
//
// Listener events: 100001 ValueEditNotify_Kelt (final false while
// dragging); 100004 and 100005 EditNotify_Kelt when a drag or text edit
// begins and ends. Source ids: 1000 button, 1001 move, 1100 key, 0 for an
// edit that the control ends itself (CommitEdit).
//
// Record, behind the common control record (written as version 4): uint32
// version (1..4; newer: fatal "Invalid ValueEdit control resource
// version!"), the text panel item record; versions 2 and 3: float32
// minimum, maximum, string format; 2..4: u8 text editing, u8 blank when
// zero, int32 drag mode, float32 sensitivity, u8 key stepping; 3, 4: uint32
// kind; 4: minimum and maximum by kind (float32, int32 for kinds 1..3,
// float64 for kind 4), string format.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Controls/Value_Kelt.h"
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include <string>

struct ValueEditNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord;
    Value_Kelt value;
    bool final;
};

class ValueEditControl_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t VALUE_EDIT_RECORD_VERSION = 4;
    static constexpr size_t TEXT_BUFFER = 256;
    static constexpr int32_t STATE_IDLE = 0;
    static constexpr int32_t STATE_EDITING = 1;
    static constexpr int32_t STATE_SELECTING = 2;
    static constexpr int32_t STATE_DRAGGING = 3;
    static const char* GetTypeNameStatic() { return "ValueEdit"; }
    static Control_Kelt* Create() { return new ValueEditControl_Kelt; }

    ValueEditControl_Kelt();

    bool OnEvent(uint32_t id, void* param) override;
    bool IsTransparent() const override { return item.IsTransparent(); }
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    void CommitEdit() override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    // The text of a value (see the file comment).
    virtual std::string FormatValue(const Value_Kelt& value) const;

    // Clamps to the range, stores, shows; 100001 when notify is set, even
    // when nothing changed.
    void SetValue(const Value_Kelt& value, bool notify, uint32_t sourceEvent, void* record, bool final);
    // Selects the whole text and begins editing, as a double click does.
    void StartTextEdit();

    // Whether a format holds exactly one conversion that suits the kind.
    static bool FormatSuitsKind(const std::string& format, int32_t kind);

    void SetKind(int32_t value) { kind = value; }
    void SetRange(const Value_Kelt& low, const Value_Kelt& high)
    {
        minimum = low;
        maximum = high;
    }
    void SetFormat(const std::string& value) { format = value; }
    void SetDragMode(int32_t value) { dragMode = value; }
    void SetSensitivity(float value) { sensitivity = value; }
    void SetTextEditing(bool value) { textEditing = value; }
    void SetKeyStepping(bool value) { keyStepping = value; }
    void SetBlankWhenZero(bool value) { blankWhenZero = value; }

    const Value_Kelt& GetValue() const { return value; }
    const Value_Kelt& GetMinimum() const { return minimum; }
    const Value_Kelt& GetMaximum() const { return maximum; }
    const std::string& GetText() const { return item.GetText(); }
    const std::string& GetFormat() const { return format; }
    int32_t GetKind() const { return kind; }
    int32_t GetState() const { return state; }
    int32_t GetCaret() const { return caret; }
    bool IsCaretShown() const { return caretShown; }
    TextPanelItem_Kelt& GetItem() { return item; }

private:
    bool OnMouse(uint32_t id, void* param);
    bool OnKey(const struct UIA_KeyDownEvent& key, void* param);
    bool OnEditKey(uint32_t code, bool shift, bool ctrl);
    bool OnCharacter(uint8_t character);
    void Drag(int32_t x, int32_t y, uint32_t modifiers, void* param);
    void BeginEditing(uint32_t sourceEvent, void* record);
    void Commit(uint32_t sourceEvent, void* record);
    void Cancel(uint32_t sourceEvent, void* record);
    // The value the text names, when it names one.
    bool ParseText(const std::string& text, Value_Kelt& out) const;
    int32_t CaretAt(int32_t x) const;
    bool HasSelection() const { return anchor >= 0 && selectionEnd >= 0 && anchor != selectionEnd; }
    void ClearSelection() { anchor = selectionEnd = -1; }
    void DeleteSelection();
    void Notify(uint32_t eventId, uint32_t sourceEvent, void* record);
    void NotifyValue(uint32_t sourceEvent, void* record, bool final);

    TextPanelItem_Kelt item;
    std::string format = "%g";
    std::string savedText;
    int32_t state = STATE_IDLE;
    int32_t caret = -1;
    int32_t firstVisible = 0;
    int32_t anchor = -1;
    int32_t selectionEnd = -1;
    bool caretShown = false;
    // An edit of the text is open (100004 sent, 100005 due).
    bool inEdit = false;
    bool timerOn = false;
    bool keyStepping = false;
    bool textEditing = false;
    int32_t kind = Value_Kelt::KIND_FLOAT;
    Value_Kelt value;
    Value_Kelt minimum{0.0f};
    Value_Kelt maximum{1.0f};
    bool fineDrag = false;
    int32_t originX = 0;
    int32_t originY = 0;
    Value_Kelt originValue;
    int32_t dragMode = 1;
    bool blankWhenZero = false;
    float sensitivity = 0.2f;
};
