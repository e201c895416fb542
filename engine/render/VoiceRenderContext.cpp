#include "engine/render/VoiceRenderContext.h"

#include "engine/model/Group.h"
#include "engine/playmodes/Voice.h"

#include <new>

VoiceRenderContext::VoiceRenderContext()
{
    for (auto& share : scratch)
    {
        void* memory = ::operator new(sizeof(VoiceRenderScratch), std::align_val_t{alignof(VoiceRenderScratch)});
        share.reset(static_cast<VoiceRenderScratch*>(memory));
    }
}

VoiceRenderContext::~VoiceRenderContext() = default;

void VoiceRenderContext::ScratchDeleter::operator()(VoiceRenderScratch* p) const noexcept
{
    ::operator delete(p, std::align_val_t{alignof(VoiceRenderScratch)});
}

ModReadout* VoiceRenderContext::GetModReadout(const Voice&) noexcept
{
    return nullptr;
}

int32_t VoiceRenderContext::GetGroupRouting(const Voice& voice, int32_t source, int32_t output) noexcept
{
    const int32_t outputs = voice.renderChannels;
    if (voice.group == nullptr || outputs < 1 || outputs > ROUTING_TABLE_COUNT)
        return 0;
    return voice.group->outRouting[outputs - 1].Get(source, output);
}

PeakMeter* VoiceRenderContext::GetVoiceMeters(const Voice&, VoiceMeterBank, int32_t) noexcept
{
    return nullptr;
}

void VoiceRenderContext::ProcessVoiceModule(int32_t, int32_t, Voice&, float*, int32_t, int32_t) noexcept {}

int32_t VoiceRenderContext::ProcessVoiceChain(int32_t, int32_t, Voice&, int32_t, int32_t channels,
                                              int32_t) noexcept
{
    return channels;
}
