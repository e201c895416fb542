/*
 * Supplies the default engine services of a render context and the scratch memory behind its two
 * shares. VoiceRenderMemory takes one heap block, and Attach points a share's scratch views into
 * it. StandaloneRenderContext attaches both shares when it is built, so its views hold only as
 * long as its memory member, and it passes glide marks on to rampMarks.
 */
#include "engine/render/VoiceRenderContext.h"

#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/playmodes/Voice.h"

#include <new>

// The kernel tables resamplers and gainKernels are left out of the test because null is a valid
// state for them.
bool VoiceRenderScratch::IsComplete() const noexcept
{
    for (const float* buffer : channels)
    {
        if (buffer == nullptr)
            return false;
    }
    for (const float* buffer : modulation)
    {
        if (buffer == nullptr)
            return false;
    }
    return kernel != nullptr && routeSpill != nullptr;
}

VoiceRenderContext::VoiceRenderContext()
{
    Settings::Values();
}

VoiceRenderContext::~VoiceRenderContext() = default;

ModReadout* VoiceRenderContext::GetModReadout(const Voice&, int32_t) noexcept
{
    return nullptr;
}

const GroupOutRouting* VoiceRenderContext::GetGroupRoutingTable(const Voice& voice) noexcept
{
    const int32_t outputs = voice.renderChannels;
    // Tables are indexed by output count less one: a voice with 2 outputs reads outRouting[1],
    // while 0 or more than ROUTING_TABLE_COUNT gives null.
    if (voice.group == nullptr || outputs < 1 || outputs > ROUTING_TABLE_COUNT)
        return nullptr;
    return &voice.group->outRouting[outputs - 1];
}

PeakMeter* VoiceRenderContext::GetVoiceMeters(const Voice&, VoiceMeterBank, int32_t) noexcept
{
    return nullptr;
}

// Overwrites all four fields, so a reused outlets keeps nothing of the previous voice. The
// services are virtual, so overriding one of them is enough to change its field here.
void VoiceRenderContext::GetVoiceOutlets(const Voice& voice, int32_t share, VoiceOutlets& outlets) noexcept
{
    outlets.readout = GetModReadout(voice, share);
    outlets.groupMeters = GetVoiceMeters(voice, VoiceMeterBank::GROUP, share);
    outlets.effectMeters = GetVoiceMeters(voice, VoiceMeterBank::EFFECT, share);
    const bool routed = voice.programIndex >= 0 && voice.groupIndex >= 0;
    outlets.routing = routed ? GetGroupRoutingTable(voice) : nullptr;
}

void VoiceRenderContext::ProcessVoiceModule(int32_t, int32_t, Voice&, float*, int32_t, int32_t) noexcept {}

int32_t VoiceRenderContext::ProcessVoiceChain(int32_t, int32_t, Voice&, int32_t, int32_t channels,
                                              int32_t) noexcept
{
    return channels;
}

bool VoiceRenderContext::VoiceChainPassesSignal(const Voice&, int32_t) noexcept
{
    return false;
}

bool VoiceRenderContext::TakeVoiceSends(int32_t, int32_t, Voice&, int32_t, SendFeed*, float*,
                                        int32_t& count) noexcept
{
    count = 0;
    return false;
}

// A row of RENDER_MAX_FRAMES floats is 4096 bytes, a multiple of 64, so each channel and
// modulation buffer inherits the block's 64-byte alignment.
struct alignas(64) VoiceRenderMemory::Block
{
    float channels[RENDER_SHARES][RENDER_MAX_CHANNELS][RENDER_MAX_FRAMES];
    float modulation[RENDER_SHARES][RENDER_MODULATION_BUFFERS][RENDER_MAX_FRAMES];
    KernelWorkBuffers kernel[RENDER_SHARES];
    VoiceModRoute routeSpill[RENDER_SHARES][VoiceModRoutes::MAX_ROUTES];
};

VoiceRenderMemory::VoiceRenderMemory()
{
    // Raw storage: no constructor runs and nothing is cleared, so a buffer must be written before
    // it is read. The aligned form of new requires the aligned delete in Deleter.
    void* memory = ::operator new (sizeof(Block), std::align_val_t{alignof(Block)});
    block.reset(static_cast<Block*>(memory));
}

VoiceRenderMemory::~VoiceRenderMemory() = default;

void VoiceRenderMemory::Deleter::operator()(Block* p) const noexcept
{
    ::operator delete (p, std::align_val_t{alignof(Block)});
}

void VoiceRenderMemory::Attach(VoiceRenderScratch& scratch, int32_t share) noexcept
{
    // Share 2 or -1 maps to 0, as in VoiceRenderContext::Scratch, so no index leaves the block.
    const int32_t s = share == 1 ? 1 : 0;
    for (int32_t c = 0; c < RENDER_MAX_CHANNELS; ++c)
        scratch.channels[c] = block->channels[s][c];
    for (int32_t k = 0; k < RENDER_MODULATION_BUFFERS; ++k)
        scratch.modulation[k] = block->modulation[s][k];
    scratch.kernel = &block->kernel[s];
    scratch.routeSpill = block->routeSpill[s];
}

KernelWorkBuffers& VoiceRenderMemory::Kernel(int32_t share) noexcept
{
    return block->kernel[share == 1 ? 1 : 0];
}

VoiceModRoute* VoiceRenderMemory::RouteSpill(int32_t share) noexcept
{
    return block->routeSpill[share == 1 ? 1 : 0];
}

StandaloneRenderContext::StandaloneRenderContext()
{
    // The base's scratch array and the memory member are both constructed before this body runs.
    for (int32_t share = 0; share < RENDER_SHARES; ++share)
        memory.Attach(scratch[share], share);
}

StandaloneRenderContext::~StandaloneRenderContext() = default;

void StandaloneRenderContext::MarkGroupVolume(int32_t share, Group& group, float end, int32_t frames) noexcept
{
    rampMarks.MarkVolume(share, &group, end, frames);
}

void StandaloneRenderContext::MarkGroupPan(int32_t share, Group& group, float end, int32_t frames) noexcept
{
    rampMarks.MarkPan(share, &group, end, frames);
}
