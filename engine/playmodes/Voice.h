#pragma once

// The record of one voice: one zone's sample playing for one note.
//
// Design note. Voices live in the engine's voice pool (a RecordList of
// Voice, engine/base/RecordList.h) and in one active list in the order they
// were started. The engine takes a record at note-on, resets it, fills it
// from the zone and group (voice set-up) and activates it; the render heads
// (engine/render) read the sample through it and move its position, loops
// and fade; the streaming worker fills its stream ring; the engine retires
// it when it has finished. This record and its small operations are shared
// by all of them, so it sits below the renderers.
//
// Positions are frames. While direction is -1 (reverse play) positions and
// loop points are counted from the sample's end. The fade fields are the
// VoiceFade record (engine/base/VoiceFade.h) that ComputeVoiceFade plays.
//
// Threads: a voice is taken, set up and retired on the audio thread under
// the engine lock; during a sub-block it is rendered by exactly one render
// thread. The streaming worker and the render thread share the segment
// descriptors and loadStamp without a lock, through atomic accesses to
// their words: the voice's side writes requestedSegment, the worker writes
// loadedSegment (PublishSegment, after the half's frames are in place, so a
// reader that sees a new loaded word also sees those frames) and loadStamp;
// streamWorkerBusy is the engine's claim mark for the worker.

#include "engine/base/EventRecords.h"
#include "engine/base/RecordList.h"
#include "engine/base/VoiceFade.h"
#include "engine/params/VoiceModRoutes.h"

#include <cstdint>

class DspModuleBase;
class Group;
class PlaybackSource;
class ProcessingModule;
class Program;
class Sample;
class Zone;
struct SincTable;
struct ZoneLoop;

// A segment descriptor of the stream ring: produced by the streamed reader,
// consumed by the streaming worker; here only compared and copied.
struct StreamSegment
{
    int32_t segment = -1; // which segment of the sample
    int32_t mode = 0;     // 0 a plain segment; otherwise frame matters too
    int32_t frame = -1;   // a frame position (compared with loop ends)

    bool operator==(const StreamSegment&) const = default;
};

struct Voice : RecordTail<Voice>
{
    static constexpr int32_t MAX_CHANNELS = 16;
    static constexpr int32_t MAX_MODULATORS = 48;
    static constexpr int32_t INSERT_SLOTS = 8;
    static constexpr int32_t NO_LOOP = 8;          // loop index of the zone's inactive ninth record
    static constexpr float FORCED_FADE_MS = 10.0f; // fades of forced endings

    // A fresh pool record: free, not streaming, then Reset.
    Voice() noexcept;

    // ---- Operations

    // Prepares the record for a new note (see the field list for the values).
    // The fade stage is left alone; activation sets it.
    void Reset() noexcept;
    // The key went up: ends an "until_release" loop after the pass in
    // progress and tells the playback source.
    void OnKeyRelease() noexcept;
    // Fade requests starting offset frames into the current block over
    // timeMs (at least 1 ms). Ignored on a finished voice. A fade-out with
    // stop finishes the voice at its end and marks the note event ending.
    void FadeIn(int32_t offset, float timeMs, bool resetGain) noexcept;
    void FadeOut(int32_t offset, float timeMs, bool stop) noexcept;
    // Takes loop record loopIndex as the current loop.
    void SelectLoop() noexcept;
    // The current loop has played its last pass: moves to the next loop that
    // applies (or none) and sets where playback continues. The preview voice
    // ends instead.
    void AdvanceLoop() noexcept;

    // Stream ring bookkeeping (streaming worker and streamed readers).
    // PublishSegment records what half now holds; AcceptSegment publishes
    // the half's request. Streaming worker, after the frames are written.
    void PublishSegment(int32_t half, const StreamSegment& loaded) noexcept;
    void AcceptSegment(int32_t half) noexcept;
    // Whether half holds what the voice asked for; true also makes the
    // frames the worker loaded there visible to the caller.
    bool IsSegmentCurrent(int32_t half) const noexcept;
    void ResetStream() noexcept;
    // A refill is asked for at now: the worker's last load stamp (if any)
    // becomes previousStamp and now lastStamp. Render thread.
    void TakeLoadStamp(double now) noexcept;
    // Index of the next read: into the resident head while the voice still
    // reads there, else into the ring.
    int32_t GetReadIndex() const noexcept;
    // At a loop wrap of a streamed voice: moves the ring phase on and decides
    // whether the loop stays inside the ring.
    void UpdateRingHalves() noexcept;

    // The sample's frame count, 0 without a sample.
    int32_t SampleFrames() const noexcept;

    // ---- Fields

    uint8_t sounding = 0; // from activation until freed

    // Stream part.
    uint8_t* streamSlotBuffers[MAX_CHANNELS] = {}; // per sample channel: its stream slot's data
    int16_t streamSlots[MAX_CHANNELS] = {};        // per sample channel: its stream slot index
    uint8_t streamSlotCount = 0;                   // stream slots held
    StreamSegment requestedSegment[2];             // per ring half: wanted there
    StreamSegment loadedSegment[2];                // per ring half: last loaded there
    uint8_t halfPending[2] = {};                   // per ring half: data still to read
    uint8_t loopHeldInRing = 0;                    // the current loop stays inside the ring
    uint8_t streamReaderFlags[2] = {};             // the streamed reader's own flags; 1 after ResetStream
    uint8_t ringOnly = 0;                          // the voice reads only from the ring
    uint8_t streamBusy = 0;                        // the stream part is in use (1 after ResetStream)
    uint8_t streamWorkerBusy = 0;                  // the streaming worker works on the buffers now
    int32_t streamRingFrames = 0;                  // frames per stream slot; 0 not streaming
    int32_t streamRingPhase = 0;
    int32_t loopSegment[3] = {}; // loop region handed to the streaming worker
    double loadStamp = -1.0;     // ticks; -1 none
    double lastStamp = -1.0;
    double previousStamp = -1.0;

    const SincTable* interpTables[2] = {}; // both null: 4-point cubic reading
    uint8_t keyHeld = 0;
    uint8_t dontUseMachineMode = 0;
    uint8_t loopTuningActive = 0;
    uint8_t prepassRendered = 0;
    uint8_t releasePending = 0; // a key release waits for its sub-block
    uint8_t sourceEnded = 0;
    int32_t releaseFrame = 0; // frame of that release, counted down per sub-block
    int16_t releaseVelocity = 0;
    int16_t note = -1;
    int16_t killPriority = 1;
    float pitchEstimate = 1.0f; // product of the fixed pitch factors at start
    uint8_t inProgramBus = 0;
    uint8_t isPreview = 0;
    int32_t outputIndex = -1;   // rack output played into directly; negative: slot or program bus
    int32_t blocksRendered = 0; // age for stealing

    VoiceFade fade;

    Sample* sample = nullptr;
    ZoneLoop* loops = nullptr; // the zone's nine loop records
    int32_t loopIndex = NO_LOOP;
    int32_t position = 0;
    int32_t direction = 1;  // +1 forward, -1 reverse
    int32_t startDelay = 0; // frames of the current block before the voice sounds
    float positionFraction = 0.0f;
    int32_t loopExitPosition = 0;
    float keyTrackRatio = 1.0f;
    float toneFrequency = 440.0f; // Hz: 440 x 2^((key - 69) / 12) with key tracking, else 440 (tone machine)
    float volume = 1.0f;
    float pan = 0.0f;
    float tune = 1.0f;

    DspModuleBase* modulators[MAX_MODULATORS] = {};
    uint8_t modulatorCount = 0;
    uint8_t modulatorSlot[MAX_MODULATORS] = {};
    // The modulators' targets as the renderer found them (VoiceModRouteFinder).
    VoiceModRoutes modRoutes;
    VoiceChainRoutes chainRoutes; // the engine voice chain's sorting of modRoutes
    PlaybackSource* playbackSource = nullptr; // the voice's copy of its group's source (modes 1, 2, 4, 5)
    ProcessingModule* inserts[INSERT_SLOTS] = {};
    void* moduleMemory = nullptr; // block in the engine's module memory pool
    int32_t moduleMemorySize = 0; // bytes of that block
    // Whether p is one of the copies the engine made in the module block
    // (modulators put into a voice by other means are only reached through
    // the renderer's modulator link).
    bool OwnsModule(const void* p) const noexcept
    {
        const auto* at = static_cast<const uint8_t*>(p);
        const auto* block = static_cast<const uint8_t*>(moduleMemory);
        return block != nullptr && at >= block && at < block + moduleMemorySize;
    }

    int16_t voiceGroupIndex = -1;
    EventRecord* event = nullptr; // the note event; null after reset and once released
    int16_t channel = -1;         // engine channel of the note that started the voice; -1 none
    uint32_t eventId = 0;
    uint32_t markMask = 0;
    int16_t exclusionGroup = -1;
    int16_t programIndex = -1; // global program index
    int16_t zoneIndex = -1;
    int16_t groupIndex = -1;
    Program* program = nullptr;
    Group* group = nullptr;
    Zone* zone = nullptr;
    int16_t renderChannels = 0;
    uint8_t finished = 0; // to be freed at the end of this sub-block

    int32_t loopRepeatsLeft = 0; // 0 endless
    int32_t loopLength = 0;      // at least 4
    int32_t loopStart = 0;
    int32_t endOffset = 0;              // playable end relative to the sample length (<= 0)
    int32_t startPosition = 0;          // first playable frame
    int32_t loopCrossfadeState[3] = {}; // kept by the memory-loop reader
    uint8_t snapLoopToSlices = 0;
    uint8_t loopCrossfadeActive = 0;
    float crossfadeGain = 0.0f;
    float crossfadeStep = 0.0f;
    // Kept by the memory-loop reader for modulated loop points: outputs
    // counted for its control ticks (one per 32 outputs) and the slices at
    // which the last snapped loop start and end were found (search hints).
    uint32_t loopControlCounter = 0;
    int32_t loopStartSliceHint = 0;
    int32_t loopEndSliceHint = 0;
    float playbackRate = 1.0f; // pitch ratio the readers read the last block at

private:
    // Where record r starts, counted in the current direction of play.
    int32_t LoopStartInDirection(const ZoneLoop& r) const noexcept;
};
