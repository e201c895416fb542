// The file preview: the user interface's requests, and the audio-thread
// half that plays the file with one ordinary voice of the voice pool,
// outside every slot, into Rack output previewOutput.
//
// The user interface moves the state from idle or loaded (0, 1) to start
// requested (3) after it loaded the file, from playing (2) to stop requested
// (4), and from loaded back to idle when it releases the file. The render
// acts on 3 and 4; the end of the preview voice (Engine::FreeVoice) sets
// loaded. A start that finds no free voice or cannot activate the voice also
// leaves the state at loaded, from which the file can be released or started
// again. A start requested while a suspend is fading or in force waits for the
// resume. The state is the only hand-over: the user interface writes the
// preview's file and positions only in states 0 and 1, before it publishes a
// start, and the render reads them only in states 3 and 4.

#include "engine/core/Engine.h"

#include "engine/samples/Sample.h"

namespace
{
// The load flags of a preview file read from a plain file or a container
// member.
constexpr uint32_t PREVIEW_FILE_FLAGS = 0xF000;
} // namespace

// ---------------------------------------------------------------------------
// Requests of the user interface.

bool Engine::IsPreviewIdle() const noexcept
{
    const int32_t state = previewState.load(std::memory_order_acquire);
    return state == PREVIEW_IDLE || state == PREVIEW_LOADED;
}

void Engine::StopFilePreviewNow()
{
    // From loaded only: the render has retired the preview voice, so nothing
    // plays the file any more, and no start can be on its way.
    int32_t loaded = PREVIEW_LOADED;
    if (!previewState.compare_exchange_strong(loaded, PREVIEW_IDLE, std::memory_order_acq_rel))
        return;
    Sample* sample = previewSample;
    previewSample = nullptr;
    if (sample != nullptr && sample->previewMark != 0)
        samplePool.ReleaseSample(sample, true);
}

void Engine::StartFilePreview(const Path& path)
{
    if (!IsPreviewIdle())
        return;
    StopFilePreviewNow();
    previewStart = 0;
    previewEnd = 0;
    previewLoops = nullptr;
    const PathKind kind = path.GetKind();
    const uint32_t flags = kind == PathKind::Plain || kind == PathKind::InMonolith ? PREVIEW_FILE_FLAGS : 0;
    Sample* sample = samplePool.LoadSample(path, flags);
    if (sample == nullptr)
        return; // the preview stays idle
    sample->previewMark = 1;
    previewSample = sample;
    // Published last: the render reads the file once it sees the request.
    previewState.store(PREVIEW_START_REQUESTED, std::memory_order_release);
}

void Engine::RequestPreviewStop() noexcept
{
    int32_t playing = PREVIEW_PLAYING;
    previewState.compare_exchange_strong(playing, PREVIEW_STOP_REQUESTED, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// The render's half.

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
