#pragma once

// The groups whose smoothed volume or pan moved in the current sub-block.
//
// Every voice of a group glides the group's volume (and pan) from the same
// start value toward the same target within a sub-block, so every voice
// computes the same end value; the render heads store it in the group
// (volumeEnd, panEnd) and mark the group here. Once both render shares have
// finished the sub-block, Commit makes the end values the next sub-block's
// start values and empties the lists.
//
// Each render share has lists of its own, so the two render threads never
// write one list at once; Commit merges them. A list needs at most one entry
// per voice rendered in its share and sub-block (a voice marks its group at
// most once per list), so the engine sizes the lists with its voice count.
// A group may appear in both shares' lists or twice in one: committing is
// idempotent.

#include <cstdint>
#include <memory>

class Group;

class GroupRampMarks
{
public:
    static constexpr int32_t SHARES = 2;
    static constexpr int32_t MIN_CAPACITY = 64;

    // Lists of MIN_CAPACITY entries; std::bad_alloc when they cannot be had.
    GroupRampMarks();
    ~GroupRampMarks();
    GroupRampMarks(const GroupRampMarks&) = delete;
    GroupRampMarks& operator=(const GroupRampMarks&) = delete;

    // Room for `voices` marks in every list (at least MIN_CAPACITY). Empties
    // the lists. False, with the old lists kept, when the memory cannot be
    // had. Control thread, while nothing renders.
    bool Resize(int32_t voices) noexcept;
    int32_t Capacity() const noexcept { return capacity; }

    // The group's volume (pan) glided in this sub-block in `share`. Render
    // thread of that share.
    void MarkVolume(int32_t share, Group* group) noexcept;
    void MarkPan(int32_t share, Group* group) noexcept;

    // For every marked group volumeStart = volumeEnd (panStart = panEnd);
    // then empties every list. Audio thread, after both shares rendered.
    void Commit() noexcept;

    // Marks waiting for the commit in one list (tests).
    int32_t VolumeCount(int32_t share) const noexcept;
    int32_t PanCount(int32_t share) const noexcept;
    // Marks that found no room and no duplicate to replace (sized lists never
    // drop one); those groups were committed at once instead.
    int32_t DroppedCount() const noexcept { return dropped; }

private:
    struct List
    {
        std::unique_ptr<Group*[]> groups;
        int32_t count = 0;
    };

    enum Kind
    {
        VOLUME = 0,
        PAN = 1,
    };

    void Mark(List& list, Group* group, Kind kind) noexcept;
    List& At(int32_t share, Kind kind) noexcept { return lists[share == 1 ? 1 : 0][kind]; }

    List lists[SHARES][2];
    int32_t capacity = 0;
    int32_t dropped = 0;
};
