#pragma once

// quaverly-rc's compiler: reads QRES sources (tools/rc/QresSource.h) and
// produces the binary records of the module's resources with the GUI
// library's own writers, so that what the library reads is exactly what its
// writers write.
//
// Each resource type is compiled by a block kind. The kinds this compiler
// knows from the start:
//   PICTURE  a picture, drawn from commands, rendered as a glyph strip, or
//            taken from a PNG file; written as a 32-bit bottom-up TGA
//            (tools/rc/PictureCompiler.h)
//   FNT      a bitmap font over glyph strips (tools/rc/FontCompiler.h)
//   PM, FM   picture maps and font maps (tools/rc/MapCompiler.h)
// More kinds (forms and their controls) are added with AddBlockKind.
// Kinds run in ascending order, each over its resources in ascending id
// order, so a kind can read what an earlier one made (a font its strips,
// a map its pictures).
//
// Every fault is reported with the file and line that causes it; a source
// with any fault produces nothing.

#include "tools/rc/GlyphRenderer.h"
#include "tools/rc/QresSource.h"

#include "uia/src/PictureDescriptor.h"
#include "uia/src/UIA_PixelSurface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GP_DataStream;

namespace rc
{

// The largest resource id the module's resource table files.
inline constexpr uint32_t MAX_RESOURCE_ID = 65535;

struct Output
{
    std::string type;
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
};

// A picture as its PICTURE block made it.
struct CompiledPicture
{
    std::unique_ptr<UIA_PixelSurface> surface;
    PictureDescriptor descriptor;
    Location at;
};

class CompileContext;

struct BlockKind
{
    std::string type;
    int32_t order = 0;
    // Several blocks may name one id (maps gather their members this way);
    // otherwise a second block of an id is a fault.
    bool gathers = false;
    // Compiles the blocks of one id (one block unless the kind gathers).
    std::function<void(const std::vector<const Block*>&, CompileContext&)> compile;
};

// What a block kind sees while it compiles.
class CompileContext
{
public:
    Diagnostics& diagnostics;

    explicit CompileContext(Diagnostics& diagnostics) : diagnostics(diagnostics) {}

    // The first block of (type, id), or null.
    const Block* FindBlock(const std::string& type, uint32_t id) const;
    void Emit(const std::string& type, uint32_t id, std::vector<uint8_t> bytes);

    const CompiledPicture* FindPicture(uint32_t id) const;
    void AddPicture(uint32_t id, CompiledPicture picture);

    // The renderer of a face at a pixel size, opened once. A face is a name
    // given to the compiler ("sans", "mono") or a .ttf file relative to the
    // source. Null, with the fault reported at the value, when it cannot be
    // opened.
    GlyphRenderer* Renderer(const Value& face, int32_t pixelSize);
    // A file named in a source: relative names are taken from the source's
    // folder. The file becomes a dependency of the output.
    std::string SourceFile(const Value& name);

    std::map<std::string, std::string> faces;
    std::map<std::pair<std::string, uint32_t>, std::vector<const Block*>> blocks;
    std::vector<Output> outputs;
    std::set<std::string> dependencies;

private:
    std::map<uint32_t, CompiledPicture> pictures;
    std::map<std::pair<std::string, int32_t>, std::unique_ptr<GlyphRenderer>> renderers;
};

class ResourceCompiler
{
public:
    // Knows PICTURE, FNT, PM and FM, and the faces "sans" and "mono" (DejaVu
    // Sans and DejaVu Sans Mono, where the build found them).
    ResourceCompiler();

    void AddBlockKind(BlockKind kind);
    // Names a face for PICTURE text and glyph strips.
    void SetFace(const std::string& name, const std::string& fontFile);
    // Reads and parses a source; false when it cannot be read or has a fault.
    bool AddSourceFile(const std::string& path);
    bool AddSourceText(const std::string& text, const std::string& fileName);
    // Compiles every block parsed so far; false when anything is at fault
    // (the outputs are then empty).
    bool Compile();

    const std::vector<Output>& GetOutputs() const { return context.outputs; }
    const Diagnostics& GetDiagnostics() const { return diagnostics; }
    // The sources and every file they read.
    const std::set<std::string>& GetDependencies() const { return context.dependencies; }

private:
    Diagnostics diagnostics;
    CompileContext context{diagnostics};
    std::vector<BlockKind> kinds;
    std::vector<std::unique_ptr<std::vector<Block>>> sources;
};

// Writes a record into bytes through a little-endian data stream; false
// when the writer answers false.
bool WriteRecord(const std::function<bool(GP_DataStream&)>& write, std::vector<uint8_t>& bytes);

} // namespace rc
