#pragma once

// The groups whose smoothed volume or pan moved in the current sub-block,
// with the value each glide reached.
//
// Every voice of a group glides the group's volume (and pan) from the same
// start value toward the same target within a sub-block; a voice that
// starts late in the sub-block glides over fewer frames. The render heads
// hand the value they reached and the frames they glided over to their
// share's list here; a group keeps one entry per list, the one of the most
// frames. Once both render shares have finished the sub-block, Commit takes,
// for every group, the value of the most frames of either share (equal frame
// counts reach the same value), makes it the group's start value for the
// next sub-block and empties the lists. So the result does not depend on
// which share rendered which voice, or in which order the two threads ran.
//
// Each render share has lists of its own, so the two render threads never
// write one list at once. A list needs at most one entry per voice rendered
// in its share and sub-block, so the owner sizes the lists with its voice
// count.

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

    // The group's volume (pan) glided in this sub-block in `share` over
    // `frames` frames and reached `end`. Render thread of that share.
    void MarkVolume(int32_t share, Group* group, float end, int32_t frames) noexcept;
    void MarkPan(int32_t share, Group* group, float end, int32_t frames) noexcept;

    // For every marked group volumeStart and volumeEnd (panStart, panEnd)
    // take the value of its longest glide; then every list is emptied. The
    // rendering thread, after both shares rendered.
    void Commit() noexcept;

    // Groups waiting for the commit in one list (tests).
    int32_t VolumeCount(int32_t share) const noexcept;
    int32_t PanCount(int32_t share) const noexcept;
    // Marks that found no room (sized lists never drop one); those groups
    // took their value at once instead.
    int32_t DroppedCount() const noexcept { return dropped; }

private:
    struct Entry
    {
        Group* group = nullptr;
        float end = 0.0f;
        int32_t frames = 0;
    };
    struct List
    {
        std::unique_ptr<Entry[]> entries;
        int32_t count = 0;

        Entry* Find(const Group* group) noexcept;
    };

    enum Kind
    {
        VOLUME = 0,
        PAN = 1,
    };

    void Mark(List& list, Group* group, float end, int32_t frames, Kind kind) noexcept;
    static void Apply(const Entry& entry, Kind kind) noexcept;
    List& At(int32_t share, Kind kind) noexcept { return lists[share == 1 ? 1 : 0][kind]; }

    List lists[SHARES][2];
    int32_t capacity = 0;
    int32_t dropped = 0;
};
