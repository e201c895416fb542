// The audio-thread half of the file preview: one ordinary voice of the voice
// pool, outside every slot, playing the loaded file into Rack output
// previewOutput.
//
// The user interface moves the state from idle or loaded (0, 1) to start
// requested (3) after it loaded the file, from playing (2) to stop requested
// (4), and from loaded back to idle when it releases the file. The render
// acts on 3 and 4; the end of the preview voice (Engine::FreeVoice) sets
// loaded. A start that finds no free voice or cannot activate the voice also
// leaves the state at loaded, from which the file can be released or started
// again. A start requested while a suspend is fading or in force waits for the
// resume.

#include "engine/core/Engine.h"

#include "engine/samples/Sample.h"

void Engine::UpdatePreviewVoice() noexcept
{
    const int32_t state = previewState.load(std::memory_order_acquire);
    if (state == PREVIEW_STOP_REQUESTED)
    {
        if (previewSample == nullptr)
            return;
        for (Voice* v = voices.first; v != nullptr; v = v->next)
        {
            if (!v->isPreview)
                continue;
            if (v->fade.fadeStage != VoiceFade::STAGE_FADING_OUT &&
                v->fade.fadeStage != VoiceFade::STAGE_FINISHED)
                v->FadeOut(0, Voice::FORCED_FADE_MS, true);
            break;
        }
        return;
    }
    // A suspend waits for every voice to end: a start waits for the resume.
    if (state != PREVIEW_START_REQUESTED || suspendCount.load(std::memory_order_acquire) > 0)
        return;

    Voice* voice = previewSample != nullptr ? voices.Take() : nullptr;
    if (voice == nullptr)
    {
        previewState.store(previewSample != nullptr ? PREVIEW_LOADED : PREVIEW_IDLE,
                           std::memory_order_release);
        return;
    }
    voice->Reset();
    voice->isPreview = 1;
    voice->sample = previewSample;
    voice->volume = previewGain;
    voice->position = previewStart;
    voice->startPosition = previewStart;
    voice->endOffset = previewEnd;
    voice->loops = previewLoops != nullptr ? previewLoops : previewDefaultLoops;
    voice->loopIndex = Voice::NO_LOOP;
    voice->outputIndex = previewOutput;
    voice->fade.fadeGain = 1.0f;
    if (!ActivateVoice(*voice, previewSample->streamsFromDisk))
    {
        voices.Release(voice);
        if (voices.first == nullptr)
            fadeDoneEvent.Set();
        previewState.store(PREVIEW_LOADED, std::memory_order_release);
        return;
    }
    previewState.store(PREVIEW_PLAYING, std::memory_order_release);
}
