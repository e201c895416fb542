#pragma once

// A reference to an object of a resource map (a picture of the picture map,
// a font of the font map): its id and, while taken, one use of the object.
// Fonts hold their pictures this way, panel items their picture, text items
// their font. The reference never gives its use back by itself: its owner
// releases it with the map it took it from.
//
// Its record: uint32 version (written 1, ignored on reading), uint32 id
// (0 for none).
//
// GUI thread only.

#include "kelt/src/Framework/ResourceMap_Kelt.h"

#include <cstdint>

class Font_Kelt;
class GP_DataStream;
class UIA_PixelSurface;

// The record of a reference; true when the stream is still good.
bool ReadResourceRef_Kelt(GP_DataStream& stream, uint32_t& id);
bool WriteResourceRef_Kelt(GP_DataStream& stream, uint32_t id);

template <typename T>
class ResourceRef_Kelt
{
public:
    ResourceRef_Kelt() = default;
    virtual ~ResourceRef_Kelt() = default;
    ResourceRef_Kelt(const ResourceRef_Kelt&) = delete;
    ResourceRef_Kelt& operator=(const ResourceRef_Kelt&) = delete;

    uint32_t GetId() const { return id; }
    // The id alone; an object taken before stays taken until Release.
    void SetId(uint32_t value) { id = value; }
    T* Get() const { return object; }
    bool IsTaken() const { return object != nullptr; }

    // When an id is set and nothing is taken, takes one use from the map (a
    // missing object leaves nothing taken). False only when a use was due
    // and there is no map.
    bool Acquire(ResourceMap_Kelt* map, uint32_t flag)
    {
        if (id == 0 || object != nullptr)
            return true;
        if (map == nullptr)
            return false;
        object = static_cast<T*>(map->Acquire(id, flag));
        return true;
    }
    // Gives a taken use back to the map (nothing without map or object).
    void Release(ResourceMap_Kelt* map)
    {
        if (object == nullptr || map == nullptr)
            return;
        map->Release(id);
        object = nullptr;
    }
    // A new id gives the taken use back; then the object of the id is taken
    // as Acquire does, and its answer returned. A taken use without map
    // keeps its id (false).
    bool Set(uint32_t newId, ResourceMap_Kelt* map, uint32_t flag)
    {
        if (newId != id)
        {
            if (object != nullptr && map == nullptr)
                return false;
            Release(map);
            id = newId;
        }
        return Acquire(map, flag);
    }

    bool ReadRecord(GP_DataStream& stream) { return ReadResourceRef_Kelt(stream, id); }
    bool WriteRecord(GP_DataStream& stream) const { return WriteResourceRef_Kelt(stream, id); }

private:
    uint32_t id = 0;
    T* object = nullptr;
};

using PictureRef_Kelt = ResourceRef_Kelt<UIA_PixelSurface>;
using FontRef_Kelt = ResourceRef_Kelt<Font_Kelt>;
