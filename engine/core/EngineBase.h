#pragma once

// The part of the engine that the voice renderers and the voice module chain
// work with: the scratch buffers of the two render shares, the sample rate
// and voice count the renderers read, the refill request of streaming
// voices, the preview gain, the lists of groups whose smoothed volume or pan
// moved in the current sub-block, and the 40 editor meters the voices feed.
//
// The Engine derives from it first and supplies the eight virtual
// operations; the base implements the two that have a behaviour of their
// own (AllocateVoices sizes the mark lists, AdvanceMeterRings moves the 40
// meter rings).
//
// Threads: constructed and resized on the control thread (resizes under the
// engine lock). During a sub-block each render thread uses only its own
// share's scratch, its own share's glide mark lists (MarkGroupVolume,
// MarkGroupPan, which carry the value each glide reached) and its own share's
// voice meters (UpDownMixMeters and the others); share 1's meters start the
// sub-block as copies of share 0's (PrepareShareMeters) and are merged back
// after the shares have finished (MergeShareMeters), so that a meter shows
// what one thread feeding it would have shown. CommitGroupMarks and
// AdvanceMeterRings run on the audio thread after the shares have finished.

#include "engine/base/MemoryBlock.h"
#include "engine/base/PeakMeter.h"
#include "engine/render/GroupRampMarks.h"

#include <atomic>
#include <cstdint>

class Group;
struct Voice;
struct VoiceMonitor;

class EngineBase
{
public:
    static constexpr int32_t SHARES = 2;
    static constexpr int32_t VOICE_BUFFERS = 16;
    static constexpr int32_t CONTROL_BUFFERS = 4;
    static constexpr int32_t SEND_BUFFERS = 8;
    static constexpr int32_t SOURCE_BUFFERS = 2;
    static constexpr int32_t BLOCK_FRAMES = 1024;
    static constexpr int32_t SOURCE_FRAMES = 8192;
    static constexpr int32_t SHARE_BYTES = 180224;
    static constexpr int32_t SCRATCH_BYTES = SHARES * SHARE_BYTES;
    static constexpr int32_t METERS = 40;

    // Fresh meters and empty mark lists; the scratch block is taken from the
    // object memory pool (not cleared) and the buffer pointers set from it.
    // Without storage every buffer pointer stays null and HasScratch is false.
    // std::bad_alloc when the mark lists cannot be had.
    EngineBase();
    virtual ~EngineBase();
    EngineBase(const EngineBase&) = delete;
    EngineBase& operator=(const EngineBase&) = delete;

    // Slot 0: sizes both mark lists to voiceCount records. The engine
    // overrides it, calls this first and then sizes its voice pool. Control
    // thread, under the engine lock.
    virtual void AllocateVoices();
    // Slot 1: every meter ring one slot on (the new slot cleared). Audio thread.
    virtual void AdvanceMeterRings() noexcept;
    // Slots 2 to 7 (the engine's).
    virtual VoiceMonitor* GetMonitorTarget(const Voice& voice) noexcept = 0;
    virtual int32_t GetGroupOutRouting(int32_t programIndex, int32_t groupIndex, int32_t source,
                                       int32_t output) noexcept = 0;
    virtual bool IsUpDownMixMetered(const Voice& voice) noexcept = 0;
    virtual bool IsSendLevelsMetered(const Voice& voice) noexcept = 0;
    virtual bool IsSurroundPannerMetered(const Voice& voice) noexcept = 0;
    virtual void MarkSlot(int32_t slot) noexcept = 0;

    // A voice of the group glided its volume (pan) over frames frames to end,
    // in render share 0 or 1 (any other value counts as 0). Render thread of
    // that share.
    void MarkGroupVolume(int32_t share, Group* group, float end, int32_t frames) noexcept;
    void MarkGroupPan(int32_t share, Group* group, float end, int32_t frames) noexcept;
    // After the voices of a sub-block: every group marked in either share
    // has volumeStart (panStart) take the value of its longest glide, and
    // every list is emptied. Audio thread.
    void CommitGroupMarks() noexcept;

    // The voice meters a render share feeds (16, 8 and 16 meters).
    PeakMeter* UpDownMixMeters(int32_t share) noexcept
    {
        return share == 1 ? shareMeters.upDownMix : upDownMixMeters;
    }
    PeakMeter* SendLevelMeters(int32_t share) noexcept
    {
        return share == 1 ? shareMeters.sendLevels : sendLevelMeters;
    }
    PeakMeter* SurroundPannerMeters(int32_t share) noexcept
    {
        return share == 1 ? shareMeters.surroundPanner : surroundPannerMeters;
    }
    // Before a split sub-block: share 1's meters become copies of share 0's.
    // After it: what share 1 fed is merged into share 0's. Audio thread.
    void PrepareShareMeters() noexcept;
    void MergeShareMeters() noexcept;

    bool HasScratch() const noexcept { return scratchBlock.IsAllocated(); }

    MemoryBlock scratchBlock;
    float* voiceBuffers[SHARES][VOICE_BUFFERS] = {};
    float* controlBuffers[SHARES][CONTROL_BUFFERS] = {};
    float* sendModulationBuffers[SHARES][SEND_BUFFERS] = {};
    float* sourceBuffers[SHARES][SOURCE_BUFFERS] = {};
    float sampleRate = 0.0f;  // Hz; 0 until the host gave one
    float msPerSample = 0.0f; // 1000 / sampleRate
    int32_t voiceCount = 16;  // records the voice pool must hold
    std::atomic<bool> refillRequested{false};
    float previewGain = 1.0f;
    GroupRampMarks groupMarks; // both shares' volume and pan glide marks
    PeakMeter upDownMixMeters[16]; // share 0, and what the user interface reads
    PeakMeter sendLevelMeters[8];
    PeakMeter surroundPannerMeters[16];

private:
    struct VoiceMeters
    {
        PeakMeter upDownMix[16];
        PeakMeter sendLevels[8];
        PeakMeter surroundPanner[16];
    };
    VoiceMeters shareMeters; // share 1's copies during a split sub-block
};
