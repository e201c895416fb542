/*
 * Holds back the end values of group volume and pan glides while voices render, then writes them
 * to the groups in Commit. Until then a group normally keeps its old values, so its voices in one
 * sub-block can glide from the same start. The render shares mark into separate lists without a
 * lock; Commit merges and empties both, so it must run when neither share is marking.
 */
#include "engine/render/GroupRampMarks.h"

#include "engine/model/Group.h"

#include <algorithm>
#include <atomic>
#include <new>

GroupRampMarks::GroupRampMarks()
{
    if (!Resize(MIN_CAPACITY))
        throw std::bad_alloc();
}

GroupRampMarks::~GroupRampMarks() = default;

bool GroupRampMarks::Resize(int32_t voices) noexcept
{
    const int32_t wanted = std::max(voices, MIN_CAPACITY);
    // All new lists are allocated before an old one is given up, so a failure returns false with
    // the lists and capacity unchanged. Success discards marks not yet committed.
    List fresh[SHARES][2];
    for (auto& share : fresh)
    {
        for (List& list : share)
        {
            list.entries.reset(new (std::nothrow) Entry[static_cast<size_t>(wanted)]);
            if (!list.entries)
                return false;
        }
    }
    for (int32_t s = 0; s < SHARES; ++s)
    {
        for (int32_t k = 0; k < 2; ++k)
            lists[s][k] = std::move(fresh[s][k]);
    }
    capacity = wanted;
    return true;
}

GroupRampMarks::Entry* GroupRampMarks::List::Find(const Group* group) noexcept
{
    // Voices of one group usually follow each other in the active list.
    if (count > 0 && entries[count - 1].group == group)
        return &entries[count - 1];
    for (int32_t i = 0; i < count; ++i)
    {
        if (entries[i].group == group)
            return &entries[i];
    }
    return nullptr;
}

void GroupRampMarks::MarkVolume(int32_t share, Group* group, float end, int32_t frames) noexcept
{
    Mark(At(share, VOLUME), group, end, frames, VOLUME);
}

void GroupRampMarks::MarkPan(int32_t share, Group* group, float end, int32_t frames) noexcept
{
    Mark(At(share, PAN), group, end, frames, PAN);
}

void GroupRampMarks::Mark(List& list, Group* group, float end, int32_t frames, Kind kind) noexcept
{
    if (group == nullptr)
        return;
    if (Entry* entry = list.Find(group))
    {
        // The longer glide wins and a tie keeps the earlier mark: after 0.5 over 32 frames, 0.8
        // over 64 replaces it, but a later 0.6 over 16 does not.
        if (frames > entry->frames)
        {
            entry->end = end;
            entry->frames = frames;
        }
        return;
    }
    if (list.count < capacity)
    {
        list.entries[list.count++] = Entry{group, end, frames};
        return;
    }
    // No room: the group takes its value now, so that its glide still moves
    // on; its other voices in this sub-block start from there.
    Apply(Entry{group, end, frames}, kind);
    // Both shares can get here at once, so the addition is atomic; relaxed order is enough for a
    // plain count.
    std::atomic_ref<int32_t>(dropped).fetch_add(1, std::memory_order_relaxed);
}

void GroupRampMarks::Apply(const Entry& entry, Kind kind) noexcept
{
    // Setting start equal to end closes the glide at the value it reached.
    if (kind == VOLUME)
        entry.group->volumeStart = entry.group->volumeEnd = entry.end;
    else
        entry.group->panStart = entry.group->panEnd = entry.end;
}

void GroupRampMarks::Commit() noexcept
{
    for (Kind kind : {VOLUME, PAN})
    {
        List& first = lists[0][kind];
        List& second = lists[1][kind];
        // A group both shares glided keeps the longer glide of the two.
        for (int32_t i = 0; i < second.count; ++i)
        {
            const Entry& entry = second.entries[i];
            // A group marked only by the second share is applied at once; a shared one is merged
            // into the first list, so the loop below applies it a single time.
            Entry* other = first.Find(entry.group);
            if (other == nullptr)
                Apply(entry, kind);
            else if (entry.frames > other->frames)
                *other = entry;
        }
        for (int32_t i = 0; i < first.count; ++i)
            Apply(first.entries[i], kind);
        // Clearing the counts keeps the storage for the next marks, so Commit allocates nothing.
        first.count = 0;
        second.count = 0;
    }
}

int32_t GroupRampMarks::VolumeCount(int32_t share) const noexcept
{
    return lists[share == 1 ? 1 : 0][VOLUME].count;
}

int32_t GroupRampMarks::PanCount(int32_t share) const noexcept
{
    return lists[share == 1 ? 1 : 0][PAN].count;
}
