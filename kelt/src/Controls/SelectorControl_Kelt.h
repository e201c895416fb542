#pragma once

// "Selector" (and "selector.dll"): the library's continuous control, for
// faders, sliders, knobs and wheels. It holds a position 0..1 between a
// minimum and a maximum, quantised to step count intervals (a step count of
// 0 counts as 1), and shows it with one picture: a handle moving along a
// vertical or horizontal track, or one frame of a strip (frame mode).
//
// Input: drags (0 relative, 1 absolute, 2 rotary), the wheel (a notch
// moves a tenth of the range, with Shift all of it), keys while focused
// (when keyboard is set) and a reset gesture (reset mode: 0 double click to
// 0.0 when the range holds it, 2 double click, 3 Ctrl with any button,
// 4 right button, to the default value). Every user change notifies
// 100001 with SelectorNotify_Kelt. A geometry with nothing to divide by (an
// empty range, a track without length) leaves the position where it is.
//
// Record, behind the common control record: uint32 version 7..12 (below 7
// answers false; above 12 fatal "Invalid Selector control resource
// version!"); version 12: uint32 (1), picture id, background panel item
// record, float minimum, maximum, uint32 step count, bool frame mode,
// vertical, keyboard, disabled frame, uint32 drag mode, float sensitivity,
// uint32 handle margin, int32 rotary offset x, y, bool endless, float fine
// factor, float default value, uint32 reset mode. 11: up to endless; 10: as
// 11 without the background. 9, 8 and 7: the older layouts (a style word, a
// rotary flag, 25 words), converted on reading; a version 9 style above 4
// answers false.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/PanelItem_Kelt.h"
#include "kelt/src/Detail/ResourceRef_Kelt.h"

struct SelectorNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord;
    int32_t stepIndex;
    float value;
};

class SelectorControl_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t SELECTOR_RECORD_VERSION = 12;
    static constexpr int32_t WHEEL_UNITS = 120;
    static const char* GetTypeNameStatic() { return "Selector"; }
    static Control_Kelt* Create() { return new SelectorControl_Kelt; }

    SelectorControl_Kelt();

    bool OnEvent(uint32_t id, void* param) override;
    bool IsTransparent() const override;
    bool GetOpaqueRegion(GP_Region& region) const override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;

    // Moves the position to the value (not clamped) when it moves by more
    // than 0.0001.
    void SetValue(float v);
    // The value of the step nearest the position.
    float GetValue() const;
    void SetIndex(uint32_t index);
    int32_t GetStepIndex() const;
    void SetDefaultValue(float v);
    void SetPicture(uint32_t id);
    void FitToPicture();
    void ShowPosition();

    void SetRange(float low, float high)
    {
        minimum = low;
        maximum = high;
    }
    void SetStepCount(uint32_t value) { stepCount = value; }
    void SetFrameMode(bool value) { frameMode = value; }
    void SetVertical(bool value) { vertical = value; }
    void SetKeyboard(bool value) { keyboard = value; }
    void SetDisabledFrame(bool value) { disabledFrame = value; }
    void SetDragMode(uint32_t value) { dragMode = value; }
    void SetSensitivity(float value) { sensitivity = value; }
    void SetHandleMargin(uint32_t value) { handleMargin = value; }
    void SetRotaryOffset(int32_t x, int32_t y)
    {
        rotaryOffsetX = x;
        rotaryOffsetY = y;
    }
    void SetEndless(bool value) { endless = value; }
    void SetFineFactor(float value) { fineFactor = value; }
    void SetResetMode(uint32_t value) { resetMode = value; }
    void SetPosition(float value) { position = value; }

    float GetPosition() const { return position; }
    float GetMinimum() const { return minimum; }
    float GetMaximum() const { return maximum; }
    uint32_t GetStepCount() const { return stepCount; }
    uint32_t GetPictureId() const { return picture.GetId(); }
    uint32_t GetDragMode() const { return dragMode; }
    bool IsVertical() const { return vertical; }
    bool IsFrameMode() const { return frameMode; }
    bool IsEndless() const { return endless; }
    float GetDefaultValue() const { return defaultValue; }
    uint32_t GetResetMode() const { return resetMode; }
    PanelItem_Kelt& GetBackground() { return background; }
    // The handle's top-left corner for a position.
    GP_Point HandlePlace(float p) const;

private:
    // Step count as the arithmetic takes it (0 counts as 1).
    uint32_t Steps() const { return stepCount == 0 ? 1 : stepCount; }
    void Notify(uint32_t sourceEvent, void* record);
    void ApplyReset(const struct UIA_MouseButtonEvent& mouse);
    float RelativeDrag(int32_t x, int32_t y, bool start, float speed);
    float AbsoluteDrag(int32_t x, int32_t y, bool start);
    float RotaryDrag(int32_t x, int32_t y) const;
    bool OnKey(uint32_t code, void* param);

    PanelItem_Kelt background;
    // The id and, while attached, the picture taken from the form's map.
    PictureRef_Kelt picture;
    float position = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    uint32_t stepCount = 1;
    bool frameMode = false;
    bool vertical = true;
    bool keyboard = false;
    bool disabledFrame = false;
    int32_t handleX = 0;
    int32_t handleY = 0;
    GP_Rect redrawRect;
    uint32_t dragMode = 0;
    float sensitivity = 1.0f;
    uint32_t handleMargin = 8;
    int32_t rotaryOffsetX = 2;
    int32_t rotaryOffsetY = 2;
    bool endless = false;
    float fineFactor = 0.2f;
    uint32_t resetMode = 0;
    float defaultValue = 0.0f;
    int32_t dragMargin = 0;
    int32_t dragLast = 0;
    float dragAnchor = 0.0f;
};
