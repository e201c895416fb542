#pragma once

// The key-to-zone index of a program: for every MIDI key, the zones whose
// key range holds it, in zone order.
//
// One int32 array: entries 0..127 hold, per key, the position where that
// key's list begins (-1 when no zone covers the key); from position 128 on
// follow the lists, each a run of zone indexes ended by -1. The index also
// keeps the lowest key that has a list (-1 when none) and the array length.
//
// The program builds a new index off to the side and swaps it in under the
// engine lock (Program::RebuildKeyZoneIndex); note-on reads it on the audio
// thread without allocating.

#include <cstdint>
#include <memory>

class Zone;

class KeyZoneIndex
{
public:
    static constexpr int32_t KEYS = 128;

    KeyZoneIndex() = default;
    KeyZoneIndex(const KeyZoneIndex&) = delete;
    KeyZoneIndex& operator=(const KeyZoneIndex&) = delete;
    KeyZoneIndex(KeyZoneIndex&&) noexcept = default;
    KeyZoneIndex& operator=(KeyZoneIndex&&) noexcept = default;

    // The index of zoneCount zones; keys outside 0..127 of a zone's range are
    // cut off, a zone whose low key lies above its high key covers nothing.
    static KeyZoneIndex Build(Zone* const* zones, int32_t zoneCount);

    bool IsEmpty() const noexcept { return length == 0; }
    const int32_t* Data() const noexcept { return entries.get(); }
    int32_t Length() const noexcept { return length; }
    int32_t LowestKey() const noexcept { return lowestKey; }
    // The start of a key's list, -1 for no list or a key outside 0..127.
    int32_t Head(int32_t key) const noexcept;
    // The zone count of a key's list.
    int32_t CountForKey(int32_t key) const noexcept;

private:
    std::unique_ptr<int32_t[]> entries;
    int32_t length = 0;
    int32_t lowestKey = -1;
};
