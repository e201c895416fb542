/*
 * Makes the pixels and the descriptor of a PICTURE block from drawing commands, a PNG image or the
 * glyphs of a typeface. CompilePicture picks the source of the pixels, Describe reads frames and
 * borders, Paint runs the drawing commands, and the result is written as a TGA record and also
 * kept in the context, where fonts and picture maps look it up. Pixels are 32-bit with alpha in
 * the top byte, and drawn colours are blended in by Lay. Many faults do not stop the work; the
 * message count decides at the end whether the picture is emitted.
 */
#include "tools/rc/PictureCompiler.h"

#include "tools/rc/QresValues.h"

#include "kelt/src/Framework/TgaWriter_Kelt.h"

#include "platform/image/PF_Png.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace rc
{

namespace
{

// Also bounds coordinates, borders and frame counts, which keeps sums such as x + width (131070 at
// most) far inside int32_t.
constexpr int32_t MAX_SIDE = 65535;
// 16 M pixels (64 MB): far beyond any window, and a typing slip in a size
// fails here rather than in the memory of the build machine.
constexpr int64_t MAX_PIXELS = int64_t{1} << 24;

// False, with the fault reported, for a picture of more than MAX_PIXELS.
bool SizeAllowed(int64_t width, int64_t height, const Location& at, Diagnostics& diagnostics)
{
    // The sides come in as 64-bit values because 65535 x 65535 does not fit 32-bit signed
    // arithmetic. 4096x4096 is exactly the limit and passes; 4097x4096 does not.
    if (width * height <= MAX_PIXELS)
        return true;
    diagnostics.Error(at, "a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixels is larger than the " + std::to_string(MAX_PIXELS) + " pixels allowed");
    return false;
}
constexpr int32_t MAX_EM = 255;
constexpr int32_t DEFAULT_EM = 11;
constexpr uint32_t DEFAULT_TEXT_COLOUR = 0xFF000000;

// Lays colour, its alpha scaled by coverage (0 to 255), over the pixel.
void Lay(uint32_t& pixel, uint32_t colour, uint32_t coverage)
{
    // Coverage scales the alpha, rounded to the nearest step: alpha 0x80 at coverage 255 gives
    // (128 * 255 + 127) / 255 = 128. A result of 0 leaves the pixel untouched.
    const uint32_t as = ((colour >> 24) * coverage + 127) / 255;
    if (as == 0)
        return;
    if (as == 255)
    {
        pixel = (colour & 0x00FFFFFF) | 0xFF000000;
        return;
    }
    const uint32_t ad = pixel >> 24;
    // Of the old pixel, what shows through the new one (scaled by 255).
    const uint32_t below = ad * (255 - as);
    // The weights stay scaled by 255 so that rounding happens once. Half-transparent red,
    // 0x80FF0000, over opaque white gives as = 128, below = 255 * 127 = 32385 and ao255 = 65025;
    // red stays 255, green and blue become 127, so the pixel is 0xFFFF7F7F. as is at least 1 here,
    // so ao255 is not zero, and the largest sum, about 16.6 million, fits 32 bits.
    const uint32_t ao255 = as * 255 + below;
    uint32_t out = (ao255 + 127) / 255 << 24;
    for (int shift = 0; shift <= 16; shift += 8)
    {
        const uint32_t cs = (colour >> shift) & 0xFF;
        const uint32_t cd = (pixel >> shift) & 0xFF;
        const uint32_t c = (cs * as * 255 + cd * below + ao255 / 2) / ao255;
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    pixel = out;
}

// The drawing of one PICTURE block's commands.
class Painter
{
public:
    // Keeps references, so the surface and the diagnostics must outlive the painter. SetCell has
    // to be called before drawing, since the other methods work in the coordinates of the cell.
    Painter(UIA_PixelSurface& surface, Diagnostics& diagnostics) : surface(surface), diagnostics(diagnostics) {}

    // The frame cell that coordinates refer to.
    void SetCell(int32_t left, int32_t top, int32_t width, int32_t height, int32_t frame)
    {
        cell = GP_Rect{left, top, left + width, top + height};
        frameNumber = frame;
    }

    // True when the rectangle (cell coordinates) lies inside the cell;
    // otherwise the fault is reported.
    bool Inside(const Location& at, const std::string& what, int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // Zero sizes pass, so an empty text is accepted; fill and outline refuse them on their
        // own.
        if (x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= cell.Width() && y + h <= cell.Height())
            return true;
        diagnostics.Error(at, what + " reaches outside frame " + std::to_string(frameNumber) + " (" +
                                  std::to_string(cell.Width()) + "x" + std::to_string(cell.Height()) + ")");
        return false;
    }

    void Fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour)
    {
        for (int32_t row = y; row < y + h; ++row)
            for (int32_t col = x; col < x + w; ++col)
                Plot(col, row, colour, 255);
    }

    void Plot(int32_t x, int32_t y, uint32_t colour, uint32_t coverage)
    {
        const int32_t px = cell.left + x;
        const int32_t py = cell.top + y;
        // Clips to the cell, not to the picture, so that ink which overhangs a text's measured
        // width cannot run into the neighbouring frame.
        if (px < cell.left || py < cell.top || px >= cell.right || py >= cell.bottom)
            return;
        Lay(surface.GetPixels()[static_cast<size_t>(py) * surface.GetWidth() + px], colour, coverage);
    }

    void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
    {
        // Bresenham's method, both ends included: error tracks the distance from the true line and
        // tells whether to step in x, in y or in both. From (0,0) to (3,1) dx is 3, dy is -1 and
        // error starts at 2; the pixels are (0,0), (1,0), (2,1) and (3,1). Equal ends plot one
        // pixel and return.
        const int32_t dx = std::abs(x1 - x0);
        const int32_t dy = -std::abs(y1 - y0);
        const int32_t sx = x0 < x1 ? 1 : -1;
        const int32_t sy = y0 < y1 ? 1 : -1;
        int32_t error = dx + dy;
        while (true)
        {
            Plot(x0, y0, colour, 255);
            if (x0 == x1 && y0 == y1)
                return;
            // e2 is taken once, before either step, so that the change made by the x step does not
            // affect the test for y.
            const int32_t e2 = 2 * error;
            if (e2 >= dy)
            {
                error += dy;
                x0 += sx;
            }
            if (e2 <= dx)
            {
                error += dx;
                y0 += sy;
            }
        }
    }

    // A line of text with the top-left of its line box at (x, y).
    void Text(GlyphRenderer& renderer, int32_t x, int32_t y, const std::string& text, uint32_t colour)
    {
        int32_t pen = x;
        RenderedGlyph glyph;
        for (char c : text)
        {
            const auto code = static_cast<uint8_t>(c);
            // Draws '?' for a code that cannot be drawn, and skips it without moving the pen when
            // that fails too. MeasureText decides in the same way, which keeps the width checked
            // by Paint equal to the distance the pen moves.
            if (!(renderer.IsPrintable(code) && renderer.Render(code, glyph)) && !renderer.Render('?', glyph))
                continue;
            const int32_t gx = pen + glyph.left;
            // top counts rows up from the baseline, which lies ascent rows below y: with y = 2,
            // ascent 9 and top 7 the glyph starts at row 4.
            const int32_t gy = y + renderer.GetAscent() - glyph.top;
            for (int32_t r = 0; r < glyph.rows; ++r)
                for (int32_t col = 0; col < glyph.width; ++col)
                    Plot(gx + col, gy + r, colour, glyph.coverage[static_cast<size_t>(r) * glyph.width + col]);
            pen += glyph.advance;
        }
    }

private:
    UIA_PixelSurface& surface;
    Diagnostics& diagnostics;
    GP_Rect cell;
    int32_t frameNumber = 0;
};

// One cell of a glyph strip.
struct StripCell
{
    RenderedGlyph glyph;
    int32_t width = 1;
    int32_t shift = 0; // columns from the cell's start to the pen
};

// Where the pen goes in a cell of the advance (answered as its column)
// so that the glyph's ink, columns [left, left + width) from the pen, is
// drawn whole: moved inside the cell when it fits; otherwise the cell of a
// proportional face grows to the ink (width is passed in and out), and that
// of a fixed-width face keeps its advance, the ink centred and cut.
int32_t FitInk(int32_t left, int32_t inkWidth, int32_t& width, bool fixedWidth)
{
    // The cell grows: left -2 and ink of 9 in an advance of 7 make the width 9 and put the pen at
    // 2, so the ink starts in column 0.
    if (inkWidth > width && !fixedWidth)
    {
        width = inkWidth;
        return -left;
    }
    // With left -1, ink of 9 and a width of 7 the pen goes to (7 - 9) / 2 + 1 = 0, the ink starts
    // at column -1, and BuildStrip cuts one column on either side.
    if (inkWidth > width)
        return (width - inkWidth) / 2 - left;
    // The ink fits from here on, so one shift is enough: left -1 moves the pen to 1, and left 3
    // with ink of 5 in a width of 6 moves it to -2.
    if (left < 0)
        return -left;
    if (left + inkWidth > width)
        return width - (left + inkWidth);
    return 0;
}

// Lays the 256 codes out side by side in one picture. A first pass settles the glyph and width of
// each cell, as the surface needs the total width; a second one writes the markers and the ink.
// Row 0 is kept for the markers, one non-zero pixel at the start of each cell, which is what
// CountStripMarkers counts when a font names the strip.
bool BuildStrip(UIA_PixelSurface& surface, GlyphRenderer& renderer, uint32_t colour, const Location& at,
                Diagnostics& diagnostics)
{
    std::array<StripCell, 256> cells;
    RenderedGlyph question;
    if (!renderer.Render('?', question))
    {
        diagnostics.Error(at, "the face has no '?' to stand for the characters it lacks");
        return false;
    }
    int64_t total = 0;
    for (size_t code = 0; code < cells.size(); ++code)
    {
        StripCell& cell = cells[code];
        const auto c = static_cast<uint8_t>(code);
        if (!renderer.IsPrintable(c) || !renderer.Render(c, cell.glyph))
            cell.glyph = question;
        const RenderedGlyph& g = cell.glyph;
        // A glyph without advance still gets one column; otherwise two markers would fall on the
        // same pixel and the count would not reach 256.
        cell.width = std::max(1, g.advance);
        cell.shift = 0;
        if (g.width > 0)
            cell.shift = FitInk(g.left, g.width, cell.width, renderer.IsFixedWidth());
        total += cell.width;
    }
    const int32_t height = renderer.GetLineHeight() + 1;
    // A line height of 0 gives a height of 1, the marker row alone, and is refused as well. total
    // is 64-bit and is narrowed to int32_t after this test.
    if (total > MAX_SIDE || height > MAX_SIDE || height < 2)
    {
        diagnostics.Error(at, "the glyph strip would be " + std::to_string(total) + "x" + std::to_string(height) +
                                  " pixels, larger than a picture can be");
        return false;
    }
    if (!surface.SetSize(static_cast<int32_t>(total), height, true))
    {
        diagnostics.Error(at, "no memory for the glyph strip");
        return false;
    }
    // Cleared to 0 so that in row 0 nothing but the markers differs from zero.
    std::fill_n(surface.GetPixels(), static_cast<size_t>(total) * height, 0u);
    const int32_t w = surface.GetWidth();
    // The alpha is forced to full, so the marker stays non-zero even for colour 0.
    const uint32_t marker = colour | 0xFF000000;
    int32_t x = 0;
    for (const StripCell& cell : cells)
    {
        surface.GetPixels()[x] = marker;
        const RenderedGlyph& g = cell.glyph;
        const int32_t gx = x + cell.shift + g.left;
        const int32_t gy = 1 + renderer.GetAscent() - g.top;
        for (int32_t r = 0; r < g.rows; ++r)
        {
            const int32_t py = gy + r;
            // Ink above the line box would otherwise land in the marker row and be counted as a
            // marker.
            if (py < 1 || py >= height)
                continue;
            for (int32_t c = 0; c < g.width; ++c)
            {
                const int32_t px = gx + c;
                // Cuts the ink that a fixed-width cell cannot hold, so it does not spill into the
                // neighbouring character.
                if (px < x || px >= x + cell.width)
                    continue;
                Lay(surface.GetPixels()[static_cast<size_t>(py) * w + px], colour,
                    g.coverage[static_cast<size_t>(r) * g.width + c]);
            }
        }
        x += cell.width;
    }
    return true;
}

bool LoadImage(UIA_PixelSurface& surface, const std::string& file, const Location& at, Diagnostics& diagnostics)
{
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint32_t> pixels;
    std::string error;
    if (!platform::ReadPng(file, w, h, pixels, &error))
    {
        diagnostics.Error(at, "cannot read the image '" + file + "': " + error);
        return false;
    }
    // Tested before SetSize, which the next condition reaches last, after the sides are known to
    // be in range.
    if (!SizeAllowed(w, h, at, diagnostics))
        return false;
    if (w < 1 || h < 1 || w > MAX_SIDE || h > MAX_SIDE || !surface.SetSize(w, h, true))
    {
        diagnostics.Error(at, "the image '" + file + "' is " + std::to_string(w) + "x" + std::to_string(h) +
                                  ", larger than a picture can be");
        return false;
    }
    std::copy(pixels.begin(), pixels.end(), surface.GetPixels());
    return true;
}

// Positional numbers of a command; false when the count or a value is wrong.
bool Numbers(const Command& command, size_t count, const char* usage, std::vector<int32_t>& out,
             Diagnostics& diagnostics)
{
    // Only too few arguments are a fault here, as a colour or a text follows the numbers;
    // ColourArg and the text command check the exact count. After false, out may hold part of the
    // numbers.
    if (command.args.size() < count)
    {
        diagnostics.Error(command.at, std::string(command.name) + " takes " + usage);
        return false;
    }
    out.clear();
    for (size_t i = 0; i < count; ++i)
    {
        std::optional<int64_t> v = ParseInteger(command.args[i], command.name + " argument", -MAX_SIDE, MAX_SIDE,
                                                diagnostics);
        if (!v)
            return false;
        out.push_back(static_cast<int32_t>(*v));
    }
    return true;
}

// The colour at position index of a command.
std::optional<uint32_t> ColourArg(const Command& command, size_t index, const char* usage, Diagnostics& diagnostics)
{
    if (command.args.size() != index + 1)
    {
        diagnostics.Error(command.at, std::string(command.name) + " takes " + usage);
        return std::nullopt;
    }
    return ParseColour(command.args[index], command.name + " colour", diagnostics);
}

// Runs the commands in order over what the surface already holds, be it the background or an
// image. The surface's frame count and layout must be set first, because the cell size is read
// from it. A faulty command is reported and skipped, and the next one is still checked.
void Paint(const Block& block, UIA_PixelSurface& surface, const PictureDescriptor& descriptor,
           CompileContext& context)
{
    Diagnostics& diagnostics = context.diagnostics;
    Painter painter(surface, diagnostics);
    const int32_t frames = static_cast<int32_t>(std::max<uint32_t>(descriptor.GetFrameCount(), 1));
    const int32_t fw = surface.GetFrameWidth();
    const int32_t fh = surface.GetFrameHeight();
    const bool stacked = descriptor.GetFrameLayout() == PictureDescriptor::LAYOUT_STACKED;
    // In a stacked picture of 20x10 frames, frame 2 starts at (0, 20); side by side it starts at
    // (40, 0). Frame 0 is selected until a frame command says otherwise.
    auto selectFrame = [&](int32_t n) { painter.SetCell(stacked ? 0 : n * fw, stacked ? n * fh : 0, fw, fh, n); };
    selectFrame(0);
    std::vector<int32_t> n;
    for (const Command& command : block.commands)
    {
        if (command.name == "frame")
        {
            CheckKeys(command.keys, "frame", {}, diagnostics);
            if (command.args.size() != 1)
            {
                diagnostics.Error(command.at, "frame takes the frame number");
                continue;
            }
            if (std::optional<int64_t> f = ParseInteger(command.args[0], "frame", 0, frames - 1, diagnostics))
                selectFrame(static_cast<int32_t>(*f));
        }
        else if (command.name == "fill" || command.name == "outline")
        {
            const bool outline = command.name == "outline";
            CheckKeys(command.keys, command.name, outline ? std::initializer_list<const char*>{"width"}
                                                          : std::initializer_list<const char*>{},
                      diagnostics);
            const char* usage = "x y width height colour";
            if (!Numbers(command, 4, usage, n, diagnostics))
                continue;
            std::optional<uint32_t> colour = ColourArg(command, 4, usage, diagnostics);
            int32_t thickness = 1;
            if (const Value* w = FindKey(command.keys, "width"))
            {
                std::optional<int64_t> t = ParseInteger(*w, "outline width", 1, MAX_SIDE, diagnostics);
                if (!t)
                    continue;
                thickness = static_cast<int32_t>(*t);
            }
            if (!colour || !painter.Inside(command.at, command.name, n[0], n[1], n[2], n[3]))
                continue;
            // Inside has refused negative sizes already, so this catches 0.
            if (n[2] < 1 || n[3] < 1)
            {
                diagnostics.Error(command.at, command.name + " needs a width and height of at least 1");
                continue;
            }
            // An outline whose opposite edges meet or overlap is a filled rectangle: width=5 on
            // 10x10 gives 10 >= 10. Filling it once keeps a half-transparent colour from being
            // laid twice where the edges would overlap.
            if (!outline || 2 * thickness >= n[2] || 2 * thickness >= n[3])
            {
                painter.Fill(n[0], n[1], n[2], n[3], *colour);
                continue;
            }
            painter.Fill(n[0], n[1], n[2], thickness, *colour);
            painter.Fill(n[0], n[1] + n[3] - thickness, n[2], thickness, *colour);
            // The sides leave out the rows of the top and bottom edges, so the corners are blended
            // once.
            painter.Fill(n[0], n[1] + thickness, thickness, n[3] - 2 * thickness, *colour);
            painter.Fill(n[0] + n[2] - thickness, n[1] + thickness, thickness, n[3] - 2 * thickness, *colour);
        }
        else if (command.name == "line")
        {
            CheckKeys(command.keys, "line", {}, diagnostics);
            const char* usage = "x0 y0 x1 y1 colour";
            if (!Numbers(command, 4, usage, n, diagnostics))
                continue;
            std::optional<uint32_t> colour = ColourArg(command, 4, usage, diagnostics);
            // Both ends are drawn, hence the + 1: a line from 0 to 9 takes 10 columns. min and abs
            // allow the ends in either order.
            if (!colour || !painter.Inside(command.at, "line", std::min(n[0], n[2]), std::min(n[1], n[3]),
                                           std::abs(n[2] - n[0]) + 1, std::abs(n[3] - n[1]) + 1))
                continue;
            painter.Line(n[0], n[1], n[2], n[3], *colour);
        }
        else if (command.name == "text")
        {
            CheckKeys(command.keys, "text", {"face", "em", "colour", "align"}, diagnostics);
            if (command.args.size() != 3 || !Numbers(command, 2, "x y \"text\"", n, diagnostics))
            {
                if (command.args.size() != 3)
                    diagnostics.Error(command.at, "text takes x y \"text\"");
                continue;
            }
            const Value* faceKey = FindKey(command.keys, "face");
            const Value face = faceKey != nullptr ? *faceKey : Value{"sans", command.at};
            int32_t em = DEFAULT_EM;
            uint32_t colour = DEFAULT_TEXT_COLOUR;
            size_t align = 0;
            bool ok = true;
            if (const Value* v = FindKey(command.keys, "em"))
            {
                std::optional<int64_t> e = ParseInteger(*v, "em", 1, MAX_EM, diagnostics);
                ok = e.has_value();
                em = e ? static_cast<int32_t>(*e) : em;
            }
            if (const Value* v = FindKey(command.keys, "colour"))
            {
                std::optional<uint32_t> c = ParseColour(*v, "text colour", diagnostics);
                ok = ok && c.has_value();
                colour = c ? *c : colour;
            }
            if (const Value* v = FindKey(command.keys, "align"))
            {
                std::optional<size_t> a = ParseChoice(*v, "align", {"left", "centre", "right"}, diagnostics);
                ok = ok && a.has_value();
                align = a ? *a : align;
            }
            GlyphRenderer* renderer = ok ? context.Renderer(face, em) : nullptr;
            if (renderer == nullptr)
                continue;
            const std::string& text = command.args[2].text;
            const int32_t width = renderer->MeasureText(text);
            // x is the left edge, the middle or the right edge of the text: x = 50 with a width of
            // 21 starts at 50, 40 or 29.
            const int32_t left = align == 0 ? n[0] : align == 1 ? n[0] - width / 2 : n[0] - width;
            if (painter.Inside(command.at, "text", left, n[1], width, renderer->GetLineHeight()))
                painter.Text(*renderer, left, n[1], text, colour);
        }
        else
        {
            diagnostics.Error(command.at, "unknown drawing command '" + command.name +
                                              "' (known: frame, fill, outline, line, text)");
        }
    }
}

// Reads frames, layout and borders into the descriptor and checks them
// against the picture's size.
bool Describe(const Block& block, int32_t width, int32_t height, PictureDescriptor& descriptor,
              Diagnostics& diagnostics)
{
    bool ok = true;
    uint32_t frames = 1;
    bool sideBySide = false;
    if (const Value* v = FindKey(block.keys, "frames"))
    {
        std::optional<int64_t> f = ParseInteger(*v, "frames", 1, MAX_SIDE, diagnostics);
        ok = f.has_value();
        frames = f ? static_cast<uint32_t>(*f) : 1;
    }
    if (const Value* v = FindKey(block.keys, "layout"))
    {
        std::optional<size_t> l = ParseChoice(*v, "layout", {"vertical", "horizontal"}, diagnostics);
        ok = ok && l.has_value();
        sideBySide = l == 1u;
    }
    descriptor.SetFrameCount(frames);
    descriptor.SetFramesSideBySide(sideBySide);
    const int32_t along = sideBySide ? width : height;
    // A remainder needs frames above 1, so the key is present and v is not null. More frames than
    // rows or columns leave a remainder too, so a frame that passes is not empty.
    if (ok && along % static_cast<int32_t>(frames) != 0)
    {
        const Value* v = FindKey(block.keys, "frames");
        diagnostics.Error(v->at, "frames=" + v->text + " does not divide the " +
                                     (sideBySide ? "width " : "height ") + std::to_string(along));
        return false;
    }
    const int32_t fw = sideBySide ? width / static_cast<int32_t>(frames) : width;
    const int32_t fh = sideBySide ? height : height / static_cast<int32_t>(frames);
    // The fixed borders of one direction: two numbers that must leave a
    // middle in the frame; false (reported) when they do not.
    auto borders = [&](const char* key, int32_t frameSide, const char* middle, std::vector<int32_t>& out) {
        const Value* v = FindKey(block.keys, key);
        if (v == nullptr)
            return true;
        std::optional<std::vector<int32_t>> b = ParseIntegers(*v, key, 2, 0, MAX_SIDE, diagnostics);
        if (!b)
            return false;
        // hborders=4,4 passes for a frame 9 wide, where one column remains, and fails for one 8
        // wide.
        if ((*b)[0] + (*b)[1] >= frameSide)
        {
            diagnostics.Error(v->at, std::string(key) + " " + v->text + " leave no middle " + middle + " " +
                                         std::to_string(frameSide) + (key[0] == 'h' ? " wide" : " high"));
            return false;
        }
        out = *b;
        return true;
    };
    std::vector<int32_t> h;
    std::vector<int32_t> v;
    if (!borders("hborders", fw, "column in a frame", h) || !borders("vborders", fh, "row in a frame", v))
        return false;
    // The presence of the key switches slicing on, not its value: hborders=0,0 also fills h.
    if (!h.empty())
    {
        descriptor.SetHorizontalSlicing(true);
        descriptor.SetSliceLeft(h[0]);
        descriptor.SetSliceRight(h[1]);
    }
    if (!v.empty())
    {
        descriptor.SetVerticalSlicing(true);
        descriptor.SetSliceTop(v[0]);
        descriptor.SetSliceBottom(v[1]);
    }
    return ok;
}

void CompilePicture(const std::vector<const Block*>& blocks, CompileContext& context)
{
    const Block& block = *blocks.front();
    Diagnostics& diagnostics = context.diagnostics;
    // Many values below fall back to a default after a fault, so soundness is judged by whether
    // the message count has grown since this point.
    const size_t faults = diagnostics.Messages().size();
    CheckKeys(block.keys, "PICTURE",
              {"size", "frames", "layout", "hborders", "vborders", "transparent", "background", "strip", "em",
               "colour", "image"},
              diagnostics);
    const Value* size = FindKey(block.keys, "size");
    const Value* strip = FindKey(block.keys, "strip");
    const Value* image = FindKey(block.keys, "image");
    // size= may accompany image=, where it serves as a check of the file's dimensions, but not
    // strip=, whose size follows from the glyphs.
    if (strip != nullptr && (image != nullptr || size != nullptr))
    {
        diagnostics.Error(block.at, "a picture is drawn (size=), a glyph strip (strip=) or an image (image=): "
                                    "one of them");
        return;
    }
    if (strip == nullptr && (FindKey(block.keys, "em") != nullptr || FindKey(block.keys, "colour") != nullptr))
        diagnostics.Error(block.at, "em= and colour= belong to glyph strips (strip=)");

    auto surface = std::make_unique<UIA_PixelSurface>();
    if (strip != nullptr)
    {
        for (const char* key : {"frames", "layout", "hborders", "vborders", "background"})
            if (const Value* v = FindKey(block.keys, key))
                diagnostics.Error(v->at, std::string(key) + "= does not apply to a glyph strip");
        if (!block.commands.empty())
            diagnostics.Error(block.commands.front().at, "a glyph strip takes no drawing commands");
        int32_t em = DEFAULT_EM;
        uint32_t colour = DEFAULT_TEXT_COLOUR;
        if (const Value* v = FindKey(block.keys, "em"))
            em = static_cast<int32_t>(ParseInteger(*v, "em", 1, MAX_EM, diagnostics).value_or(DEFAULT_EM));
        if (const Value* v = FindKey(block.keys, "colour"))
            colour = ParseColour(*v, "strip colour", diagnostics).value_or(DEFAULT_TEXT_COLOUR);
        GlyphRenderer* renderer = context.Renderer(*strip, em);
        if (renderer == nullptr || !BuildStrip(*surface, *renderer, colour, strip->at, diagnostics))
            return;
    }
    else if (image != nullptr)
    {
        if (!LoadImage(*surface, context.SourceFile(*image), image->at, diagnostics))
            return;
        if (size != nullptr)
        {
            std::optional<std::pair<int32_t, int32_t>> s = ParseSize(*size, "size", MAX_SIDE, diagnostics);
            if (s && (s->first != surface->GetWidth() || s->second != surface->GetHeight()))
                diagnostics.Error(size->at, "size=" + size->text + " but the image is " +
                                                std::to_string(surface->GetWidth()) + "x" +
                                                std::to_string(surface->GetHeight()));
        }
    }
    else
    {
        if (size == nullptr)
        {
            diagnostics.Error(block.at, "a PICTURE needs size=WIDTHxHEIGHT, strip= or image=");
            return;
        }
        std::optional<std::pair<int32_t, int32_t>> s = ParseSize(*size, "size", MAX_SIDE, diagnostics);
        if (!s || !SizeAllowed(s->first, s->second, size->at, diagnostics))
            return;
        uint32_t background = 0;
        if (const Value* v = FindKey(block.keys, "background"))
            background = ParseColour(*v, "background", diagnostics).value_or(0);
        if (!surface->SetSize(s->first, s->second, true))
        {
            diagnostics.Error(size->at, "no memory for a picture of " + size->text);
            return;
        }
        std::fill_n(surface->GetPixels(), static_cast<size_t>(s->first) * s->second, background);
    }

    PictureDescriptor descriptor;
    if (!Describe(block, surface->GetWidth(), surface->GetHeight(), descriptor, diagnostics))
        return;
    surface->SetFrameCount(descriptor.GetFrameCount());
    surface->SetFrameLayout(descriptor.GetFrameLayout());
    Paint(block, *surface, descriptor, context);

    size_t transparent = 0;
    if (const Value* v = FindKey(block.keys, "transparent"))
        transparent = ParseChoice(*v, "transparent", {"auto", "yes", "no"}, diagnostics).value_or(0);
    if (transparent == 0)
    {
        // Looked at after Paint, so a transparent background that opaque drawing covers fully
        // counts as having no alpha.
        const uint32_t* p = surface->GetPixels();
        const size_t count = static_cast<size_t>(surface->GetWidth()) * surface->GetHeight();
        descriptor.SetHasAlpha(std::any_of(p, p + count, [](uint32_t px) { return (px >> 24) != 0xFF; }));
    }
    else
    {
        descriptor.SetHasAlpha(transparent == 1);
    }
    if (diagnostics.Messages().size() != faults)
        return;
    std::vector<uint8_t> bytes;
    if (!WriteRecord([&](GP_DataStream& s) { return TgaWriter_Kelt::Write(s, *surface); }, bytes))
    {
        diagnostics.Error(block.at, "the picture cannot be written");
        return;
    }
    // The bytes are written before the surface is moved into the context. Adding the picture comes
    // last and happens for sound pictures alone, so FindPicture has nothing from a faulty block.
    context.Emit(block.type, block.id, std::move(bytes));
    context.AddPicture(block.id, CompiledPicture{std::move(surface), descriptor, block.at});
}

} // namespace

BlockKind PictureBlockKind()
{
    return BlockKind{"PICTURE", 0, false, &CompilePicture};
}

// Counts the pixels of the first row that are not 0, whatever their alpha, so a strip drawn by
// commands or loaded from a file needs zeros between its markers.
int32_t CountStripMarkers(const UIA_PixelSurface& picture)
{
    if (picture.GetPixels() == nullptr || picture.GetHeight() < 1)
        return 0;
    const uint32_t* row = picture.GetPixels();
    return static_cast<int32_t>(std::count_if(row, row + picture.GetWidth(), [](uint32_t p) { return p != 0; }));
}

} // namespace rc
