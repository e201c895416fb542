/*
 * Builds the per-key zone lists in two passes over the zones. The first pass counts how many zones
 * cover each key, which fixes the size of the array and the place of each list; the second writes
 * the zone numbers into the places laid out. A lookup starts at a key's head and walks to the -1
 * that ends its list.
 */
#include "engine/model/KeyZoneIndex.h"

#include "engine/model/Zone.h"

#include <algorithm>

KeyZoneIndex KeyZoneIndex::Build(Zone* const* zones, int32_t zoneCount)
{
    KeyZoneIndex index;
    int32_t perKey[KEYS] = {};
    auto keyRange = [](const Zone& zone, int32_t& low, int32_t& high) {
        low = std::max<int32_t>(zone.lowKey, 0);
        high = std::min<int32_t>(zone.highKey, KEYS - 1);
    };
    for (int32_t z = 0; z < zoneCount; ++z)
    {
        if (zones[z] == nullptr)
            continue;
        int32_t low = 0;
        int32_t high = 0;
        keyRange(*zones[z], low, high);
        for (int32_t key = low; key <= high; ++key)
            ++perKey[key];
    }
    // A covered key takes its zones plus one terminator. One zone on keys 60 to 61 gives 128 + 2 +
    // 2 = 132 entries, with heads 128 and 130.
    int64_t total = KEYS;
    for (int32_t key = 0; key < KEYS; ++key)
        if (perKey[key] > 0)
            total += perKey[key] + 1;
    index.entries = std::make_unique<int32_t[]>(static_cast<size_t>(total));
    index.length = static_cast<int32_t>(total);
    int32_t* data = index.entries.get();
    int32_t position = KEYS;
    for (int32_t key = 0; key < KEYS; ++key)
    {
        if (perKey[key] == 0)
        {
            data[key] = -1;
            continue;
        }
        if (index.lowestKey < 0)
            index.lowestKey = key;
        data[key] = position;
        position += perKey[key];
        data[position++] = -1;
        perKey[key] = data[key]; // from here on: where the key's next zone goes
    }
    for (int32_t z = 0; z < zoneCount; ++z)
    {
        if (zones[z] == nullptr)
            continue;
        int32_t low = 0;
        int32_t high = 0;
        keyRange(*zones[z], low, high);
        // Must clip exactly as the counting pass did, or writes would run over terminators.
        for (int32_t key = low; key <= high; ++key)
            data[perKey[key]++] = z;
    }
    return index;
}

int32_t KeyZoneIndex::Head(int32_t key) const noexcept
{
    // Length 0 means no array; a built index has at least 128 entries.
    if (key < 0 || key >= KEYS || length == 0)
        return -1;
    return entries[static_cast<size_t>(key)];
}

int32_t KeyZoneIndex::CountForKey(int32_t key) const noexcept
{
    int32_t position = Head(key);
    if (position < 0)
        return 0;
    int32_t count = 0;
    while (position < length && entries[static_cast<size_t>(position)] >= 0)
    {
        ++count;
        ++position;
    }
    return count;
}
