/*
 * Connects the voice renderer to the engine: it lends out scratch buffers and kernels, and answers
 * the renderer's questions about monitors, meters, routing and modulation routes. BeginSubBlock
 * comes first and fixes the settings and tables; Render then runs one voice on one of two shares,
 * which may be on different threads. State written during a render is therefore held per share,
 * indexed 0 or 1. Values meant for the voice monitor are collected per share and written out by
 * CommitReadouts once the shares are done. Sorted modulation routes are kept in the voice record
 * when possible, so they need not be sorted for each render.
 */
#include "engine/core/EngineVoiceRenderContext.h"

#include "engine/core/EngineBase.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/VoiceMonitor.h"
#include "engine/params/ModTarget.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/VoiceGainKernels.h"
#include "engine/render/VoiceRenderer.h"

namespace
{
// The voice monitor's slots of the values a render head shows.
constexpr int32_t MONITOR_VOLUME = 0;
constexpr int32_t MONITOR_PAN = 1;
constexpr int32_t MONITOR_TUNE = 2;
} // namespace

// Keeps a reference to the engine and pointers into its buffers, so the engine must outlive this
// context.
EngineVoiceRenderContext::EngineVoiceRenderContext(EngineBase& owner) : engine(owner)
{
    streamRefill = &engine.refillRequested;
    // One block for all shares, sized shares by channels by frames; the trailing parentheses zero
    // it.
    sendStaging.reset(new float[static_cast<size_t>(RENDER_SHARES) * RENDER_MAX_CHANNELS * RENDER_MAX_FRAMES]());
    // Without engine scratch the views keep no buffers, though the refill flag and the send
    // staging above are already in place.
    if (!engine.HasScratch())
        return;
    for (int32_t s = 0; s < RENDER_SHARES; ++s)
    {
        VoiceRenderScratch& views = scratch[s];
        for (int32_t c = 0; c < RENDER_MAX_CHANNELS; ++c)
            views.channels[c] = engine.voiceBuffers[s][c];
        for (int32_t k = 0; k < RENDER_MODULATION_BUFFERS; ++k)
            views.modulation[k] = engine.controlBuffers[s][k];
        views.kernel = &kernelMemory.Kernel(s);
        views.routeSpill = kernelMemory.RouteSpill(s);
    }
}

EngineVoiceRenderContext::~EngineVoiceRenderContext() = default;

void EngineVoiceRenderContext::BeginSubBlock(int32_t metered) noexcept
{
    TakeEngineSettings();
    // GetVoiceOutlets compares each voice's program index with this; voices of other programs get
    // no meters.
    meteredProgram = metered;
    // Every voice of the sub-block reads and mixes with the same tables:
    // asked here once, not for each voice.
    const ResamplerTable& resamplers = ResampleKernels();
    const VoiceGainKernels& gainKernels = VoiceGainKernelTable();
    for (VoiceRenderScratch& views : scratch)
    {
        views.resamplers = &resamplers;
        views.gainKernels = &gainKernels;
    }
}

void EngineVoiceRenderContext::TakeEngineSettings() noexcept
{
    // Written only on a difference: Render calls this from both shares, and after BeginSubBlock
    // the values are equal, so the threads only read them.
    if (sampleRate != engine.sampleRate)
        sampleRate = engine.sampleRate;
    if (previewGain != engine.previewGain)
        previewGain = engine.previewGain;
}

void EngineVoiceRenderContext::Render(int32_t share, int32_t sampleClock, float* const* channels,
                                      Voice& voice, int32_t frames, int32_t order,
                                      int32_t programOutputs) noexcept
{
    // RenderVoices takes both before the shares split (BeginSubBlock): while
    // two threads render, neither writes them.
    TakeEngineSettings();
    // Any share other than 1 uses the state of share 0.
    const int32_t s = share == 1 ? 1 : 0;
    ModReadout& readout = readouts[s];
    // The flags are cleared before the render, so a flag set afterwards means that this voice
    // supplied the value.
    readout.volumeSet = readout.panSet = readout.tuneSet = 0;
    VoiceMonitor* monitor = engine.GetMonitorTarget(voice);
    // From here until the reset below, MonitorOf and GetVoiceOutlets answer for this voice from
    // the stored monitor and output count instead of asking again.
    renderedVoice[s] = &voice;
    renderedMonitor[s] = monitor;
    renderedOutputs[s] = programOutputs;
    shareRoutes[s].sortedVoice = nullptr;
    RenderVoice(*this, share, sampleClock, channels, voice, frames);
    // The stored answers hold for this render only; a later question about the voice goes to the
    // engine again.
    renderedVoice[s] = nullptr;
    shareRoutes[s].sortedVoice = nullptr;
    if (readout.volumeSet == 0 && readout.panSet == 0 && readout.tuneSet == 0)
        return;
    if (monitor == nullptr)
        return;
    const uint8_t set[SHOWN_VALUES] = {readout.volumeSet, readout.panSet, readout.tuneSet};
    const float values[SHOWN_VALUES] = {readout.volume, readout.pan, readout.tune};
    for (int32_t k = 0; k < SHOWN_VALUES; ++k)
    {
        ShownValue& kept = shown[s][k];
        // For each value the voice with the lowest order wins, whatever order the renders finish
        // in: if orders 7 and then 3 both set pan, 3 is kept. Volume, pan and tune are decided
        // separately, so they may come from different voices. A negative order marks an empty
        // entry.
        if (set[k] != 0 && (kept.order < 0 || order < kept.order))
            kept = ShownValue{monitor, values[k], order};
    }
}

// Merges what both shares kept and writes it to the monitors. It reads and clears the entries of
// both, so it must run after the shares have finished rendering.
void EngineVoiceRenderContext::CommitReadouts() noexcept
{
    constexpr int32_t SLOTS[SHOWN_VALUES] = {MONITOR_VOLUME, MONITOR_PAN, MONITOR_TUNE};
    for (int32_t k = 0; k < SHOWN_VALUES; ++k)
    {
        ShownValue& a = shown[0][k];
        ShownValue& b = shown[1][k];
        // Picks the lower order, passing over an empty side: orders 5 and 2 give b, 5 and -1 give
        // a. If both are empty this lands on b, whose negative order stops the write below.
        const ShownValue* first = a.order < 0 ? &b : b.order < 0 || a.order < b.order ? &a : &b;
        if (first->order >= 0 && first->monitor != nullptr)
            first->monitor->Write(SLOTS[k], first->value);
        // Cleared so that values already written do not compete with those of the next renders.
        a = ShownValue{};
        b = ShownValue{};
    }
}

void EngineVoiceRenderContext::MarkGroupVolume(int32_t share, Group& group, float end, int32_t frames) noexcept
{
    engine.MarkGroupVolume(share, &group, end, frames);
}

void EngineVoiceRenderContext::MarkGroupPan(int32_t share, Group& group, float end, int32_t frames) noexcept
{
    engine.MarkGroupPan(share, &group, end, frames);
}

// Null when the voice has no monitor, so the caller has nowhere to put values that would not be
// shown.
ModReadout* EngineVoiceRenderContext::GetModReadout(const Voice& voice, int32_t share) noexcept
{
    return MonitorOf(voice, share) != nullptr ? &readouts[share == 1 ? 1 : 0] : nullptr;
}

const GroupOutRouting* EngineVoiceRenderContext::GetGroupRoutingTable(const Voice& voice) noexcept
{
    const Program* program = voice.program;
    const Group* group = program != nullptr ? program->GetGroup(voice.groupIndex) : nullptr;
    if (group == nullptr)
        return nullptr;
    // A group holds one routing table per output count, stored from count 1: a program with 2
    // outputs uses outRouting[1]. Counts outside the tables give null.
    const int32_t n = program->GetOutputChannelCount();
    if (n < 1 || n > ROUTING_TABLE_COUNT)
        return nullptr;
    return &group->outRouting[n - 1];
}

VoiceModRouteSpan EngineVoiceRenderContext::RoutesOf(Voice& voice, int32_t share) noexcept
{
    // The share passes its own spill space, so routes placed there belong to that share and not to
    // the voice.
    return FindVoiceModRoutes(voice, Scratch(share).routeSpill);
}

namespace
{
// Sorts the routes into the three lists; answers their lengths, which send
// levels they modulate (routed) and which of those a modulator other than a
// controller (`controllers`: the record's mask) reaches (others).
struct SortedCounts
{
    int32_t inserts = 0;
    int32_t inputs = 0;
    int32_t sends = 0;
    // Bit k of both masks stands for SEND_LEVEL_k.
    uint32_t routedSends = 0;
    uint32_t otherSends = 0;
};

// The lists hold positions in the span, not routes, and keep the span's order; they are meaningful
// only together with that span. Each list needs room for as many entries as there are routes,
// since all of them may have the same kind of target.
SortedCounts SortRoutes(VoiceModRouteSpan routes, uint64_t controllers, uint16_t* inserts, uint16_t* inputs,
                        uint16_t* sends) noexcept
{
    SortedCounts n;
    for (int32_t r = 0; r < routes.count; ++r)
    {
        const VoiceModRoute& route = routes.first[r];
        const int32_t target = route.target;
        const auto place = static_cast<uint16_t>(r);
        // The range tests rely on the order of the ModTargetId values: a target added inside a
        // range joins that list, and one outside all three is left out.
        if (target >= ModTargetId::FILTER_CUTOFF && target <= ModTargetId::OFF_Y)
            inserts[n.inserts++] = place;
        else if (target >= ModTargetId::INTENSITY && target <= ModTargetId::PULSE_WIDTH)
            inputs[n.inputs++] = place;
        else if (target >= ModTargetId::SEND_LEVEL_0 && target <= ModTargetId::SEND_LEVEL_7)
        {
            sends[n.sends++] = place;
            // A route to SEND_LEVEL_3 sets bit 3, the value 8.
            const uint32_t bit = 1u << (target - ModTargetId::SEND_LEVEL_0);
            n.routedSends |= bit;
            // The shift binds before the and. With controllers 0b101, modulator 1 reads bit 0 and
            // marks the send in otherSends, while modulator 2 reads 1 and does not. The modulator
            // index must stay below 64.
            if ((controllers >> route.modulator & 1) == 0)
                n.otherSends |= bit;
        }
    }
    return n;
}

// The routes the record holds are those the voice's sorting was made from:
// neither forgotten since (ForgetVoiceRoutes) nor found again for other
// copies or another link.
bool SortingStands(const VoiceChainRoutes& c, const VoiceModRoutes& r) noexcept
{
    // Compares counts, sizes and pointers, not the routes themselves: a change that leaves all of
    // these equal has to go through ForgetVoiceRoutes to be noticed.
    return c.sorted != 0 && c.count == r.count && c.moduleMemory == r.moduleMemory && c.link == r.link &&
           c.moduleMemorySize == r.moduleMemorySize && c.modulatorCount == r.modulatorCount;
}
} // namespace

// Drops the found routes and the sorting made from them together. ActivateVoice calls this before
// a record is used for a new voice, because a reused module block could make the old sorting look
// current.
void ForgetVoiceRoutes(Voice& voice) noexcept
{
    ForgetVoiceModRoutes(voice);
    voice.chainRoutes.sorted = 0;
}

// Finds the voice's routes and answers them with their three sorted lists. The result lives in the
// share's state, so the next call on the same share overwrites it.
const EngineVoiceRenderContext::ChainRoutes& EngineVoiceRenderContext::SortChainRoutes(Voice& voice,
                                                                                       int32_t share) noexcept
{
    const int32_t s = share == 1 ? 1 : 0;
    ShareRoutes& own = shareRoutes[s];
    const VoiceModRouteSpan routes = RoutesOf(voice, share);
    const VoiceModRoutes& record = voice.modRoutes;
    ChainRoutes& sorted = own.sorted;
    sorted.routes = routes.first;
    // The sorting may stay with the voice only if the routes lie in the voice's own record.
    // Spilled or unkept routes are sorted into the share's lists and sorted again on the next
    // call.
    if (record.kept != 0 && record.spilled == 0 && routes.first == record.routes)
    {
        // Held and kept: sorted once for as long as they stay.
        VoiceChainRoutes& kept = voice.chainRoutes;
        if (!SortingStands(kept, record))
        {
            const SortedCounts n = SortRoutes(routes, record.controllers, kept.inserts, kept.inputs, kept.sends);
            kept.insertCount = static_cast<uint8_t>(n.inserts);
            kept.inputCount = static_cast<uint8_t>(n.inputs);
            kept.sendCount = static_cast<uint8_t>(n.sends);
            // The masks fit in a byte, since their bits run from SEND_LEVEL_0 to SEND_LEVEL_7.
            kept.routedSends = static_cast<uint8_t>(n.routedSends);
            kept.otherSends = static_cast<uint8_t>(n.otherSends);
            // From here the record's identity is copied beside the sorting; SortingStands compares
            // these fields on the next call to decide whether to sort again.
            kept.count = record.count;
            kept.moduleMemory = record.moduleMemory;
            kept.link = record.link;
            kept.moduleMemorySize = record.moduleMemorySize;
            kept.modulatorCount = record.modulatorCount;
            kept.sorted = 1;
        }
        // Points into the voice record without copying the lists, so they hold only while the
        // voice's sorting is left alone.
        sorted.inserts = kept.inserts;
        sorted.inputs = kept.inputs;
        sorted.sends = kept.sends;
        sorted.insertCount = kept.insertCount;
        sorted.inputCount = kept.inputCount;
        sorted.sendCount = kept.sendCount;
        sorted.routedSends = kept.routedSends;
        sorted.otherSends = kept.otherSends;
    }
    else
    {
        const SortedCounts n = SortRoutes(routes, record.controllers, own.inserts, own.inputs, own.sends);
        sorted.inserts = own.inserts;
        sorted.inputs = own.inputs;
        sorted.sends = own.sends;
        sorted.insertCount = n.inserts;
        sorted.inputCount = n.inputs;
        sorted.sendCount = n.sends;
        sorted.routedSends = n.routedSends;
        sorted.otherSends = n.otherSends;
    }
    // Taken again in this render only: outside a render nothing says the
    // routes stay as they are until the next call.
    own.sortedVoice = renderedVoice[s] == &voice ? &voice : nullptr;
    return sorted;
}

VoiceMonitor* EngineVoiceRenderContext::MonitorOf(const Voice& voice, int32_t share) noexcept
{
    const int32_t s = share == 1 ? 1 : 0;
    // During the voice's own render this returns the monitor Render looked up, even if it is null;
    // otherwise the engine is asked.
    return renderedVoice[s] == &voice ? renderedMonitor[s] : engine.GetMonitorTarget(voice);
}

PeakMeter* EngineVoiceRenderContext::GetVoiceMeters(const Voice& voice, VoiceMeterBank bank,
                                                    int32_t share) noexcept
{
    // Each share feeds its own copy of the meters (EngineBase), merged after
    // the shares have finished, so that the two render threads never feed
    // one meter at once.
    if (bank == VoiceMeterBank::GROUP)
        return engine.IsUpDownMixMetered(voice) ? engine.UpDownMixMeters(share) : nullptr;
    // Every bank other than GROUP gets the surround panner's meters. Null means that this voice is
    // not metered there.
    return engine.IsSurroundPannerMetered(voice) ? engine.SurroundPannerMeters(share) : nullptr;
}

// Fills readout, meters and routing in one call. Each of these fields is assigned on every path,
// so the caller need not clear them first.
void EngineVoiceRenderContext::GetVoiceOutlets(const Voice& voice, int32_t share,
                                               VoiceOutlets& outlets) noexcept
{
    const int32_t s = share == 1 ? 1 : 0;
    outlets.readout = MonitorOf(voice, share) != nullptr ? &readouts[s] : nullptr;
    // A voice without a program or group index gets neither meters nor routing, but may still have
    // a readout.
    const bool routed = voice.programIndex >= 0 && voice.groupIndex >= 0;
    if (routed && voice.programIndex == meteredProgram)
    {
        outlets.groupMeters = GetVoiceMeters(voice, VoiceMeterBank::GROUP, share);
        outlets.effectMeters = GetVoiceMeters(voice, VoiceMeterBank::EFFECT, share);
    }
    else
    {
        outlets.groupMeters = nullptr;
        outlets.effectMeters = nullptr;
    }
    // Set before the early returns, so a voice without a group leaves with null routing.
    outlets.routing = nullptr;
    if (!routed)
        return;
    // The program's output count as the engine found it for this render
    // (VoiceChannels walked its insert slots for it).
    const Program* program = voice.program;
    const Group* group = program != nullptr ? program->GetGroup(voice.groupIndex) : nullptr;
    if (group == nullptr)
        return;
    // Uses the count handed to Render while this voice is rendering; a negative count, or a call
    // outside the render, asks the program instead.
    const int32_t n = renderedVoice[s] == &voice && renderedOutputs[s] >= 0
                          ? renderedOutputs[s]
                          : program->GetOutputChannelCount();
    if (n >= 1 && n <= ROUTING_TABLE_COUNT)
        outlets.routing = &group->outRouting[n - 1];
}
