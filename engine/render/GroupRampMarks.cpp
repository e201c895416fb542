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
    List fresh[SHARES][2];
    for (auto& share : fresh)
    {
        for (List& list : share)
        {
            list.groups.reset(new (std::nothrow) Group*[static_cast<size_t>(wanted)]);
            if (!list.groups)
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

void GroupRampMarks::MarkVolume(int32_t share, Group* group) noexcept
{
    Mark(At(share, VOLUME), group, VOLUME);
}

void GroupRampMarks::MarkPan(int32_t share, Group* group) noexcept
{
    Mark(At(share, PAN), group, PAN);
}

void GroupRampMarks::Mark(List& list, Group* group, Kind kind) noexcept
{
    if (group == nullptr)
        return;
    // Voices of one group usually follow each other in the active list.
    if (list.count > 0 && list.groups[list.count - 1] == group)
        return;
    if (list.count < capacity)
    {
        list.groups[list.count++] = group;
        return;
    }
    for (int32_t i = 0; i < list.count; ++i)
    {
        if (list.groups[i] == group)
            return;
    }
    // No room: the group takes its end value now, so that its glide still
    // moves on; its other voices in this sub-block start from there.
    if (kind == VOLUME)
        group->volumeStart = group->volumeEnd;
    else
        group->panStart = group->panEnd;
    std::atomic_ref<int32_t>(dropped).fetch_add(1, std::memory_order_relaxed);
}

void GroupRampMarks::Commit() noexcept
{
    for (auto& share : lists)
    {
        List& volume = share[VOLUME];
        for (int32_t i = 0; i < volume.count; ++i)
            volume.groups[i]->volumeStart = volume.groups[i]->volumeEnd;
        volume.count = 0;
        List& pan = share[PAN];
        for (int32_t i = 0; i < pan.count; ++i)
            pan.groups[i]->panStart = pan.groups[i]->panEnd;
        pan.count = 0;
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
