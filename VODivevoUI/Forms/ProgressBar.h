#pragma once

// "ProgressBar": a horizontal bar filled to a fraction (clamped to 0..1)
// with a line of text over it, in a font of the form's font map (font id 0:
// no text). Its record is the common control record only.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"

#include <cstdint>
#include <string>

class Font_Kelt;

class ProgressBar : public Control_Kelt
{
public:
    static constexpr size_t TEXT_LIMIT = 320;
    static constexpr uint32_t DEFAULT_BAR_COLOUR = 0xFF604F2F;

    static const char* GetTypeNameStatic() { return "ProgressBar"; }
    static Control_Kelt* Create() { return new ProgressBar; }

    ProgressBar();
    ~ProgressBar() override;

    void SetContainer(Form_Kelt* form) override;
    void DetachContainer() override;
    void DrawContent(UIA_PixelSurface& surface) override;

    void SetFraction(float value);
    float GetFraction() const { return fraction; }
    // Keeps at most TEXT_LIMIT characters.
    void SetText(const char* value);
    const std::string& GetText() const { return text; }
    void SetFontId(uint32_t value);
    void SetBarColour(uint32_t value);
    // The width the bar fills for the current fraction.
    int32_t GetFilledWidth() const;

private:
    float fraction = 0.0f;
    std::string text;
    uint32_t fontId = 0;
    Font_Kelt* font = nullptr;
    uint32_t barColour = DEFAULT_BAR_COLOUR;
};
