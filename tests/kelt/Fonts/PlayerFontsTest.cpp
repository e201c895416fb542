#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Fonts/GlyphSource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "tests/kelt/KeltFixtures.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

// The player's fonts as the plug-in links them (compiled by quaverly-rc
// from VODivevoUI/Resources): every font of font map 1 draws every
// character of a sample inside its own cell and nothing past the width it
// measures.
TEST(PlayerFonts, EveryFontOfMapOneDrawsEachCharacterInItsCell)
{
    kelttest::TestResources resources; // sets the module whose resources are read
    ResourceContainer_Kelt container;
    ASSERT_TRUE(container.Init(1, 1));
    FontMap_Kelt& fonts = *container.GetFontMap();
    // Fonts 1 to 5, and 22, the small dark font of the grey quick-edit pages.
    const uint32_t ids[] = {1, 2, 3, 4, 5, 22};
    EXPECT_EQ(fonts.GetEntryCount(), std::size(ids));
    constexpr uint32_t BACKGROUND = 0xFF382F19;
    const char* sample = "Quaverly 0123";
    testsupport::TempDir dir;
    for (uint32_t id : ids)
    {
        Font_Kelt* font = fonts.AcquireFont(id, 0);
        ASSERT_NE(font, nullptr) << id;
        ASSERT_NE(font->GetGlyphSource(), nullptr) << id;
        const int32_t width = font->GetTextWidth(sample, -1);
        const int32_t height = font->GetLineHeight();
        EXPECT_GT(height, 8) << id;
        UIA_PixelSurface surface;
        kelttest::Fill(surface, width + 20, height + 4, BACKGROUND);
        font->DrawText(surface, 2, 2, width + 16, height, sample);
        testsupport::WriteSnapshot("font" + std::to_string(id), surface, dir);

        int32_t x = 2;
        for (const char* c = sample; *c != '\0'; ++c)
        {
            const int32_t advance = font->GetTextWidth(c, 1);
            EXPECT_GT(advance, 0) << id << " '" << *c << "'";
            const GP_Rect cell{x, 2, x + advance, 2 + height};
            if (*c != ' ')
            {
                EXPECT_GT(kelttest::CountOther(surface, cell, BACKGROUND), 0) << "font " << id << " '" << *c << "'";
            }
            x += advance;
        }
        EXPECT_EQ(x, 2 + width);
        EXPECT_EQ(kelttest::CountOther(surface, GP_Rect{2 + width, 0, surface.GetWidth(), surface.GetHeight()},
                                       BACKGROUND),
                  0)
            << "font " << id << " draws past its measured width";
        // The mono face advances alike for every character.
        if (id == 3)
        {
            EXPECT_EQ(font->GetTextWidth("iiii", -1), font->GetTextWidth("WWWW", -1));
        }
        fonts.Release(id);
    }
    container.Release();
}
