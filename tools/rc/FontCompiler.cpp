/*
 * Turns one FNT block into a font record: the keys are read into a Font_Kelt, whose own writer
 * produces the bytes that go to the context. PictureId resolves the picture keys against the
 * defined blocks and, for strips, counts the markers in the compiled picture, so the pictures have
 * to be compiled before the fonts. A fault does not stop the reading, so one run reports as many
 * as it can.
 */
#include "tools/rc/FontCompiler.h"

#include "tools/rc/PictureCompiler.h"
#include "tools/rc/QresValues.h"

#include "kelt/src/Fonts/BitmapGlyphSource_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"

namespace rc
{

namespace
{

// The id of a picture key; 0 when absent. Faults: an undefined picture, or
// (strip) one that is not a glyph strip.
uint32_t PictureId(const Block& block, const char* key, bool strip, CompileContext& context)
{
    const Value* v = FindKey(block.keys, key);
    if (v == nullptr)
        return 0;
    Diagnostics& diagnostics = context.diagnostics;
    std::optional<int64_t> id = ParseInteger(*v, key, 1, MAX_RESOURCE_ID, diagnostics);
    if (!id)
        return 0;
    const auto pictureId = static_cast<uint32_t>(*id);
    if (context.FindBlock("PICTURE", pictureId) == nullptr)
    {
        diagnostics.Error(v->at, "FNT " + std::to_string(block.id) + " names picture " + v->text +
                                     ", which is not defined");
        return 0;
    }
    // A picture that had faults of its own was not added to the context, so FindPicture answers
    // null here. The marker check is then skipped, as that picture's faults are reported already.
    const CompiledPicture* picture = context.FindPicture(pictureId);
    if (strip && picture != nullptr)
    {
        const int32_t markers = CountStripMarkers(*picture->surface);
        if (markers != BitmapGlyphSource_Kelt::CELL_COUNT)
            diagnostics.Error(v->at, "picture " + v->text + " has " + std::to_string(markers) +
                                         " markers in its first row; a glyph strip needs exactly 256");
    }
    return pictureId;
}

void CompileFont(const std::vector<const Block*>& blocks, CompileContext& context)
{
    const Block& block = *blocks.front();
    Diagnostics& diagnostics = context.diagnostics;
    // PictureId answers 0 both for an absent key and for a fault, and the colours fall back to 0,
    // so the returned values cannot tell whether the block is sound. The message count taken here
    // is compared before writing; if it has grown, no record is emitted.
    const size_t faults = diagnostics.Messages().size();
    CheckKeys(block.keys, "FNT", {"glyphs", "selected", "caret", "selection", "caret-colour", "kind"},
              diagnostics);
    if (!block.commands.empty())
        diagnostics.Error(block.commands.front().at, "FNT takes no commands");
    if (FindKey(block.keys, "glyphs") == nullptr)
        diagnostics.Error(block.at, "FNT " + std::to_string(block.id) + " needs glyphs= (its glyph strip)");
    Font_Kelt font;
    if (const Value* v = FindKey(block.keys, "kind"))
        font.SetKind(static_cast<uint32_t>(ParseInteger(*v, "kind", 0, 2, diagnostics).value_or(0)));
    font.SetGlyphPicture(PictureId(block, "glyphs", true, context));
    font.SetSelectedGlyphPicture(PictureId(block, "selected", true, context));
    font.SetCaretPicture(PictureId(block, "caret", false, context));
    if (const Value* v = FindKey(block.keys, "selection"))
        font.SetSelectionColour(ParseColour(*v, "selection", diagnostics).value_or(0));
    if (const Value* v = FindKey(block.keys, "caret-colour"))
        font.SetCaretColour(ParseColour(*v, "caret-colour", diagnostics).value_or(0));
    if (diagnostics.Messages().size() != faults)
        return;
    std::vector<uint8_t> bytes;
    if (!WriteRecord([&](GP_DataStream& s) { return font.Write(s); }, bytes))
        diagnostics.Error(block.at, "FNT cannot be written");
    else
        context.Emit(block.type, block.id, std::move(bytes));
}

} // namespace

BlockKind FontBlockKind()
{
    return BlockKind{"FNT", 10, false, &CompileFont};
}

} // namespace rc
