/*
 * Paints a filled bar with one line of text over it inside the control's rectangle. The font comes
 * from the form's font map when the control joins a form and goes back when it leaves, so joining,
 * leaving and changing the font id all have to keep that pair balanced. The value setters store
 * their input and mark the control dirty.
 */
#include "VODivevoUI/Forms/ProgressBar.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>

ProgressBar::ProgressBar()
{
    SetTypeName(GetTypeNameStatic());
}

ProgressBar::~ProgressBar()
{
    if (GetContainer() != nullptr)
        DetachContainer();
}

void ProgressBar::SetContainer(Form_Kelt* form)
{
    Control_Kelt::SetContainer(form);
    if (fontId != 0 && font == nullptr && form != nullptr)
        if (FontMap_Kelt* map = form->GetFontMap())
            font = map->AcquireFont(fontId, 0);
}

void ProgressBar::DetachContainer()
{
    // The map is reached through the container, so the release has to come before the base class
    // detaches.
    if (font != nullptr && GetContainer() != nullptr)
        if (FontMap_Kelt* map = GetContainer()->GetFontMap())
            map->Release(fontId);
    font = nullptr;
    Control_Kelt::DetachContainer();
}

void ProgressBar::SetFraction(float value)
{
    fraction = value;
    Invalidate(ALL_DIRTY);
}

void ProgressBar::SetText(const char* value)
{
    text.assign(value == nullptr ? "" : value);
    if (text.size() > TEXT_LIMIT)
        text.resize(TEXT_LIMIT);
    Invalidate(ALL_DIRTY);
}

void ProgressBar::SetFontId(uint32_t value)
{
    if (value == fontId)
        return;
    Form_Kelt* form = GetContainer();
    // Release goes by id, so the old font is returned before fontId changes.
    if (form != nullptr)
        DetachContainer();
    fontId = value;
    if (form != nullptr)
        SetContainer(form);
    Invalidate(ALL_DIRTY);
}

void ProgressBar::SetBarColour(uint32_t value)
{
    barColour = value;
    Invalidate(ALL_DIRTY);
}

int32_t ProgressBar::GetFilledWidth() const
{
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    // Truncates: half of a width of 101 fills 50.
    return static_cast<int32_t>(f * static_cast<float>(rect.right - rect.left));
}

void ProgressBar::DrawContent(UIA_PixelSurface& surface)
{
    const int32_t height = rect.bottom - rect.top;
    surface.FillRect(rect.left, rect.top, GetFilledWidth(), height, barColour);
    if (font == nullptr || text.empty())
        return;
    // Centres the line: height 20 with line height 12 gives 4; a taller font stays at 1.
    const int32_t d = std::max(height / 2 - font->GetLineHeight() / 2, 1);
    font->DrawText(surface, rect.left + 2, rect.top + d, rect.right - rect.left, height, text.c_str());
}
