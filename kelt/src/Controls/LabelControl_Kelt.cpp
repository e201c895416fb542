/*
 * Draws one text panel across the control's rectangle and keeps that rectangle fitted to the
 * panel's picture. Attaching to a form takes the picture and font from the form's maps, and
 * detaching gives them back. Changes to the text, kind or colour refit the rectangle and then mark
 * the label dirty.
 */
#include "kelt/src/Controls/LabelControl_Kelt.h"

#include "kelt/src/Controls/ControlItems_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"

LabelControl_Kelt::LabelControl_Kelt()
{
    layer = 0;
    panel.SetKind(PanelItem_Kelt::KIND_COLOUR);
    panel.SetColour(0xFFB0B0B0);
}

void LabelControl_Kelt::FitRect()
{
    // Works on a copy and goes through SetRect, so the form hears about any area the label
    // uncovers.
    GP_Rect r = rect;
    panel.FitToPicture(r);
    SetRect(r);
}

void LabelControl_Kelt::SetContainer(Form_Kelt* form)
{
    // The order matters: the panel needs the container to reach the maps, and the fit needs the
    // picture they supply.
    Control_Kelt::SetContainer(form);
    AttachTextPanelItem_Kelt(*this, panel);
    FitRect();
}

void LabelControl_Kelt::DetachContainer()
{
    // Released while the container is still set, since the maps are reached through it.
    ReleaseTextPanelItem_Kelt(*this, panel);
    Control_Kelt::DetachContainer();
}

void LabelControl_Kelt::DrawContent(UIA_PixelSurface& surface)
{
    panel.Draw(surface, rect, static_cast<uint32_t>(frame), rect, nullptr, false);
}

void LabelControl_Kelt::SetText(const char* text)
{
    if (panel.SetText(text))
    {
        FitRect();
        // Needed besides FitRect, because SetRect does nothing when the size stays the same.
        Invalidate(0);
    }
}

void LabelControl_Kelt::SetTextFromString(const std::string& text)
{
    SetText(text.c_str());
}

void LabelControl_Kelt::SetPanelKind(uint32_t kind)
{
    if (kind == panel.GetKind())
        return;
    panel.SetKind(kind);
    FitRect();
    Invalidate(0);
}

void LabelControl_Kelt::SetPanelColour(uint32_t colour)
{
    if (colour == panel.GetColour())
        return;
    panel.SetColour(colour);
    FitRect();
    Invalidate(0);
}

void LabelControl_Kelt::SetHighlight(int32_t value)
{
    if (value == frame)
        return;
    frame = value;
    Invalidate(0);
}

bool LabelControl_Kelt::Read(GP_DataStream& stream)
{
    if (!Control_Kelt::Read(stream))
        return false;
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, LABEL_RECORD_VERSION, "kelt/src/Controls/LabelControl_Kelt.cpp", __LINE__,
                                "Invalid Label control resource version!", version))
        return false;
    if (!panel.Read(stream))
        return false;
    frame = version >= 2 ? stream.ReadInt32() : 0;
    return StreamGood_Kelt(stream);
}

bool LabelControl_Kelt::Write(GP_DataStream& stream) const
{
    if (!Control_Kelt::Write(stream))
        return false;
    stream.WriteInt32(LABEL_RECORD_VERSION);
    if (!panel.Write(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(frame));
    return StreamGood_Kelt(stream);
}
