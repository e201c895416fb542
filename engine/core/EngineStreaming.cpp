// Disk streaming on the engine's side: its client of the streaming
// extension, the refill of streamed voices' rings, the render's streaming
// step and the buffer statistics. The design note is in Engine.h.

#include "engine/core/Engine.h"

#include "ab/src/ProcessorProxy.h"
#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/samples/ExtensionModules.h"
#include "engine/samples/ReadTick.h"
#include "engine/samples/Sample.h"
#include "engine/samples/StreamFrameReader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// The voice's streamWorkerBusy mark.
constexpr uint8_t STREAM_CLOSED = 0;  // not open to the worker (never streamed, or released)
constexpr uint8_t STREAM_CLAIMED = 1; // the worker fills the voice's ring now
constexpr uint8_t STREAM_OPEN = 2;    // a streamed voice the worker may claim

constexpr int32_t CPU_GUARD_PERCENT = 95;

std::atomic_ref<uint8_t> Mark(Voice& voice) noexcept
{
    return std::atomic_ref<uint8_t>(voice.streamWorkerBusy);
}

int32_t LoadWord(const int32_t& word) noexcept
{
    return std::atomic_ref<const int32_t>(word).load(std::memory_order_relaxed);
}

// Mixes frames lo .. hi - 1 of a span (at `span`, whose first frame is
// `first`) with the frames one loop earlier (at `earlier`, whose first frame
// is lo - loop length), linearly over the crossfade that ends at loopEnd: the
// gain of the earlier frame grows from 0 at loopEnd - length by 1 / length
// per frame. In the storage format of F.
template <class F>
void MixCrossfade(std::byte* span, int64_t first, const std::byte* earlier, int64_t lo, int64_t hi,
                  int64_t loopEnd, int32_t length) noexcept
{
    const float step = 1.0f / static_cast<float>(length);
    for (int64_t f = lo; f < hi; ++f)
    {
        std::byte* x = span + (f - first) * F::BYTES;
        const float g = static_cast<float>(f - (loopEnd - length)) * step;
        const float a = F::Decode(x);
        const float b = F::Decode(earlier + (f - lo) * F::BYTES);
        F::Encode(x, a * (1.0f - g) + b * g);
    }
}
} // namespace

// ---------------------------------------------------------------------------
// The client.

void EngineStreamClient::ServeStreams() noexcept
{
    if (engine.refillRequested.exchange(false, std::memory_order_acq_rel))
        engine.ServiceStreamsNow();
}

void EngineStreamClient::ReallocateStreamingMemory()
{
    engine.AllocateStreamingMemory(true);
}

bool Engine::OpenStreamingClient()
{
    const StreamingExports* exports = GetStreamingExports();
    if (exports == nullptr)
        return false;
    if (samplePool.streamingClientId >= 0)
        return true;
    samplePool.streamingClientId = std::max(exports->initialize(), -1);
    return samplePool.streamingClientId >= 0;
}

void Engine::CloseStreamingClient()
{
    const StreamingExports* exports = GetStreamingExports();
    if (exports != nullptr && samplePool.streamingClientId >= 0)
        exports->terminate(samplePool.streamingClientId);
    samplePool.streamingClientId = -1;
}

void Engine::SetStreamingBufferSize(int64_t bytes)
{
    const StreamingExports* exports = GetStreamingExports();
    if (exports == nullptr || samplePool.streamingClientId < 0)
        return;
    const uint32_t flags = Settings::Values().disableOSDiskCache ? STREAMING_FLAG_DROP_CACHE : 0;
    exports->setBufferSize(samplePool.streamingClientId, std::max<int64_t>(bytes, 0), flags);
}

// ---------------------------------------------------------------------------
// Serving.

void Engine::ServeStreamingAfterBlock() noexcept
{
    if (!IsStreamingAvailable() || !refillRequested.load(std::memory_order_relaxed))
        return;
    if (offline)
    {
        if (hostProcessor != nullptr)
            hostProcessor->SetCpuGuard(false, CPU_GUARD_PERCENT);
        ServiceStreamsNow();
    }
    else
    {
        if (hostProcessor != nullptr)
            hostProcessor->SetCpuGuard(true, CPU_GUARD_PERCENT);
        StreamingWorker::Signal();
    }
}

void Engine::ServiceStreamsNow() noexcept
{
    std::lock_guard<std::mutex> serve(streamServeLock);
    refillRequested.store(false, std::memory_order_relaxed);
    ServeStreamingVoices();
}

void Engine::ServeStreamingVoices() noexcept
{
    if (streamingMemoryMissing.load(std::memory_order_acquire))
        return;
    // The pool's chunks change only while the worker is held idle (and the
    // offline pass runs under the engine lock, as every pool change does).
    for (RecordChunk<Voice>* chunk = voices.chunks; chunk != nullptr; chunk = chunk->next)
    {
        Voice* records = chunk->Records();
        for (int32_t k = 0; k < chunk->count; ++k)
            if (Mark(records[k]).load(std::memory_order_relaxed) == STREAM_OPEN)
                RefillVoiceStream(records[k]);
    }
}

bool Engine::ClaimStreamedVoiceForRelease(Voice& voice) noexcept
{
    uint8_t expected = STREAM_OPEN;
    if (Mark(voice).compare_exchange_strong(expected, STREAM_CLOSED, std::memory_order_acq_rel))
        return true;
    return expected != STREAM_CLAIMED;
}

void Engine::OpenVoiceToStreamWorker(Voice& voice) noexcept
{
    // Everything the voice's set-up wrote before is visible to a worker that
    // claims it.
    Mark(voice).store(STREAM_OPEN, std::memory_order_release);
}

void Engine::RefillVoiceStream(Voice& voice) noexcept
{
    uint8_t expected = STREAM_OPEN;
    if (!Mark(voice).compare_exchange_strong(expected, STREAM_CLAIMED, std::memory_order_acq_rel))
        return;
    RefillClaimedVoice(voice);
    Mark(voice).store(STREAM_OPEN, std::memory_order_release);
}

void Engine::RefillClaimedVoice(Voice& voice) noexcept
{
    Sample* sample = voice.sample;
    if (voice.free || !voice.sounding || sample == nullptr || sample->purged || !sample->streamsFromDisk ||
        !IsValidSampleFormat(sample->storageFormat))
        return;
    const int32_t ring = voice.streamRingFrames;
    const int32_t channels = std::clamp(sample->channelCount, 1, Voice::MAX_CHANNELS);
    if (ring < 2 || voice.streamSlotCount < channels || samplePool.streamingClientId < 0)
        return;
    const int32_t element = BytesPerElement(static_cast<SampleFormat>(sample->storageFormat));
    const int32_t halfFrames = ring / 2;

    for (int32_t half = 0; half < 2; ++half)
    {
        if (voice.IsSegmentCurrent(half))
            continue;
        // What the voice asks for now; the reader may ask for more while this
        // loads, and then finds the half not current again.
        StreamSegment want;
        want.segment = LoadWord(voice.requestedSegment[half].segment);
        want.mode = LoadWord(voice.requestedSegment[half].mode);
        want.frame = LoadWord(voice.requestedSegment[half].frame);

        std::byte* start[Voice::MAX_CHANNELS];
        for (int32_t c = 0; c < channels; ++c)
        {
            if (voice.streamSlotBuffers[c] == nullptr)
                return;
            start[c] = reinterpret_cast<std::byte*>(voice.streamSlotBuffers[c]) +
                       static_cast<ptrdiff_t>(half) * halfFrames * element;
        }
        // The frames up to the cut (the whole half without one), then the
        // frames from the resume position; a half that is to hold nothing
        // keeps what it holds.
        bool ok = true;
        if (want.segment >= 0)
        {
            const int32_t first = want.mode > 0 ? std::min(want.mode, halfFrames) : halfFrames;
            ok = LoadStreamSpan(voice, want.segment, first, start, 0);
            if (ok && first < halfFrames)
            {
                if (want.frame >= 0)
                    ok = LoadStreamSpan(voice, want.frame, halfFrames - first, start, first);
                else
                    for (int32_t c = 0; c < channels; ++c)
                        std::memset(start[c] + static_cast<ptrdiff_t>(first) * element, 0,
                                    static_cast<size_t>(halfFrames - first) * element);
            }
        }
        if (!ok)
            continue; // the file cannot be read now: the half stays as it is

        // The frames are in place before the descriptor says so.
        std::atomic_ref<double>(voice.loadStamp).store(ReadTick(), std::memory_order_relaxed);
        voice.PublishSegment(half, want);
    }
}

bool Engine::LoadStreamSpan(Voice& voice, int64_t first, int32_t count, std::byte* const* halfStart,
                            int32_t at) noexcept
{
    const Sample& sample = *voice.sample;
    const auto format = static_cast<SampleFormat>(sample.storageFormat);
    const int32_t element = BytesPerElement(format);
    const int32_t channels = std::clamp(sample.channelCount, 1, Voice::MAX_CHANNELS);
    const int32_t client = samplePool.streamingClientId;
    std::byte* span[Voice::MAX_CHANNELS];
    for (int32_t c = 0; c < channels; ++c)
        span[c] = halfStart[c] + static_cast<ptrdiff_t>(at) * element;
    if (count <= 0)
        return true;
    if (!ReadStreamFrames(client, sample, first, count, span))
        return false;

    // The loop crossfade the reader asked for, over the part of the span
    // that lies before the loop end.
    const int32_t length = LoadWord(voice.loopSegment[0]);
    const int32_t loopLength = LoadWord(voice.loopSegment[1]);
    const int64_t loopEnd = LoadWord(voice.loopSegment[2]);
    if (length <= 0 || loopLength <= 0)
        return true;
    const int64_t lo = std::max(first, loopEnd - length);
    const int64_t hi = std::min(first + count, loopEnd);
    if (lo >= hi || hi - lo > streamSlotBytes / element)
        return true;
    std::byte* earlier[Voice::MAX_CHANNELS];
    for (int32_t c = 0; c < channels; ++c)
    {
        if (streamingScratchAreas[c] == nullptr)
            return true;
        earlier[c] = reinterpret_cast<std::byte*>(streamingScratchAreas[c]);
    }
    if (!ReadStreamFrames(client, sample, lo - loopLength, static_cast<int32_t>(hi - lo), earlier))
        return false;
    for (int32_t c = 0; c < channels; ++c)
        switch (format)
        {
        case SampleFormat::INT16:
            MixCrossfade<SampleInt16>(span[c], first, earlier[c], lo, hi, loopEnd, length);
            break;
        case SampleFormat::INT24:
            MixCrossfade<SampleInt24>(span[c], first, earlier[c], lo, hi, loopEnd, length);
            break;
        case SampleFormat::FLOAT32:
            MixCrossfade<SampleFloat32>(span[c], first, earlier[c], lo, hi, loopEnd, length);
            break;
        }
    return true;
}

// ---------------------------------------------------------------------------
// Statistics and group loading.

double Engine::GetStreamBufferFill()
{
    GP_Lock lock(engineLock);
    double fill = 0.0;
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (v->streamRingFrames <= 0)
            continue;
        const double load = std::atomic_ref<double>(v->loadStamp).load(std::memory_order_relaxed);
        const double request = v->lastStamp;
        const double previous = v->previousStamp;
        if (load < 0.0 || previous < 0.0 || load <= previous)
            continue;
        fill = std::max(fill, (load - request) / (load - previous));
    }
    return fill;
}

uint32_t Engine::GetStreamDropoutCount() const noexcept
{
    return voiceRenderer.streamDropouts.load(std::memory_order_relaxed);
}

bool Engine::CompleteStreamingMode(Program& program, int32_t groupIndex)
{
    Group* group = program.GetGroup(groupIndex);
    if (group == nullptr || group->playback.mode != static_cast<int32_t>(PlaybackModeId::STREAMING))
        return false;
    bool streams = IsStreamingAvailable();
    for (int32_t z = 0; streams && z < program.GetZoneCount(); ++z)
    {
        const Zone* zone = program.GetZone(z);
        if (zone == nullptr || zone->groupIdx != groupIndex || zone->sample == nullptr)
            continue;
        const PathKind kind = zone->sample->path.GetKind();
        streams = kind == PathKind::Plain || kind == PathKind::InMonolith;
    }
    if (!streams)
        group->playback.mode = static_cast<int32_t>(PlaybackModeId::SAMPLER);
    return streams;
}
