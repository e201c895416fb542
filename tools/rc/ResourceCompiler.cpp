/*
 * Turns QRES sources into binary records in two stages. Each source is first parsed into blocks
 * that the compiler keeps; Compile then groups them by type and id, checks them, and hands each
 * group to its block kind, kinds in ascending order. The kinds share one CompileContext, where
 * they leave outputs, and pictures for later kinds, and through which they reach files and faces.
 * Faults gather in one Diagnostics, and a single one empties the outputs.
 */
#include "tools/rc/ResourceCompiler.h"

#include "tools/rc/FontCompiler.h"
#include "tools/rc/FormCompiler.h"
#include "tools/rc/MapCompiler.h"
#include "tools/rc/PictureCompiler.h"

#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_Stream.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rc
{

const Block* CompileContext::FindBlock(const std::string& type, uint32_t id) const
{
    auto it = blocks.find({type, id});
    return it != blocks.end() && !it->second.empty() ? it->second.front() : nullptr;
}

void CompileContext::Emit(const std::string& type, uint32_t id, std::vector<uint8_t> bytes)
{
    outputs.push_back(Output{type, id, std::move(bytes)});
}

const CompiledPicture* CompileContext::FindPicture(uint32_t id) const
{
    // Null until the picture has been added, so whatever adds it has to run before whatever asks
    // for it. The pointer holds while other pictures are added, as a map leaves its entries in
    // place.
    auto it = pictures.find(id);
    return it != pictures.end() ? &it->second : nullptr;
}

void CompileContext::AddPicture(uint32_t id, CompiledPicture picture)
{
    pictures[id] = std::move(picture);
}

std::string CompileContext::SourceFile(const Value& name)
{
    // "../on.png" named in "res/gui/a.qres" becomes "res/on.png". Normalising works on the text
    // alone, and the file is recorded whether or not it exists.
    std::filesystem::path path(name.text);
    if (path.is_relative())
        path = std::filesystem::path(name.at.file).parent_path() / path;
    std::string file = path.lexically_normal().string();
    dependencies.insert(file);
    return file;
}

GlyphRenderer* CompileContext::Renderer(const Value& face, int32_t pixelSize)
{
    std::string file;
    auto named = faces.find(face.text);
    // A known name wins over a file, and its path is used as given, not relative to the source.
    if (named != faces.end())
    {
        file = named->second;
        dependencies.insert(file);
    }
    else if (face.text.size() > 4 && face.text.compare(face.text.size() - 4, 4, ".ttf") == 0)
    {
        file = SourceFile(face);
    }
    else
    {
        std::string list;
        for (const auto& [name, path] : faces)
            list += (list.empty() ? "" : ", ") + name;
        diagnostics.Error(face.at, "face '" + face.text + "' is neither a known face (" + list +
                                       ") nor a .ttf file");
        return nullptr;
    }
    // The key is the file, not the face's name, so two names for one file share a renderer, while
    // sizes 11 and 22 of it get one each.
    auto key = std::make_pair(file, pixelSize);
    auto it = renderers.find(key);
    if (it != renderers.end())
        return it->second.get();
    auto renderer = std::make_unique<GlyphRenderer>();
    std::string error;
    // A renderer that fails to open is not kept, so each use of the face tries again and reports
    // its own line.
    if (!renderer->Open(file, pixelSize, error))
    {
        diagnostics.Error(face.at, error);
        return nullptr;
    }
    return renderers.emplace(key, std::move(renderer)).first->second.get();
}

ResourceCompiler::ResourceCompiler()
{
#ifdef QUAVERLY_RC_FACE_SANS
    context.faces["sans"] = QUAVERLY_RC_FACE_SANS;
#endif
#ifdef QUAVERLY_RC_FACE_MONO
    context.faces["mono"] = QUAVERLY_RC_FACE_MONO;
#endif
    AddBlockKind(PictureBlockKind());
    AddBlockKind(FontBlockKind());
    AddBlockKind(PictureMapBlockKind());
    AddBlockKind(FontMapBlockKind());
    AddBlockKind(FormBlockKind());
}

void ResourceCompiler::AddBlockKind(BlockKind kind)
{
    kinds.push_back(std::move(kind));
    // Sorted after every addition because Compile relies on the order; kinds of equal order stay
    // as added.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const BlockKind& a, const BlockKind& b) { return a.order < b.order; });
}

void ResourceCompiler::SetFace(const std::string& name, const std::string& fontFile)
{
    context.faces[name] = fontFile;
}

bool ResourceCompiler::AddSourceFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        diagnostics.Error(Location{path, 0}, "cannot read the source");
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    context.dependencies.insert(path);
    return AddSourceText(text.str(), path);
}

bool ResourceCompiler::AddSourceText(const std::string& text, const std::string& fileName)
{
    // Blocks stay where they are parsed: the compile context points at them.
    sources.push_back(std::make_unique<std::vector<Block>>());
    // Good blocks stay in the list even when other lines have faults; Compile still answers false
    // then, since diagnostics keeps the errors.
    return ParseQres(text, fileName, *sources.back(), diagnostics);
}

bool ResourceCompiler::Compile()
{
    context.blocks.clear();
    for (const auto& source : sources)
    {
        for (const Block& block : *source)
        {
            auto kind = std::find_if(kinds.begin(), kinds.end(),
                                     [&](const BlockKind& k) { return k.type == block.type; });
            if (kind == kinds.end())
            {
                std::string list;
                for (const BlockKind& k : kinds)
                    list += (list.empty() ? "" : ", ") + k.type;
                diagnostics.Error(block.at, "unknown resource type " + block.type + " (known: " + list + ")");
                continue;
            }
            if (block.id < 1 || block.id > MAX_RESOURCE_ID)
            {
                diagnostics.Error(block.at, block.type + " id " + std::to_string(block.id) + " is outside 1 to " +
                                                std::to_string(MAX_RESOURCE_ID));
                continue;
            }
            // The first block of an id makes an empty list here. A second one is refused unless
            // the kind gathers, and the first stays in use.
            std::vector<const Block*>& same = context.blocks[{block.type, block.id}];
            if (!same.empty() && !kind->gathers)
            {
                diagnostics.Error(block.at, block.type + " " + std::to_string(block.id) + " is defined twice (also at " +
                                                Where(same.front()->at) + ")");
                continue;
            }
            same.push_back(&block);
        }
    }
    // The map sorts by type, then id, so each kind meets its ids ascending, PICTURE 3 before
    // PICTURE 88. This runs even after faults above, to report more at once, so a kind may find
    // that a block it refers to is absent.
    for (const BlockKind& kind : kinds)
        for (const auto& [key, blocks] : context.blocks)
            if (key.first == kind.type)
                kind.compile(blocks, context);
    if (diagnostics.HasErrors())
    {
        context.outputs.clear();
        return false;
    }
    return true;
}

namespace
{

// A write-only stream appending to a byte vector. Records such as the glyph
// strips of large fonts run to tens of megabytes written four bytes at a
// time, so the buffer has to grow geometrically: a memory stream's fixed
// growth step would copy the record over again at every step.
class AppendStream : public GP_Stream
{
public:
    explicit AppendStream(std::vector<uint8_t>& bytes) : bytes(bytes)
    {
        mode = WRITE;
        state = OPEN;
    }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buffer, uint32_t count) override
    {
        // Tell answers an int32_t, so the record may not grow past INT32_MAX, 2147483647 bytes. A
        // failure lasts: later writes answer 0 too.
        if (state != OPEN || bytes.size() + count > static_cast<size_t>(INT32_MAX))
        {
            state = FAILED;
            return 0;
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), in, in + count);
        return count;
    }
    int32_t Tell() override { return static_cast<int32_t>(bytes.size()); }
    // Bytes can only be appended, so a writer that tries to go back and patch makes the record
    // fail.
    void Seek(int32_t, int32_t) override { state = FAILED; }

private:
    std::vector<uint8_t>& bytes;
};

} // namespace

bool WriteRecord(const std::function<bool(GP_DataStream&)>& write, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    AppendStream appender(bytes);
    GP_DataStream stream(&appender);
    // The stream's state is asked for as well, since a writer may answer true without noticing a
    // failed write or Seek. Clearing bytes then keeps a partial record from the caller.
    if (!write(stream) || appender.GetState() != GP_Stream::OPEN)
    {
        bytes.clear();
        return false;
    }
    return true;
}

} // namespace rc
