#include "engine/render/VoiceRenderer.h"

#include "engine/base/VoiceFade.h"
#include "engine/model/Group.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/render/VoiceRenderHead.h"
#include "engine/samples/Sample.h"
#include "platform/rt/PF_Realtime.h"

#include <algorithm>

namespace
{
// The sample's channel records of its storage format, or null when they do
// not cover its channels (its data are not in memory).
const SampleChannelRecord* RecordsOf(Sample& sample) noexcept
{
    const SampleDataArray* array = sample.DataArray(sample.storageFormat);
    if (array == nullptr || sample.channelCount < 1 ||
        array->GetCount() < static_cast<uint32_t>(sample.channelCount))
        return nullptr;
    return array->At(0);
}
} // namespace

void RenderVoice(VoiceRenderContext& context, int32_t share, int32_t sampleClock,
                 float* const* outputChannelBuffers, Voice& voice, int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    if (frames <= 0)
        return;
    frames = std::min(frames, RENDER_MAX_FRAMES);
    if (voice.startDelay < 0)
        voice.startDelay = 0;
    if (voice.startDelay >= frames)
    {
        voice.startDelay -= frames;
        return;
    }
    Sample* sample = voice.sample;
    if (sample == nullptr)
        return;
    sample->MarkUsed();

    if (sample->purged)
    {
        // Nothing to play: a release-trigger voice ends at once, any other
        // when it is released (silent until then).
        if (voice.group != nullptr && voice.group->releaseTrigger)
            voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
        else if (voice.fade.fadeStage == VoiceFade::STAGE_FADING_OUT)
            voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
        voice.startDelay = 0;
        return;
    }

    if (!context.Scratch(share).IsComplete())
        return;
    const SampleChannelRecord* records = nullptr;
    switch (sample->storageFormat)
    {
    case static_cast<int32_t>(SampleFormat::INT16):
        if ((records = RecordsOf(*sample)) != nullptr)
            VoiceRenderInt16(context, share, sampleClock, outputChannelBuffers, voice, records, frames);
        break;
    case static_cast<int32_t>(SampleFormat::INT24):
        if ((records = RecordsOf(*sample)) != nullptr)
            VoiceRenderInt24(context, share, sampleClock, outputChannelBuffers, voice, records, frames);
        break;
    case static_cast<int32_t>(SampleFormat::FLOAT32):
        if ((records = RecordsOf(*sample)) != nullptr)
            VoiceRenderFloat(context, share, sampleClock, outputChannelBuffers, voice, records, frames);
        break;
    default:
        // Not a storage format: nothing can sound, the voice ends now.
        voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
        break;
    }
}

bool HasRenderHead(int32_t storageFormat) noexcept
{
    return IsValidSampleFormat(storageFormat);
}
