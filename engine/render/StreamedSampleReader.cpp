#include "engine/render/StreamedSampleReader.h"

#include "engine/base/VoiceFade.h"
#include "engine/content/Settings.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/model/ZoneLoop.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/playmodes/SincTable.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/SampleReadRules.h"
#include "engine/render/VoiceRenderContext.h"
#include "engine/samples/ReadTick.h"
#include "engine/samples/Sample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
using namespace samplereadrules;

// The voice's stream-reader flag that keeps the ring readers from reading
// across the ring's wrap point (set at voice start, cleared when the voice
// enters the ring while shifting pitch).
constexpr int32_t RING_NO_WRAP = 0;

const ZoneLoop NO_LOOP_RECORD{};

// The guards of a head without a block: 32 zero elements of the widest format.
alignas(16) const std::byte ZERO_GUARDS[2 * SAMPLE_GUARD_FRAMES * 4] = {};

int64_t FloorDivide(int64_t value, int64_t divisor) noexcept
{
    int64_t q = value / divisor;
    return value % divisor < 0 ? q - 1 : q;
}

int32_t PositiveModulo(int64_t value, int64_t modulus) noexcept
{
    int64_t r = value % modulus;
    return static_cast<int32_t>(r < 0 ? r + modulus : r);
}

const ZoneLoop& CurrentLoop(const Voice& voice) noexcept
{
    if (voice.loops == nullptr || voice.loopIndex < 0 || voice.loopIndex > Voice::NO_LOOP)
        return NO_LOOP_RECORD;
    return voice.loops[voice.loopIndex];
}

int64_t PlayEnd(const Voice& voice) noexcept
{
    return static_cast<int64_t>(voice.SampleFrames()) + voice.endOffset;
}

int64_t LoopEnd(const Voice& voice) noexcept
{
    return static_cast<int64_t>(voice.loopStart) + voice.loopLength;
}

// The current loop plays: it is entered (mode above 2), ends at or after the
// start frame and inside the playable range.
bool LoopActive(const Voice& voice, const ZoneLoop& loop) noexcept
{
    const int64_t end = LoopEnd(voice);
    return loop.mode > 2 && voice.loopLength > 0 && end >= voice.startPosition && end <= PlayEnd(voice);
}

int32_t HalfWidth(const SincTable& table) noexcept
{
    return (table.taps - 1) >> 1;
}

// The segment words are read by the streaming worker while they change.
int32_t LoadWord(const int32_t& word) noexcept
{
    return std::atomic_ref<const int32_t>(word).load(std::memory_order_relaxed);
}

void StoreWord(int32_t& word, int32_t value) noexcept
{
    std::atomic_ref<int32_t>(word).store(value, std::memory_order_relaxed);
}

void StoreRequest(StreamSegment& segment, int64_t start, int32_t cutLength, int32_t resumeStart) noexcept
{
    StoreWord(segment.frame, resumeStart);
    StoreWord(segment.mode, cutLength);
    StoreWord(segment.segment, ClampToInt(start));
}

// The read slot of channel c's ring: the ring's frame 0 is the slot's frame 0.
template <class F> SampleReadSlot RingSlot(const Voice& voice, int32_t c) noexcept
{
    const auto* ring = reinterpret_cast<const std::byte*>(voice.streamSlotBuffers[c]);
    SampleReadSlot slot;
    slot.storageBase = ring - SAMPLE_GUARD_FRAMES * F::BYTES;
    slot.readPointer = ring;
    slot.frameCount = voice.streamRingFrames;
    return slot;
}

// Copies the last frames of every channel's head into the ring's last
// indexes, where their positions map: the interpolation window of the first
// frames after the head reaches back into them.
template <class F>
void CopyHistory(const Voice& voice, const SampleChannelRecord* records, int32_t channels, int32_t resident,
                 int32_t history) noexcept
{
    const int32_t count = 2 * history;
    const int32_t ring = voice.streamRingFrames;
    if (resident - count < 0 || ring - count < 0)
        return;
    for (int32_t c = 0; c < channels; ++c)
    {
        const std::byte* head = records[c].FrameZero(F::FORMAT);
        if (head == nullptr || voice.streamSlotBuffers[c] == nullptr)
            continue;
        std::memcpy(voice.streamSlotBuffers[c] + static_cast<ptrdiff_t>(ring - count) * F::BYTES,
                    head + static_cast<ptrdiff_t>(resident - count) * F::BYTES,
                    static_cast<size_t>(count) * F::BYTES);
    }
}

// A ring half was not loaded in time: the block fades out over its whole
// length and the voice ends.
void FadeOutDropout(VoiceRenderContext& context, VoiceRenderScratch& scratch, int32_t channels, int32_t blockLength,
                    Voice& voice) noexcept
{
    voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
    const float n = static_cast<float>(blockLength);
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t k = 0; k < blockLength; ++k)
            scratch.channels[c][k] *= 1.0f - static_cast<float>(k) / n;
    context.CountStreamDropout();
}

enum class ReadKind
{
    COPY,
    CONSTANT,
    MODULATED,
};
} // namespace

template <class F> SampleReadSlot HeadSlot(const SampleChannelRecord& record) noexcept
{
    SampleReadSlot slot;
    if (record.block.IsAllocated())
        AttachSlot<F>(slot, reinterpret_cast<const std::byte*>(record.block.GetData()),
                      record.ResidentFrames(F::FORMAT));
    else
        AttachSlot<F>(slot, ZERO_GUARDS, 0);
    return slot;
}

void UpdateStreamPosition(VoiceRenderContext& context, Voice& voice, int32_t backReach) noexcept
{
    if (voice.loopHeldInRing || voice.sample == nullptr)
        return;
    const int32_t ring = voice.streamRingFrames;
    if (ring < 2)
        return;
    const int32_t halfFrames = ring / 2;
    int64_t offset = voice.streamRingPhase;
    int64_t x = static_cast<int64_t>(voice.position) + offset;
    int32_t half = std::min(PositiveModulo(x, ring) / halfFrames, 1);
    int64_t base = FloorDivide(x, halfFrames) * halfFrames - offset;
    const int64_t headEnd =
        static_cast<int64_t>(voice.sample->ResidentFrames()) + voice.sample->firstResidentFrame;

    if (!voice.ringOnly && headEnd >= base + 2 * static_cast<int64_t>(halfFrames))
    {
        // Far before the head's end the voice reads the head: the half its
        // position maps to is next needed one ring later.
        StoreRequest(voice.requestedSegment[half], base + 2 * static_cast<int64_t>(halfFrames), 0,
                     LoadWord(voice.requestedSegment[half].frame));
    }
    else
    {
        if (voice.halfPending[half] &&
            PositiveModulo(x, halfFrames) < LoadWord(voice.requestedSegment[half].mode))
        {
            // The half already holds the loop's wrap, which the voice has not
            // passed yet: plan with the mapping that holds after the wrap.
            offset = PositiveModulo(offset + voice.loopLength, ring);
            x = static_cast<int64_t>(voice.position) - voice.loopLength + offset;
            half = std::min(PositiveModulo(x, ring) / halfFrames, 1);
            base = FloorDivide(x, halfFrames) * halfFrames - offset;
        }
        const int32_t other = 1 - half;
        // A half the voice reads (or is about to) that was never asked for
        // (a voice entering the ring on its first pass, without a head or
        // from a start beyond it) is asked for at its own frames.
        if (LoadWord(voice.requestedSegment[half].segment) < 0 && headEnd <= voice.position)
            StoreRequest(voice.requestedSegment[half], base, 0, -1);
        // The other half lies just behind the voice too: it is asked for anew
        // only once no read reaches back into it.
        const int32_t reach = std::clamp(backReach, 0, halfFrames / 4);
        if (!voice.ringOnly || PositiveModulo(x, halfFrames) >= reach)
        {
            const int64_t start = base + halfFrames;
            int32_t cutLength = 0;
            int32_t resumeStart = LoadWord(voice.requestedSegment[other].frame);
            int32_t crossfade = 0;
            const ZoneLoop& loop = CurrentLoop(voice);
            // A loop played once more at most is not unrolled: after its last
            // pass the voice plays on beyond the loop end.
            if (LoopActive(voice, loop) && loop.loopCount != 1 && voice.loopRepeatsLeft != 1)
            {
                const int64_t d = LoopEnd(voice) - start;
                if (d > 0 && d <= halfFrames)
                {
                    if (d != halfFrames)
                    {
                        cutLength = static_cast<int32_t>(d);
                        resumeStart = voice.loopStart;
                    }
                    voice.halfPending[other] = 1;
                }
                if (loop.alternatingLoop == 0)
                {
                    const int32_t xf = loop.xfadeLength;
                    crossfade = voice.loopStart < xf    ? voice.loopStart
                                : voice.loopLength < xf ? voice.loopLength
                                                        : xf;
                    crossfade = std::max(crossfade, 0);
                }
                StoreWord(voice.loopSegment[1], voice.loopLength);
                StoreWord(voice.loopSegment[2], ClampToInt(LoopEnd(voice)));
            }
            StoreWord(voice.loopSegment[0], crossfade);
            StoreRequest(voice.requestedSegment[other], start, cutLength, resumeStart);
        }
    }

    if (!voice.IsSegmentCurrent(0) || !voice.IsSegmentCurrent(1))
    {
        voice.TakeLoadStamp(ReadTick());
        context.RequestStreamRefill();
    }
}

template <class F>
void ReadStreamedSamples(VoiceRenderContext& context, int32_t share, Voice& voice,
                         const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                         float pitch) noexcept
{
    blockLength = std::min(blockLength, RENDER_MAX_FRAMES);
    if (blockLength <= 0 || voice.sample == nullptr || records == nullptr)
        return;
    const Sample& sample = *voice.sample;
    VoiceRenderScratch& scratch = context.Scratch(share);
    const int32_t channels = std::clamp(sample.channelCount, 1, RENDER_MAX_CHANNELS);

    float* factors = scratch.modulation[0];
    if (hasPitchArray)
        for (int32_t k = 0; k < blockLength; ++k)
            factors[k] = SanitiseStep(factors[k]);

    // Once per call: the ratio, the read kind and the interpolation margin.
    const float ratio = VoicePitchRatio(voice, pitch, CurrentLoop(voice));
    voice.playbackRate = ratio;
    const bool shifts = hasPitchArray || std::fabs(ratio - 1.0f) > UNITY_TOLERANCE;
    const ReadKind kind = hasPitchArray ? ReadKind::MODULATED : shifts ? ReadKind::CONSTANT : ReadKind::COPY;
    const SincTable* above = voice.interpTables[0];
    const SincTable* below = voice.interpTables[1];
    if (above == nullptr || below == nullptr)
        above = below = nullptr;
    int32_t margin = 8;
    if (above != nullptr)
        margin = ratio > 1.0f ? static_cast<int32_t>(HalfWidth(*above) * static_cast<double>(ratio) + 1.0)
                              : HalfWidth(*below);
    const int32_t history = above != nullptr && hasPitchArray ? 4 * margin : margin;
    const FormatResamplers& readers = ResampleKernels().For(F::FORMAT);
    const int32_t resident = records[0].ResidentFrames(F::FORMAT);
    const int32_t ring = voice.streamRingFrames;
    bool ringReady = ring >= 2 && voice.streamSlotCount >= channels;
    for (int32_t c = 0; c < channels && ringReady; ++c)
        ringReady = voice.streamSlotBuffers[c] != nullptr;

    int32_t remaining = blockLength;
    int32_t done = 0;
    // Every pass produces output, wraps a loop or ends the voice; the bound
    // only guards against loop data that would make passes produce nothing.
    int32_t passesLeft = 4 * blockLength + 64;
    for (;;)
    {
        const ZoneLoop& loop = CurrentLoop(voice);
        if (loop.changed && voice.loops != nullptr)
        {
            voice.loopStart = loop.loopStart;
            voice.loopLength = LoopLengthOf(loop);
        }
        const bool active = LoopActive(voice, loop);
        const int64_t headEnd =
            static_cast<int64_t>(resident) - (shifts ? margin : 0) + sample.firstResidentFrame;

        UpdateStreamPosition(context, voice, history);

        if (!voice.ringOnly && headEnd <= voice.position)
        {
            if (!ringReady)
            {
                // Nothing to read beyond the head.
                voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
                break;
            }
            if (shifts)
            {
                CopyHistory<F>(voice, records, channels, resident, history);
                voice.streamReaderFlags[RING_NO_WRAP] = 0;
            }
            voice.ringOnly = 1;
        }
        const bool fromRing = voice.ringOnly != 0;

        const int32_t index = std::max(voice.GetReadIndex(), -SAMPLE_GUARD_FRAMES);
        int64_t limit = active ? LoopEnd(voice) - voice.position : PlayEnd(voice) - voice.position;
        if (voice.position < headEnd)
            limit = std::min(limit, headEnd - voice.position);

        // The ring is read only where the worker has finished with it: the
        // half under the position must hold what the voice asked for, and
        // while the next half does not, the pass stops where its reads
        // (with the interpolation's reach ahead) would enter it. A voice
        // that cannot go on has run dry: it ends with the dropout fade
        // below, unless all it had left were the frames of that reach.
        if (fromRing && ringReady)
        {
            const int32_t halfFrames = ring / 2;
            const int32_t at = PositiveModulo(index, ring);
            const int32_t half = std::min(at / halfFrames, 1);
            const int32_t reach = kind == ReadKind::COPY ? 0 : history;
            bool dry = !voice.IsSegmentCurrent(half);
            if (!dry && !voice.IsSegmentCurrent(1 - half))
            {
                const int64_t room = static_cast<int64_t>(half + 1) * halfFrames - at - reach;
                dry = room < 1 && limit > 0;
                limit = std::min(limit, room);
            }
            if (dry)
            {
                if (!active && PlayEnd(voice) - voice.position <= reach)
                    voice.fade.fadeStage = VoiceFade::STAGE_FINISHED; // the end: no dropout
                else
                    FadeOutDropout(context, scratch, channels, blockLength, voice);
                break;
            }
        }
        const int32_t readLimit = ClampToInt(limit + 1);

        const int32_t passRemaining = remaining;
        float p = 1.0f;
        int32_t q = 1;
        for (int32_t c = 0; c < channels; ++c)
        {
            SampleReadSlot slot = fromRing ? RingSlot<F>(voice, c) : HeadSlot<F>(records[c]);
            slot.readOffset = index;
            slot.ringIndex = slot.frameCount > 0 ? index % slot.frameCount : 0;
            slot.readPointer = slot.storageBase + SAMPLE_GUARD_FRAMES * F::BYTES;
            slot.noWrap = voice.streamReaderFlags[RING_NO_WRAP];
            remaining = passRemaining;
            float* out = scratch.channels[c] + done;
            switch (kind)
            {
            case ReadKind::COPY:
                q = 1;
                readers.copyRingBlock(slot, out, q, remaining, readLimit);
                break;
            case ReadKind::CONSTANT:
                p = 1.0f + voice.positionFraction;
                readers.readStreamConstant(slot, above, below, *scratch.kernel, out, p, ratio, remaining,
                                           readLimit);
                q = static_cast<int32_t>(p);
                break;
            case ReadKind::MODULATED:
                p = 1.0f + voice.positionFraction;
                readers.readStreamModulated(slot, above, below, *scratch.kernel, out, factors + done, p,
                                            ratio, remaining, readLimit);
                q = static_cast<int32_t>(p);
                break;
            }
        }
        voice.position = ClampToInt(static_cast<int64_t>(voice.position) + q - 1);
        voice.positionFraction = shifts ? p - static_cast<float>(q) : 0.0f;

        if (remaining > 0)
        {
            done = blockLength - remaining;
            if (active && voice.position >= LoopEnd(voice))
            {
                voice.loopTuningActive = 1;
                voice.UpdateRingHalves();
                bool exhausted = false;
                if (voice.loopRepeatsLeft > 0)
                    exhausted = --voice.loopRepeatsLeft < 1;
                voice.loopExitPosition = voice.position;
                const int32_t passedLength = voice.loopLength;
                voice.position -= passedLength;
                if (exhausted)
                {
                    voice.AdvanceLoop();
                    // Played on beyond the loop end: the ring holds the
                    // frames after it where they were before the wrap.
                    if (voice.position == voice.loopExitPosition && !voice.loopHeldInRing)
                        voice.streamRingPhase =
                            PositiveModulo(static_cast<int64_t>(voice.streamRingPhase) - passedLength,
                                           voice.streamRingFrames);
                }
                if (--passesLeft > 0)
                    continue;
            }
        }

        // A half that is not loaded in time: the worker fell behind. A voice
        // that has reached the sample's end reads nothing more: no dropout.
        const bool atEnd = !active && voice.position >= PlayEnd(voice);
        if (voice.position >= headEnd && ringReady && !atEnd)
        {
            const int32_t half =
                std::min(PositiveModulo(static_cast<int64_t>(voice.position) + voice.streamRingPhase, ring) /
                             (ring / 2),
                         1);
            if (!voice.IsSegmentCurrent(half))
                FadeOutDropout(context, scratch, channels, blockLength, voice);
        }
        if (atEnd)
            voice.fade.fadeStage = VoiceFade::STAGE_FINISHED;
        if (remaining > 0 && voice.fade.fadeStage != VoiceFade::STAGE_FINISHED && --passesLeft > 0)
            continue;
        break;
    }

    if (remaining > 0)
    {
        const int32_t produced = blockLength - remaining;
        for (int32_t c = 0; c < channels; ++c)
            std::memset(scratch.channels[c] + produced, 0, sizeof(float) * static_cast<size_t>(remaining));
    }
}

void ReadStreamedSamplesFloat(VoiceRenderContext& context, int32_t share, Voice& voice,
                              const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                              float pitch) noexcept
{
    ReadStreamedSamples<SampleFloat32>(context, share, voice, records, blockLength, hasPitchArray, pitch);
}

void ReadStreamedSamplesInt24(VoiceRenderContext& context, int32_t share, Voice& voice,
                              const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                              float pitch) noexcept
{
    ReadStreamedSamples<SampleInt24>(context, share, voice, records, blockLength, hasPitchArray, pitch);
}

void ReadStreamedSamplesInt16(VoiceRenderContext& context, int32_t share, Voice& voice,
                              const SampleChannelRecord* records, int32_t blockLength, bool hasPitchArray,
                              float pitch) noexcept
{
    ReadStreamedSamples<SampleInt16>(context, share, voice, records, blockLength, hasPitchArray, pitch);
}

QUAVERLY_STREAMED_READER_DECLARE(, SampleInt16)
QUAVERLY_STREAMED_READER_DECLARE(, SampleInt24)
QUAVERLY_STREAMED_READER_DECLARE(, SampleFloat32)
