/*
 * Keeps entries by id and builds their objects on demand. Load and Merge go through ReadResource
 * to Read, which fills entries and makes no objects; Acquire later asks LoadEntry for the object
 * and counts a use, and Release drops the object when the count reaches zero. Derived maps change
 * the kind of entry, the making of objects and their disposal through the virtual CreateEntry,
 * LoadEntry and DropObject.
 */
#include "kelt/src/Framework/ResourceMap_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"

bool ResourceMapEntry_Kelt::Read(GP_DataStream& stream)
{
    stream.ReadUInt32();
    return StreamGood_Kelt(stream);
}

bool ResourceMapEntry_Kelt::Write(GP_DataStream& stream)
{
    stream.WriteInt32(0);
    return StreamGood_Kelt(stream);
}

ResourceMap_Kelt::~ResourceMap_Kelt()
{
    // Objects go before their entries, in the order Clear uses.
    DeleteObjects();
}

void ResourceMap_Kelt::DropObject(uint32_t, ResourceMapEntry_Kelt& entry)
{
    entry.DeleteObject();
}

void ResourceMap_Kelt::DeleteObjects()
{
    for (auto& [id, entry] : entries)
        if (entry->GetObject() != nullptr)
            DropObject(id, *entry);
}

bool ResourceMap_Kelt::Load(uint32_t id)
{
    // A map that was never loaded may still hold objects made by Acquire.
    Clear();
    // Clear returns at once while loaded is false, so both steps are repeated here; after a full
    // Clear they find nothing to do.
    DeleteObjects();
    entries.clear();
    if (id == 0)
    {
        loaded = true;
        return true;
    }
    if (!ReadResource(id))
    {
        // Read may have filed some entries before it failed.
        entries.clear();
        return false;
    }
    loaded = true;
    return true;
}

bool ResourceMap_Kelt::Merge(uint32_t id)
{
    if (!loaded || id == 0)
        return false;
    // A failed merge keeps the entries read up to that point, and the map stays loaded.
    return ReadResource(id);
}

bool ResourceMap_Kelt::ReadResource(uint32_t id)
{
    std::unique_ptr<GP_ResourceDataStream> stream = OpenModuleResource_Kelt(id, GetTypeName());
    return stream != nullptr && Read(*stream);
}

void ResourceMap_Kelt::Clear()
{
    if (!loaded)
        return;
    DeleteObjects();
    entries.clear();
    loaded = false;
}

void* ResourceMap_Kelt::Acquire(uint32_t id, uint32_t flag)
{
    // An entry created here stays in the map even when no object can be made, and the next Acquire
    // tries LoadEntry again.
    ResourceMapEntry_Kelt& entry = FindOrCreateEntry(id);
    if (entry.GetObject() == nullptr)
    {
        ResourceObjectPtr_Kelt object = LoadEntry(entry, id, flag);
        if (object == nullptr)
            return nullptr;
        entry.SetObject(std::move(object));
    }
    entry.AddUse();
    return entry.GetObject();
}

bool ResourceMap_Kelt::Release(uint32_t id)
{
    ResourceMapEntry_Kelt* entry = FindEntry(id);
    if (entry == nullptr)
        return true;
    // After two Acquires the first Release takes the count from 2 to 1 and answers false; the
    // second takes it to 0, drops the object and answers true.
    const bool none = entry->DropUse();
    if (none && entry->GetObject() != nullptr)
        DropObject(id, *entry);
    return none;
}

bool ResourceMap_Kelt::Read(GP_DataStream& stream)
{
    const uint32_t version = stream.ReadUInt32();
    if (!StreamGood_Kelt(stream))
        return false;
    if (version < RECORD_VERSION)
        return true;
    // A count of zero or less skips the loop and adds nothing, which is still a successful read.
    const int32_t count = stream.ReadInt32();
    // The count comes from the record: the loop ends at the first entry the
    // stream cannot hold.
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t id = stream.ReadUInt32();
        if (!StreamGood_Kelt(stream))
            return false;
        // An id that is already present, even one repeated within this record, is read into its
        // existing entry, so the last record wins.
        if (!FindOrCreateEntry(id).Read(stream))
            return false;
    }
    return StreamGood_Kelt(stream);
}

bool ResourceMap_Kelt::Write(GP_DataStream& stream)
{
    stream.WriteInt32(RECORD_VERSION);
    stream.WriteInt32(static_cast<uint32_t>(entries.size()));
    for (auto& [id, entry] : entries)
    {
        stream.WriteInt32(id);
        if (!entry->Write(stream))
            return false;
    }
    return StreamGood_Kelt(stream);
}

std::unique_ptr<ResourceMapEntry_Kelt> ResourceMap_Kelt::CreateEntry()
{
    return std::make_unique<ResourceMapEntry_Kelt>();
}

ResourceObjectPtr_Kelt ResourceMap_Kelt::LoadEntry(ResourceMapEntry_Kelt&, uint32_t, uint32_t)
{
    return NoResourceObject_Kelt();
}

ResourceMapEntry_Kelt* ResourceMap_Kelt::FindEntry(uint32_t id) const
{
    auto it = entries.find(id);
    return it != entries.end() ? it->second.get() : nullptr;
}

ResourceMapEntry_Kelt& ResourceMap_Kelt::FindOrCreateEntry(uint32_t id)
{
    auto it = entries.find(id);
    if (it == entries.end())
        it = entries.emplace(id, CreateEntry()).first;
    return *it->second;
}
