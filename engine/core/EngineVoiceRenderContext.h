#pragma once

// The engine's side of the voice renderer: a render context whose scratch
// views are the engine base's buffers of each render share (channel and
// control buffers; the kernel readers' work memory is its own), whose glide
// marks go into the engine base's group mark lists, and whose services are
// the engine's routing, meters and voice monitor.
//
// The engine owns one and renders every voice through Render. Threads: built
// on the control thread with the engine; Render runs on the render thread of
// the share it is given.

#include "engine/render/VoiceRenderContext.h"

#include <cstdint>

class EngineBase;
struct Voice;

class EngineVoiceRenderContext : public VoiceRenderContext
{
public:
    // Points the views at the engine's scratch (left incomplete when the
    // engine has none: nothing renders then). std::bad_alloc when the kernel
    // work memory cannot be had. Control thread, after the engine base.
    explicit EngineVoiceRenderContext(EngineBase& engine);
    ~EngineVoiceRenderContext() override;

    // Takes the engine's current sample rate and preview gain (written only
    // when they changed). The rendering thread, before the shares split.
    void BeginSubBlock() noexcept;
    // Renders the voice for one sub-block into channels (the first
    // voice.renderChannels of them), taking the engine's current sample
    // rate and preview gain, and hands what the voice showed for the
    // watched group to the engine's voice monitor. Render thread of share.
    void Render(int32_t share, int32_t sampleClock, float* const* channels, Voice& voice,
                int32_t frames) noexcept;

    void MarkGroupVolume(int32_t share, Group& group) noexcept override;
    void MarkGroupPan(int32_t share, Group& group) noexcept override;
    ModReadout* GetModReadout(const Voice& voice, int32_t share) noexcept override;
    int32_t GetGroupRouting(const Voice& voice, int32_t source, int32_t output) noexcept override;
    PeakMeter* GetVoiceMeters(const Voice& voice, VoiceMeterBank bank, int32_t share) noexcept override;

private:
    EngineBase& engine;
    VoiceRenderMemory kernelMemory; // only its kernel work memory is used
    ModReadout readouts[RENDER_SHARES];
};
