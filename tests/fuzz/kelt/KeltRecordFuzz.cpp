// The GUI library's records and pictures read from any bytes: the first
// byte picks the reader (a map record, a font record, a text panel item, or
// a TGA picture that then serves as a glyph strip). Whatever reads must
// hold together: a strip's cells lie inside the picture, and drawing and
// measuring text with it stays inside the surface (the sanitizers watch).
// Versions newer than a reader knows end the program by design, so inputs
// that carry one are skipped.
#include "kelt/src/Detail/TextPanelItem_Kelt.h"
#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "gp/src/Common/GP_MemoryDataStream.h"
#include "uia/src/UIA_PixelSurface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    if (bytes.size() >= at + 4)
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void Strip(GP_MemoryDataStream& stream)
{
    UIA_PixelSurface picture;
    if (!picture.LoadTGA(stream, 0, true) || picture.GetWidth() > 4096 || picture.GetHeight() > 256)
        return;
    BitmapGlyphSource_Kelt source;
    Require(source.Init(&picture));
    for (int32_t code = 0; code < 256; ++code)
    {
        Require(source.GetCellOffset(code) >= 0 && source.GetCellWidth(code) >= 0);
        Require(source.GetCellOffset(code) + source.GetCellWidth(code) <= picture.GetWidth());
    }
    char text[64];
    for (int i = 0; i < 63; ++i)
        text[i] = static_cast<char>(i * 37 + 1);
    text[63] = '\0';
    UIA_PixelSurface target;
    target.SetSize(64, 24, true);
    source.DrawText(target, -3, -2, 70, 30, 0, text);
    const int32_t width = source.GetTextWidth(text, -1);
    const int32_t index = source.GetCharIndexAt(text, width / 2);
    Require(index >= 0 && index <= 63);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    GP_MemoryDataStream stream;
    stream.OpenBuffer(GP_Stream::READ, bytes.data(), static_cast<uint32_t>(bytes.size()));
    switch (data[0] % 5)
    {
    case 0:
    {
        PictureMap_Kelt map;
        map.Read(stream);
        break;
    }
    case 1:
    {
        FontMap_Kelt map(nullptr);
        map.Read(stream);
        break;
    }
    case 2:
        if (Word(bytes, 0) <= Font_Kelt::RECORD_VERSION)
        {
            Font_Kelt font;
            font.Read(stream);
        }
        break;
    case 3:
    {
        // The text panel record holds a panel and a text record, each with
        // its own version.
        const uint32_t version = Word(bytes, 0);
        const uint32_t textAt = 4 + PanelItem_Kelt::RECORD_BYTES;
        if (version > TextPanelItem_Kelt::RECORD_VERSION ||
            (version >= 1 && (Word(bytes, 4) > PanelItem_Kelt::RECORD_VERSION ||
                              Word(bytes, textAt) > TextItem_Kelt::RECORD_VERSION)))
            break;
        TextPanelItem_Kelt item;
        if (item.Read(stream))
            Require(item.GetLineCount() >= 0);
        break;
    }
    default:
        Strip(stream);
        break;
    }
    return 0;
}
