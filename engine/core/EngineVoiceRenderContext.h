#pragma once

// The engine's side of the voice renderer: a render context whose scratch
// views are the engine base's buffers of each render share (channel and
// control buffers; the kernel readers' work memory is its own), whose glide
// marks go into the engine base's group mark lists, and whose services are
// the engine's routing, meters and voice monitor.
//
// What voices show for the watched group reaches the voice monitor the same
// way in one or two shares: each share keeps, per value, the one of the
// voice earliest in the active list, and CommitReadouts writes the earlier
// of the two shares' into the monitor once both shares have rendered. So the
// monitor shows the watched group's first voice, and the two render threads
// never write it.
//
// The engine owns one and renders every voice through Render. Threads: built
// on the control thread with the engine; Render runs on the render thread of
// the share it is given, BeginSubBlock and CommitReadouts on the rendering
// thread while no share renders.

#include "engine/render/VoiceModRouteFinder.h"
#include "engine/render/VoiceRenderContext.h"

#include <cstdint>
#include <memory>

class EngineBase;
class ProcessingModule;
class Program;
class SendLevelsEffect;
struct Voice;
struct VoiceMonitor;

// Whether a voice's gain pass may feed the sends its chain after the
// amplifier would feed from the written pair (TakeVoiceSends). Both ways
// give the same bytes; off, the chain mixes the sends itself. On unless a
// test turns it off to compare. Any thread; read once per voice and block.
void SetVoiceSendPassEnabled(bool on) noexcept;

// Whether a voice ends once it is silent for good (SilentUntilItsEnd). On
// unless a test turns it off to compare: both ways give the same bytes. Any
// thread; read once per voice and block.
void SetSilentVoiceEndEnabled(bool on) noexcept;

class EngineVoiceRenderContext : public VoiceRenderContext
{
public:
    // Points the views at the engine's scratch (left incomplete when the
    // engine has none: nothing renders then). std::bad_alloc when the kernel
    // work memory cannot be had. Control thread, after the engine base.
    explicit EngineVoiceRenderContext(EngineBase& engine);
    ~EngineVoiceRenderContext() override;

    // Takes the engine's current sample rate and preview gain (written only
    // when they changed) and the kernel tables the sub-block's voices read
    // and mix with (VoiceRenderScratch). `meteredProgram` is the one program
    // (its index; -1: none) whose voices the engine may meter in this
    // sub-block: for every other voice its IsUpDownMixMetered and
    // IsSurroundPannerMetered answer false, and GetVoiceOutlets gives no
    // meters without asking them. The rendering thread, before the shares
    // split.
    void BeginSubBlock(int32_t meteredProgram) noexcept;
    // Renders the voice for one sub-block into channels (the first
    // voice.renderChannels of them), taking the engine's current sample
    // rate and preview gain, and keeps what the voice showed for the watched
    // group for the voice monitor; order is the voice's place in the active
    // list. `programOutputs` is the voice's program's output channel count
    // (Program::GetOutputChannelCount) as the engine found it for this
    // render, or -1 when it did not look: the routing table is picked by it.
    // Render thread of share.
    void Render(int32_t share, int32_t sampleClock, float* const* channels, Voice& voice, int32_t frames,
                int32_t order, int32_t programOutputs) noexcept;
    // Writes what the voices of the sub-block showed into the voice monitor
    // (see above) and forgets it.
    void CommitReadouts() noexcept;
    // Forgets the send inputs looked up for the voices of the last
    // sub-block (SendInput). The rendering thread, before the shares split.
    void ForgetSendInputs() noexcept;

    void MarkGroupVolume(int32_t share, Group& group, float end, int32_t frames) noexcept override;
    void MarkGroupPan(int32_t share, Group& group, float end, int32_t frames) noexcept override;
    ModReadout* GetModReadout(const Voice& voice, int32_t share) noexcept override;
    // The table of the voice's program's group for the program's output
    // channel count.
    const GroupOutRouting* GetGroupRoutingTable(const Voice& voice) noexcept override;
    PeakMeter* GetVoiceMeters(const Voice& voice, VoiceMeterBank bank, int32_t share) noexcept override;
    // The four above; meters only for a voice of the sub-block's metered
    // program, and the routing table by the output count Render was given.
    void GetVoiceOutlets(const Voice& voice, int32_t share, VoiceOutlets& outlets) noexcept override;

    // ---- The voice's module chain (EngineVoiceChain.cpp). Render thread of
    // the share; no lock, no allocation.

    // Renders what the voice's other modulators aim at modulator k's
    // intensity, speed and pulse width into three parts of work (one value
    // per 32 frames each) and points k's inputs at them.
    void ProcessVoiceModule(int32_t share, int32_t sampleClock, Voice& voice, float* work, int32_t frames,
                            int32_t k) noexcept override;
    // One part of the voice's insert chain (stage 1: the slots before the
    // group's amplifier split point, stage 0: the rest), in place on the
    // share's voice buffers, with the modulation the voice's modulators aim
    // at each insert; answers the channel count after the part.
    int32_t ProcessVoiceChain(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames, int32_t channels,
                              int32_t stage) noexcept override;
    // True when every active insert of the part is a Send Levels insert,
    // which reads the voice's signal and passes it on as it is.
    bool VoiceChainPassesSignal(const Voice& voice, int32_t stage) noexcept override;
    // The Send Levels insert's place in the chain: the voice's signal into
    // the program's enabled sends, each with its smoothed, modulated level.
    void ProcessVoiceSends(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames, int32_t channels,
                           ProcessingModule& sendLevels) noexcept;
    // When the part after the amplifier is at most one Send Levels insert
    // whose sends all take a stereo program's two channels straight at a
    // resting level (modulated only by controllers), everything but the
    // mixing: the level modulation, the monitor's values, waking the sends.
    bool TakeVoiceSends(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames, SendFeed* feeds,
                        float* factors, int32_t& count) noexcept override;
    // True when the voice, just rendered, adds exactly nothing anywhere from
    // the next block to its end, whenever its note-off comes: its volume
    // envelope holds a sustain of 0 that one of its volume routes maps to a
    // gain of exactly 0 (RestsAtZeroUntilEnd, SilencesGainAtZero), so every
    // frame after the amplifier is +0 or -0, which adds nothing to a sum;
    // nothing after the amplifier makes a signal of its own (only Send
    // Levels inserts there); and the voice wakes no send, feeds no shared
    // modulator signal and moves no group glide, whose effects would
    // outlast it (a woken send runs on through its tail). The engine ends
    // such a voice. The voice's routes must be current.
    bool SilentUntilItsEnd(Voice& voice, int32_t share) noexcept;

private:
    // The engine's sample rate and preview gain, written only when they
    // changed.
    void TakeEngineSettings() noexcept;
    // The voice's routes (VoiceModRouteFinder.h), through the share's spill
    // buffer.
    VoiceModRouteSpan RoutesOf(Voice& voice, int32_t share) noexcept;

    // The voice's routes sorted by what they aim at, as places in `routes`,
    // each list in route order: an insert's inputs (codes FILTER_CUTOFF to
    // OFF_Y), a modulator's inputs (INTENSITY to PULSE_WIDTH) and the send
    // levels (SEND_LEVEL_0 to SEND_LEVEL_7). The chain's services look only
    // at the routes of their kind in place of walking the whole list each.
    struct ChainRoutes
    {
        const VoiceModRoute* routes = nullptr;
        const uint16_t* inserts = nullptr;
        const uint16_t* inputs = nullptr;
        const uint16_t* sends = nullptr;
        int32_t insertCount = 0;
        int32_t inputCount = 0;
        int32_t sendCount = 0;
        // Bit k: a route aims at send level k; in otherSends, one of a
        // modulator other than a controller (FindSendModulation).
        uint32_t routedSends = 0;
        uint32_t otherSends = 0;
    };
    // The voice's sorted routes. Routes its record keeps are sorted once
    // into the voice (VoiceChainRoutes) and stay sorted from block to block
    // while they are kept; others are sorted into the share's lists, once
    // per render of the voice (Render: nothing changes its routes while it
    // renders) and at every call outside one.
    const ChainRoutes& ChainRoutesOf(Voice& voice, int32_t share) noexcept;
    // ChainRoutesOf for a voice not sorted yet in this render.
    const ChainRoutes& SortChainRoutes(Voice& voice, int32_t share) noexcept;
    // The voice monitor when the voice shows values there (Engine::
    // GetMonitorTarget), asked once per render of the voice.
    VoiceMonitor* MonitorOf(const Voice& voice, int32_t share) noexcept;
    // Bit k of the answer: the voice's modulation reaches the level of the
    // program's enabled send k. readsOthers: a modulator other than a
    // controller is among those that do.
    uint32_t FindSendModulation(Voice& voice, int32_t share, const Program& program,
                                bool& readsOthers) noexcept;
    // The same with the program's enabled sends given as bits (EnabledSends).
    uint32_t FindSendModulation(Voice& voice, int32_t share, uint32_t enabled, bool& readsOthers) noexcept;
    // The rendered modulation of each modulated send: a per-frame buffer
    // (the share's send modulation buffer k, bit k of `buffered`) or, while
    // every modulator of the send rests, one factor (factors[k]) that
    // equals every value the buffer would have held.
    struct SendLevelModulation
    {
        uint32_t buffered = 0;
        float factors[RENDER_MAX_SENDS];
    };
    // Renders the modulation of the sends in `modulated` (FindSendModulation)
    // in the order of the voice's routes, resting modulators as factors,
    // into `levels`.
    void RenderSendModulation(int32_t share, int32_t sampleClock, Voice& voice, int32_t frames,
                              uint32_t modulated, SendLevelModulation& levels) noexcept;
    struct SendInputs;
    // The entry of the program's send inputs in the share for the sub-block
    // (sampleClock), made when there is none: the voices of a program in a
    // sub-block all feed the same inputs.
    SendInputs& SendInputsOf(int32_t share, int32_t sampleClock, const Program& program) noexcept;
    // The input of channel `channel` (0 or 1) of the program's send k
    // (below RENDER_MAX_SENDS) in the share, as
    // Program::GetSendEffectChannelBuffer gives it (and marks it fed),
    // looked up once per entry.
    float* SendInput(SendInputs& entry, int32_t share, Program& program, int32_t k, int32_t channel) noexcept;
    // SendInput's look-up, the first time for the entry.
    float* LookUpSendInput(SendInputs& entry, int32_t share, Program& program, int32_t k, int32_t channel) noexcept;
    // Posts each enabled send's live level for the monitor.
    void PostSendLevels(Voice& voice, const SendLevelsEffect& levels, const Program& program,
                        uint32_t modulated, const SendLevelModulation& modulation, int32_t share) noexcept;

    // A value for the monitor from the voice at place order (-1: none yet).
    struct ShownValue
    {
        VoiceMonitor* monitor = nullptr;
        float value = 0.0f;
        int32_t order = -1;
    };
    static constexpr int32_t SHOWN_VALUES = 3; // volume, pan, tune

    // The send inputs of the programs whose voices fed sends in the share's
    // last sub-block, most recent first replacing the oldest. What the
    // program's send slots hold stays as it is for the sub-block, so the
    // entry also keeps the sends that take signal and which of them are fed
    // through a ring, found when it is made: its voices need not reach
    // through the slots to each send every block.
    struct SendInputs
    {
        uint32_t known = 0;   // bit 2k + channel: inputs[k][channel] looked up
        uint32_t enabled = 0; // bit k: the program's send k takes signal (SendOf)
        uint32_t ringFed = 0; // bit k: enabled send k is fed through its input ring
        ProcessingModule* sends[RENDER_MAX_SENDS] = {};
        float* inputs[RENDER_MAX_SENDS][2] = {};
    };
    static constexpr int32_t SEND_INPUT_PROGRAMS = 16;

    EngineBase& engine;
    // Per share: the entries and, apart from them so that a search reads
    // only a few cache lines, each entry's program (null: none) and
    // sub-block.
    SendInputs sendInputs[RENDER_SHARES][SEND_INPUT_PROGRAMS];
    const Program* sendInputPrograms[RENDER_SHARES][SEND_INPUT_PROGRAMS] = {};
    int32_t sendInputClocks[RENDER_SHARES][SEND_INPUT_PROGRAMS] = {};
    int32_t sendInputsNext[RENDER_SHARES] = {};
    int32_t sendInputsLast[RENDER_SHARES] = {}; // the entry SendInputsOf gave last
    // Per share: what a voice stages for a ring-fed send before it goes into
    // the send's ring, so two shares never stage in one buffer.
    std::unique_ptr<float[]> sendStaging;
    VoiceRenderMemory kernelMemory; // only its kernel work memory and route spill buffers are used
    ModReadout readouts[RENDER_SHARES];
    ShownValue shown[RENDER_SHARES][SHOWN_VALUES];
    // Per share: the voice Render renders now (null between renders), its
    // monitor target, and its sorted routes once asked for (sortedVoice).
    // Routes the voice's record does not keep are sorted into the lists.
    struct ShareRoutes
    {
        const Voice* sortedVoice = nullptr;
        ChainRoutes sorted;
        uint16_t inserts[VoiceModRoutes::MAX_ROUTES];
        uint16_t inputs[VoiceModRoutes::MAX_ROUTES];
        uint16_t sends[VoiceModRoutes::MAX_ROUTES];
    };
    const Voice* renderedVoice[RENDER_SHARES] = {};
    VoiceMonitor* renderedMonitor[RENDER_SHARES] = {};
    int32_t renderedOutputs[RENDER_SHARES] = {-1, -1}; // Render's programOutputs
    int32_t meteredProgram = -1;                       // BeginSubBlock's
    ShareRoutes shareRoutes[RENDER_SHARES];
};

// Forgets the voice's routes (ForgetVoiceModRoutes) and the chain's sorting
// of them (VoiceChainRoutes): the engine calls it wherever a switch of the
// voice's copies may move or its module list changes. The thread that
// changes them, while the voice does not render.
void ForgetVoiceRoutes(Voice& voice) noexcept;

inline const EngineVoiceRenderContext::ChainRoutes& EngineVoiceRenderContext::ChainRoutesOf(Voice& voice,
                                                                                            int32_t share) noexcept
{
    const ShareRoutes& own = shareRoutes[share == 1 ? 1 : 0];
    return own.sortedVoice == &voice ? own.sorted : SortChainRoutes(voice, share);
}

inline float* EngineVoiceRenderContext::SendInput(SendInputs& entry, int32_t share, Program& program, int32_t k,
                                                  int32_t channel) noexcept
{
    const uint32_t bit = 1u << (2 * k + channel);
    return (entry.known & bit) != 0 ? entry.inputs[k][channel] : LookUpSendInput(entry, share, program, k, channel);
}
