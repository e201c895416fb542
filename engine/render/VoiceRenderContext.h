#pragma once

// What the voice renderer needs of the engine that drives it: the scratch
// buffers of the two render shares, the engine values the heads read, where
// a head records that a group's volume or pan glided, and the engine
// services a head calls (read-out, routing, meters, the voice's insert chain
// and the inputs of its modulators).
//
// The engine object sits above the renderer, so it hands itself to the
// renderer through this base: an engine-side subclass points the scratch
// views at the engine's buffers and overrides the services it implements.
// StandaloneRenderContext owns its scratch and keeps the glide marks in
// per-share lists of its own (GroupRampMarks); the renderer's tests and
// benchmarks use it. The service defaults are those of an engine without a
// user interface, insert effects or modulator inputs.
//
// Threads: the scratch of share s belongs to the thread that renders share s
// during a sub-block; the services are called from both render threads at
// once with their own share number.

#include "engine/base/SendMixKernels.h"
#include "engine/params/VoiceModRoutes.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/render/GroupRampMarks.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Group;
class GroupOutRouting;
class PeakMeter;
struct Voice;
struct VoiceGainKernels;

// Frames of the longest sub-block, and channels of the widest voice.
inline constexpr int32_t RENDER_MAX_FRAMES = 1024;
inline constexpr int32_t RENDER_MAX_CHANNELS = 16;
inline constexpr int32_t RENDER_SHARES = 2;
inline constexpr int32_t RENDER_MODULATION_BUFFERS = 4;
// Sends a voice's chain can feed.
inline constexpr int32_t RENDER_MAX_SENDS = 8;

// The working memory of one render share, as views. Every buffer holds
// RENDER_MAX_FRAMES floats and starts on a 16-byte boundary (the vector
// kernels' alignment rule).
struct VoiceRenderScratch
{
    // The voice signal, one buffer per channel: the sample reader writes it,
    // the insert chain, gain and pan stages work on it in place, the mixers
    // read it.
    float* channels[RENDER_MAX_CHANNELS] = {};
    // Per-frame control signals. Before the sample read: 0 pitch factors,
    // 1 loop-start offsets (one per 32 frames), 2 loop-length offsets (one per
    // 32 frames), 3 modulator input scratch. After it: 0 gains, 1 pan
    // positions, 2 pan-modulator input scratch, 3 volume-modulator input
    // scratch.
    float* modulation[RENDER_MODULATION_BUFFERS] = {};
    // The tabulated-kernel readers' work memory.
    KernelWorkBuffers* kernel = nullptr;
    // VoiceModRoutes::MAX_ROUTES routes: where a voice's modulation routes
    // go when its record cannot hold them (VoiceModRouteFinder.h).
    VoiceModRoute* routeSpill = nullptr;
    // The sends a voice's gain pass feeds and their resting factors
    // (TakeVoiceSends), kept here rather than made afresh for every voice:
    // the context writes every entry it counts before the head reads it.
    SendFeed sends[RENDER_MAX_SENDS];
    float sendFactors[RENDER_MAX_SENDS] = {};
    // The reader and gain-pass kernel tables (ResampleKernels,
    // VoiceGainKernelTable) as a context that renders many voices a
    // sub-block takes them once for it, before its voices render; null: the
    // head asks the tables for every voice. Either way a render uses the
    // tables the vector-path switch picks while it renders.
    const ResamplerTable* resamplers = nullptr;
    const VoiceGainKernels* gainKernels = nullptr;

    bool IsComplete() const noexcept;
};

// Live values of the one group the user interface watches. The renderer
// writes a value and sets its flag; the engine clears the flags when the
// watched group changes. Plain stores, read without a lock.
struct ModReadout
{
    int32_t programIndex = -1;
    int32_t groupIndex = -1;
    float volume = 0.0f;
    float pan = 0.0f; // -1..+1
    float tune = 1.0f;
    float formant = 1.0f;
    float grainLength = 0.0f; // ms
    float speed = 1.0f;
    uint8_t volumeSet = 0;
    uint8_t panSet = 0;
    uint8_t tuneSet = 0;
    uint8_t formantSet = 0;
    uint8_t grainLengthSet = 0;
    uint8_t speedSet = 0;
};

// The meter banks a voice can feed (RENDER_MAX_CHANNELS meters each).
enum class VoiceMeterBank
{
    GROUP,  // the watched group's up/down-mix view: the voice's channels after the amplifier
    EFFECT, // the watched group's surround panner: the voice's output channels
};

// What a voice's render reaches outside its own buffers for one sub-block:
// the read-out record, the two meter banks and the group's routing table
// (each as its own service gives it; the table only for a voice of a
// program and group).
struct VoiceOutlets
{
    ModReadout* readout = nullptr;
    PeakMeter* groupMeters = nullptr;
    PeakMeter* effectMeters = nullptr;
    const GroupOutRouting* routing = nullptr;
};

class VoiceRenderContext
{
public:
    // Makes sure the process-wide settings the readers consult exist, so
    // that no render builds them. Control thread.
    VoiceRenderContext();
    virtual ~VoiceRenderContext();
    VoiceRenderContext(const VoiceRenderContext&) = delete;
    VoiceRenderContext& operator=(const VoiceRenderContext&) = delete;

    // Share 0 or 1 (any other value is taken as 0).
    VoiceRenderScratch& Scratch(int32_t share) noexcept { return scratch[share == 1 ? 1 : 0]; }
    // Both shares' scratch views are set.
    bool HasScratch() const noexcept { return scratch[0].IsComplete() && scratch[1].IsComplete(); }

    // ---- Engine values the heads read (written by the engine between blocks)

    VoiceRenderScratch scratch[RENDER_SHARES];
    float sampleRate = 44100.0f; // Hz
    float previewGain = 1.0f;    // target gain of the file-preview voice

    // ---- Disk streaming. The streamed reader asks for ring refills through
    // streamRefill (the engine points it at its own request flag; without
    // that it is ownStreamRefill) and counts every dropout (a ring half not
    // loaded in time). Either render thread.

    void RequestStreamRefill() noexcept { streamRefill->store(true, std::memory_order_relaxed); }
    void CountStreamDropout() noexcept { streamDropouts.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<bool> ownStreamRefill{false};
    std::atomic<bool>* streamRefill = &ownStreamRefill;
    std::atomic<uint32_t> streamDropouts{0};

    // ---- Glide marks: a voice of the group glided the group's volume (pan)
    // in this sub-block in `share` over `frames` frames and reached `end`;
    // the engine makes the value of the longest glide the next sub-block's
    // start value once both shares have rendered (GroupRampMarks.h). Either
    // render thread, with its own share.

    virtual void MarkGroupVolume(int32_t share, Group& group, float end, int32_t frames) noexcept = 0;
    virtual void MarkGroupPan(int32_t share, Group& group, float end, int32_t frames) noexcept = 0;

    // ---- Engine services; the defaults suit an engine without a user
    // interface. Both render threads call them, each with its own share.

    // The read-out record when the voice belongs to the watched group, else
    // null. A record handed to a share is written only by that share while it
    // renders.
    virtual ModReadout* GetModReadout(const Voice& voice, int32_t share) noexcept;
    // The routing table of the voice's group for the voice's output channel
    // count, or null (every code 0). Its Get(source, output) is the routing
    // code (0 to 6, larger values are invalid) from source channel `source`
    // to output channel `output`. Asked once per voice and sub-block. The
    // default reads voice.group directly.
    virtual const GroupOutRouting* GetGroupRoutingTable(const Voice& voice) noexcept;
    // The meters the voice feeds in this share, RENDER_MAX_CHANNELS of them,
    // or null when the voice is not metered there. Two shares must not be
    // handed the same meters while both render.
    virtual PeakMeter* GetVoiceMeters(const Voice& voice, VoiceMeterBank bank, int32_t share) noexcept;
    // All four of the above for the voice in one call, the way the head asks
    // for them once per voice and sub-block: the read-out, both meter banks
    // and, for a voice with a program and a group (programIndex and
    // groupIndex not negative), the routing table; null elsewhere. The
    // default asks the four services; a context that knows most voices need
    // none of them answers without.
    virtual void GetVoiceOutlets(const Voice& voice, int32_t share, VoiceOutlets& outlets) noexcept;
    // Renders the inputs the voice's other modulators feed into modulator
    // `moduleIndex` (its intensity, frequency and pulse-width targets) into
    // `work` before that modulator renders. The head asks only for the
    // modulators its routes mark as taking inputs (VoiceModRoutes::
    // takesInputs); for any other the call would do nothing. With a link
    // that has restingScaled and takeRestingInputs, the head takes resting
    // inputs itself, in the form this render leaves them: those of a
    // modulator no route feeds (VoiceModRoutes::fedInputs), and of one
    // whose only input route is an intensity route of a resting controller.
    virtual void ProcessVoiceModule(int32_t share, int32_t sampleClock, Voice& voice, float* work,
                                    int32_t frames, int32_t moduleIndex) noexcept;
    // Runs one part of the voice's insert chain in place on the share's
    // channel buffers (stage 1: the slots before the amplifier split point;
    // stage 0: the rest) and returns the channel count after it.
    virtual int32_t ProcessVoiceChain(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames,
                                      int32_t channels, int32_t stage) noexcept;
    // True when ProcessVoiceChain(stage) will leave the channel buffers and
    // their count as they are (it may read them), so the head may mix them
    // into the outputs before running it. False here: a context that runs
    // no chain of its own need not be asked.
    virtual bool VoiceChainPassesSignal(const Voice& voice, int32_t stage) noexcept;
    // For a voice on a stereo pair whose chain after the amplifier does
    // nothing but feed sends at resting levels straight into their inputs
    // (SendMixKernels.h): does all ProcessVoiceChain(stage 0) would do but
    // the mixing, writes the sends (at most RENDER_MAX_SENDS, both
    // destinations set) to `feeds`, each one's resting level modulation
    // factor to `factors` (1 for a send with a modulation buffer or none,
    // VoiceDryMix::sendFactors) and their number to `count`, and answers
    // true. The head then mixes them in its gain pass, from the two sides
    // as that part of the chain would have read them, and does not run it.
    // False: nothing was done (the default).
    virtual bool TakeVoiceSends(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames,
                                SendFeed* feeds, float* factors, int32_t& count) noexcept;
};

// Scratch memory for both render shares: channel and control buffers, the
// kernel readers' work memory and the route spill buffers, 64-byte aligned
// (about 310 KiB).
class VoiceRenderMemory
{
public:
    // std::bad_alloc when the memory cannot be had. Control thread.
    VoiceRenderMemory();
    ~VoiceRenderMemory();
    VoiceRenderMemory(const VoiceRenderMemory&) = delete;
    VoiceRenderMemory& operator=(const VoiceRenderMemory&) = delete;

    // Points every view of scratch at this memory's share.
    void Attach(VoiceRenderScratch& scratch, int32_t share) noexcept;
    // The kernel work memory of a share.
    KernelWorkBuffers& Kernel(int32_t share) noexcept;
    // The route spill buffer of a share.
    VoiceModRoute* RouteSpill(int32_t share) noexcept;

private:
    struct Block;
    struct Deleter
    {
        void operator()(Block* p) const noexcept;
    };
    std::unique_ptr<Block, Deleter> block;
};

// A render context that owns its scratch and keeps the glide marks in the
// per-share lists of rampMarks; whoever drives it calls rampMarks.Commit()
// after every sub-block.
class StandaloneRenderContext : public VoiceRenderContext
{
public:
    // std::bad_alloc when the memory cannot be had. Control thread.
    StandaloneRenderContext();
    ~StandaloneRenderContext() override;

    void MarkGroupVolume(int32_t share, Group& group, float end, int32_t frames) noexcept override;
    void MarkGroupPan(int32_t share, Group& group, float end, int32_t frames) noexcept override;

    GroupRampMarks rampMarks;

private:
    VoiceRenderMemory memory;
};
