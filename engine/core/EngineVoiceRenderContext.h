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

#include "engine/render/VoiceRenderContext.h"

#include <cstdint>

class EngineBase;
struct Voice;
struct VoiceMonitor;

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
    // rate and preview gain, and keeps what the voice showed for the watched
    // group for the voice monitor; order is the voice's place in the active
    // list. Render thread of share.
    void Render(int32_t share, int32_t sampleClock, float* const* channels, Voice& voice, int32_t frames,
                int32_t order) noexcept;
    // Writes what the voices of the sub-block showed into the voice monitor
    // (see above) and forgets it.
    void CommitReadouts() noexcept;

    void MarkGroupVolume(int32_t share, Group& group, float end, int32_t frames) noexcept override;
    void MarkGroupPan(int32_t share, Group& group, float end, int32_t frames) noexcept override;
    ModReadout* GetModReadout(const Voice& voice, int32_t share) noexcept override;
    int32_t GetGroupRouting(const Voice& voice, int32_t source, int32_t output) noexcept override;
    PeakMeter* GetVoiceMeters(const Voice& voice, VoiceMeterBank bank, int32_t share) noexcept override;

private:
    // A value for the monitor from the voice at place order (-1: none yet).
    struct ShownValue
    {
        VoiceMonitor* monitor = nullptr;
        float value = 0.0f;
        int32_t order = -1;
    };
    static constexpr int32_t SHOWN_VALUES = 3; // volume, pan, tune

    EngineBase& engine;
    VoiceRenderMemory kernelMemory; // only its kernel work memory is used
    ModReadout readouts[RENDER_SHARES];
    ShownValue shown[RENDER_SHARES][SHOWN_VALUES];
};
