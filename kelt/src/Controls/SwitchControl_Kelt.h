#pragma once

// "Switch": the library's button. A caption on a panel whose picture holds
// the looks in groups of frames: the normal group, then the pressed group
// (when it has pressed frames), then the hover group (when it has hover
// frames), then one disabled frame. The state (0 or 1 for a toggle) picks
// the frame inside a group.
//
// Modes: 0 notifies on press; 1 captures the mouse and notifies on press
// and release; 2 auto-repeats: notifies on press, then on every tick of its
// timer entry once the repeat delay (ticks) has passed, until release;
// 3 notifies on every button event; 4 notifies on release only; 5 is a web
// link that notifies on press and release and opens its web address on a
// release that no listener answered. Only http and https addresses are
// opened, as one argument to the desktop's opener; anything else, or an
// opener that fails, shows "Problems while starting the Internet browser!".
//
// Notification 100001 carries SwitchNotify_Kelt.
//
// Record, behind the common control record, by version (u8: one byte,
// non-zero true; the rest 4 bytes):
//   5: ignored, state, picture id, 4 x ignored, toggle, hover frames,
//      pressed frames, disabled frame, ignored, left button only, mode,
//      repeat period, repeat delay
//   6: as 5 without its first word
//   7: state, picture id, 3 x ignored, u8 ignored, u8 toggle, u8 hover,
//      u8 pressed, u8 disabled, u8 ignored, u8 left only, mode, period,
//      delay, u8 double click as press
//   8: state, picture id, u8 toggle, hover, pressed, disabled, left only,
//      mode, period, delay, u8 double click as press
//   9: the text panel item record, state, then as 8 from toggle on
//   10: as 9, then the web address (int32 length + bytes)
// Versions 5 to 8 make the panel a picture panel of the picture id. Below
// 5 Read answers false; above 10 is fatal ("Invalid Switch control resource
// version!"). Write writes 10.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include <string>

struct SwitchNotify_Kelt
{
    uint32_t sourceEvent;
    void* sourceRecord;
    int32_t state;
};

class SwitchControl_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t SWITCH_RECORD_VERSION = 10;
    static constexpr const char* BROWSER_MESSAGE = "Problems while starting the Internet browser!";
    static const char* GetTypeNameStatic() { return "Switch"; }
    static Control_Kelt* Create() { return new SwitchControl_Kelt; }

    SwitchControl_Kelt();

    bool OnEvent(uint32_t id, void* param) override;
    bool IsTransparent() const override { return panel.IsTransparent(); }
    void SetEnabled(bool value) override;
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;
    // Whether a press that wanted the mouse capture and could not have it
    // ends at once.
    virtual bool ReleaseWithoutCapture() const { return true; }

    void SetText(const char* text);
    void SetTextFromString(const std::string& text);
    void SetFont(int32_t fontId);
    void SetPanelKind(uint32_t kind);
    void SetPanelColour(uint32_t colour);
    void SetPicture(int32_t pictureId);
    void SetState(int32_t value);
    void SetMode(int32_t value) { mode = value; }
    void SetToggle(bool value) { toggle = value; }
    // True raises, false lowers the pressed depth (not below 0).
    void SetPressed(bool value);
    void SetFrameFlags(bool hover, bool pressedLook, bool disabled);
    void SetLeftButtonOnly(bool value) { leftButtonOnly = value; }
    bool IsLeftButtonOnly() const { return leftButtonOnly; }
    void SetDoubleClickAsPress(bool value) { doubleClickAsPress = value; }
    void SetMuted(bool value) { muted = value; }
    void SetWebAddress(const std::string& value) { webAddress = value; }
    void SetRepeat(int32_t delay, int32_t period);
    void SetCaptionOffset(int32_t x, int32_t y);

    // The frame drawn now.
    uint32_t GetFrame() const;
    int32_t GetState() const { return state; }
    int32_t GetMode() const { return mode; }
    bool IsToggle() const { return toggle; }
    bool IsMuted() const { return muted; }
    bool IsPressed() const { return pressed; }
    uint32_t GetPressedDepth() const { return pressedDepth; }
    uint32_t GetFramesPerGroup() const { return framesPerGroup; }
    const std::string& GetWebAddress() const { return webAddress; }
    TextPanelItem_Kelt& GetPanel() { return panel; }
    const TextPanelItem_Kelt& GetPanel() const { return panel; }

protected:
    // Ends a press: releases the capture, flips a held toggle back and, by
    // mode, notifies (event id, record) and opens the web address. False
    // when no press is in progress.
    bool EndPress(uint32_t eventId, void* record);
    // The listeners' answer; nothing sent (false) while muted.
    bool Notify(uint32_t eventId, void* record);
    // After a change of panel or caption: fits the rectangle to a picture
    // frame and counts the frames per group.
    void Refresh();

private:
    bool Press(void* record);
    void OpenWebAddress();

    TextPanelItem_Kelt panel;
    bool hoverFrames = false;
    bool pressedFrames = false;
    bool disabledFrame = false;
    bool toggle = true;
    bool leftButtonOnly = false;
    bool doubleClickAsPress = false;
    bool muted = false;
    std::string webAddress;
    int32_t mode = 0;
    int32_t repeatDelay = 1;
    int32_t repeatPeriod = 0;
    int32_t captionOffsetX = 1;
    int32_t captionOffsetY = 1;
    int32_t state = 0;
    uint32_t framesPerGroup = 0;
    uint32_t pressedDepth = 0;
    uint32_t hoverDepth = 0;
    int32_t repeatCountdown = 0;
    bool pressed = false;
};
