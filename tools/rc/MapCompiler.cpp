/*
 * Compiles the picture and font maps, which may be spread over several blocks. Members merges the
 * id lists of the blocks, reports doubles and undefined ids and leaves them out; the two compile
 * functions fill a map with what remains, and Emit writes it under the id of the first block. A
 * fault in one list does not stop the others from being read.
 */
#include "tools/rc/MapCompiler.h"

#include "tools/rc/QresValues.h"

#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include <map>

namespace rc
{

namespace
{

// The members of a map's blocks, each once; faults are reported.
std::vector<uint32_t> Members(const std::vector<const Block*>& blocks, const char* key, const char* memberType,
                              CompileContext& context)
{
    Diagnostics& diagnostics = context.diagnostics;
    std::map<uint32_t, Location> seen;
    std::vector<uint32_t> members;
    for (const Block* block : blocks)
    {
        CheckKeys(block->keys, block->type, {key}, diagnostics);
        const Value* list = FindKey(block->keys, key);
        if (list == nullptr)
        {
            diagnostics.Error(block->at, block->type + " needs " + key + "=");
            continue;
        }
        if (!block->commands.empty())
            diagnostics.Error(block->commands.front().at, block->type + " takes no commands");
        std::optional<std::vector<uint32_t>> ids = ParseIdList(*list, key, MAX_RESOURCE_ID, diagnostics);
        for (uint32_t id : ids.value_or(std::vector<uint32_t>{}))
        {
            const std::string name = std::string(memberType) + " " + std::to_string(id);
            // seen spans the blocks of the map, so doubles are found across sources too. With
            // 901-905 in one block and 903 in a later one, the second 903 is reported with the
            // place of the first. Undefined ids are entered as well, so listing one twice gives
            // both messages.
            auto [it, fresh] = seen.emplace(id, list->at);
            if (!fresh)
                diagnostics.Error(list->at, name + " is listed twice in " + block->type + " " +
                                                std::to_string(block->id) + " (also at " + Where(it->second) + ")");
            else if (context.FindBlock(memberType, id) == nullptr)
                diagnostics.Error(list->at, block->type + " " + std::to_string(block->id) + " lists " + name +
                                                ", which is not defined");
            else
                members.push_back(id);
        }
    }
    return members;
}

void Emit(const Block& block, CompileContext& context, ResourceMap_Kelt& map)
{
    std::vector<uint8_t> bytes;
    if (!WriteRecord([&](GP_DataStream& s) { return map.Write(s); }, bytes))
        context.diagnostics.Error(block.at, block.type + " cannot be written");
    else
        context.Emit(block.type, block.id, std::move(bytes));
}

void CompilePictureMap(const std::vector<const Block*>& blocks, CompileContext& context)
{
    PictureMap_Kelt map;
    // A picture that failed to compile has no descriptor to store and is passed over; its faults
    // are reported already.
    for (uint32_t id : Members(blocks, "pictures", "PICTURE", context))
        if (const CompiledPicture* picture = context.FindPicture(id))
            map.SetDescriptor(id, picture->descriptor);
    Emit(*blocks.front(), context, map);
}

void CompileFontMap(const std::vector<const Block*>& blocks, CompileContext& context)
{
    FontMap_Kelt map(nullptr);
    // The call is made for its side effect: an id that has no entry yet gets one.
    for (uint32_t id : Members(blocks, "fonts", "FNT", context))
        map.FindOrCreateEntry(id);
    Emit(*blocks.front(), context, map);
}

} // namespace

// The true goes with a compile function that takes several blocks at once, as both maps do.
BlockKind PictureMapBlockKind()
{
    return BlockKind{"PM", 20, true, &CompilePictureMap};
}

BlockKind FontMapBlockKind()
{
    return BlockKind{"FM", 30, true, &CompileFontMap};
}

} // namespace rc
