#pragma once

// "Label": a text on a panel (colour or one frame of a picture). A picture
// panel gives the label the size of one picture frame.
//
// Record, behind the common control record: uint32 version (2; newer: fatal
// "Invalid Label control resource version!"), the text panel item record,
// then (version 2) int32 frame, the picture frame drawn (older: 0).
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/TextPanelItem_Kelt.h"

#include <string>

class LabelControl_Kelt : public Control_Kelt
{
public:
    static constexpr uint32_t LABEL_RECORD_VERSION = 2;
    static const char* GetTypeNameStatic() { return "Label"; }
    static Control_Kelt* Create() { return new LabelControl_Kelt; }

    LabelControl_Kelt();

    bool IsTransparent() const override { return panel.IsTransparent(); }
    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) const override;

    // Each redraws only when something changed.
    void SetText(const char* text);
    void SetTextFromString(const std::string& text);
    void SetPanelKind(uint32_t kind);
    void SetPanelColour(uint32_t colour);
    // The picture frame drawn (the surface draws the last frame for a
    // larger one).
    void SetHighlight(int32_t frame);

    TextPanelItem_Kelt& GetPanel() { return panel; }
    int32_t GetFrame() const { return frame; }

private:
    // A picture panel gives the rectangle one frame's size.
    void FitRect();

    TextPanelItem_Kelt panel;
    int32_t frame = 0;
};
