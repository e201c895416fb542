#pragma once

// A resource map: objects made from module resources, filed by a 32-bit id,
// made on first use and shared by use count. The picture map and the font
// map, and the TrueType data and face maps below the font map, are resource
// maps; each names its record type and makes its own objects.
//
// The map's own record ("PM", "FM", ...; little-endian):
//   uint32 version (3; a lower version reads as an empty record),
//   int32 count, then per entry uint32 id and the entry's record.
// The plain entry record is one uint32 (written 0, ignored on reading).
//
// Every Acquire that answers an object is paired with one Release of the
// same id. An entry outlives its object: the object is deleted when its last
// use is given back, and the next Acquire makes it again from the same
// entry record.
//
// GUI thread only; nothing is locked.

#include "kelt/src/Framework/ResourceObject_Kelt.h"

#include <cstdint>
#include <map>
#include <memory>

class GP_DataStream;

class ResourceMapEntry_Kelt
{
public:
    ResourceMapEntry_Kelt() = default;
    // Deletes the object.
    virtual ~ResourceMapEntry_Kelt() = default;
    ResourceMapEntry_Kelt(const ResourceMapEntry_Kelt&) = delete;
    ResourceMapEntry_Kelt& operator=(const ResourceMapEntry_Kelt&) = delete;

    // Takes the object (replacing and deleting one held before).
    virtual void SetObject(ResourceObjectPtr_Kelt newObject) { object = std::move(newObject); }
    // The entry record; true when the stream is still good afterwards.
    virtual bool Read(GP_DataStream& stream);
    virtual bool Write(GP_DataStream& stream);

    void* GetObject() const { return object.get(); }
    void DeleteObject() { object.reset(); }
    uint32_t GetUseCount() const { return useCount; }
    void AddUse() { ++useCount; }
    // One use less (never below 0); answers whether none is left.
    bool DropUse()
    {
        if (useCount > 0)
            --useCount;
        return useCount == 0;
    }

private:
    ResourceObjectPtr_Kelt object = NoResourceObject_Kelt();
    uint32_t useCount = 0;
};

class ResourceMap_Kelt
{
public:
    static constexpr uint32_t RECORD_VERSION = 3;

    ResourceMap_Kelt() = default;
    virtual ~ResourceMap_Kelt();
    ResourceMap_Kelt(const ResourceMap_Kelt&) = delete;
    ResourceMap_Kelt& operator=(const ResourceMap_Kelt&) = delete;

    // Replaces the map by the record of the module resource (id, type name):
    // true and loaded on success. Id 0 loads an empty map. A missing resource
    // or a failed read leaves the map empty and not loaded (false).
    virtual bool Load(uint32_t id);
    // Reads one more record into a loaded map: new ids are added, the
    // records of ids already present replaced. False when not loaded, for id
    // 0, a missing resource or a failed read.
    virtual bool Merge(uint32_t id);
    // When loaded: deletes every object and every entry; not loaded after.
    virtual void Clear();
    // One use of the object of id (made by LoadEntry when the entry holds
    // none; the entry is created when missing). Null when none can be made;
    // a null answer takes no use and needs no Release.
    virtual void* Acquire(uint32_t id, uint32_t flag);
    // Gives one use back. At no use left the object is dropped (the entry
    // stays). True when no use is left, and for an id without entry.
    virtual bool Release(uint32_t id);
    // The map record; true when the stream is still good afterwards.
    virtual bool Read(GP_DataStream& stream);
    // Writes version 3 and every entry in ascending id order.
    virtual bool Write(GP_DataStream& stream);
    // A new entry of this map's kind.
    virtual std::unique_ptr<ResourceMapEntry_Kelt> CreateEntry();
    // A new object for id, or no object. The flag comes from Acquire.
    virtual ResourceObjectPtr_Kelt LoadEntry(ResourceMapEntry_Kelt& entry, uint32_t id, uint32_t flag);
    // The resource type of the map's record (and of the ids' objects' maps).
    virtual const char* GetTypeName() const = 0;

    bool IsLoaded() const { return loaded; }
    ResourceMapEntry_Kelt* FindEntry(uint32_t id) const;
    // The entry of id, created when missing (writers fill maps this way).
    ResourceMapEntry_Kelt& FindOrCreateEntry(uint32_t id);
    size_t GetEntryCount() const { return entries.size(); }

protected:
    // Deletes the object of an entry; maps whose objects hold uses of
    // other maps give them back here too.
    virtual void DropObject(uint32_t id, ResourceMapEntry_Kelt& entry);
    // Drops every entry's object; the entries stay. Destructors of derived
    // maps call it themselves, so that their own DropObject runs.
    void DeleteObjects();

private:
    // Opens (id, type name) and reads it; false when missing or failed.
    bool ReadResource(uint32_t id);

    bool loaded = false;
    std::map<uint32_t, std::unique_ptr<ResourceMapEntry_Kelt>> entries;
};
