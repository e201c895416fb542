/*
 * Runs one library instance as an engine effect, split between a control side that may read files
 * and an audio side that must not. Configure and FinishChannelChange build a replacement instance,
 * send it the stored values and commit it, all with the busy flag set. Process gives out silence
 * while that flag is set; otherwise it mixes the dry signal, delayed through the rings if wanted,
 * and runs the library on the block. The lock covers the flag, the channel counts and the handle
 * swap, while the tail state and the reported latency are atomics that can be read without it.
 */
#include "engine/effects/ConvolutionModule.h"

#include "engine/base/MemoryPool.h"
#include "engine/effects/ConvolutionExtension.h"
#include "engine/effects/ConvolutionLink.h"
#include "engine/effects/EffectChannels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Writes the block's silence into the first `channels` outputs: replacing,
// or adding nothing.
void OutputSilence(ProcessingModule& module, int32_t channels, bool replace) noexcept
{
    if (!replace)
        return;
    const int32_t frames = std::clamp(module.blockLength, 0, ProcessingModule::BLOCK_FRAMES);
    for (int32_t c = 0; c < channels; ++c)
        if (module.outputs[c] != nullptr)
            std::memset(module.outputs[c], 0, static_cast<size_t>(frames) * sizeof(float));
}

} // namespace

ConvolutionModule::ConvolutionModule() noexcept
{
    latencyMemory.SetPool(objectMemoryPool);
    // Without a created lock Configure refuses to load, so no instance can ever exist and Process
    // stays with silence; the other methods rely on this when they test IsCreated and skip the
    // guard.
    lock.Create();
}

ConvolutionModule::~ConvolutionModule()
{
    if (Instance() >= 0)
        if (const ConvolutionExports* x = GetLinkedConvolutionExports())
            x->free(Instance());
    lock.Destroy();
}

void ConvolutionModule::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    SetChannelCount(inputCount);
}

void ConvolutionModule::SetActive(bool isActive) noexcept
{
    // Going inactive leaves the tail state alone, so IsActive keeps answering true until Process
    // has counted the tail out.
    ProcessingModule::SetActive(isActive);
    if (!isActive)
        return;
    std::atomic_ref<int32_t>(samplesSinceInput).store(0, std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(tailRinging).store(1, std::memory_order_relaxed);
}

bool ConvolutionModule::IsActive() const noexcept
{
    return ProcessingModule::IsActive() || std::atomic_ref<const uint8_t>(tailRinging).load(std::memory_order_relaxed) != 0;
}

int32_t ConvolutionModule::GetLatency() const noexcept
{
    if (GetLinkedConvolutionExports() == nullptr)
        return 0;
    return std::atomic_ref<const int32_t>(reportedLatency).load(std::memory_order_relaxed);
}

void ConvolutionModule::SetChannelCount(int32_t count) noexcept
{
    count = std::clamp(count, 0, MAX_CHANNELS);
    // An unchanged count returns before the lock is taken, so a repeated call never waits for a
    // block that Process is rendering.
    if (count == inputCount)
        return;
    if (!lock.IsCreated())
    {
        ProcessingModule::SetChannelCount(count);
        return;
    }
    GP_Lock guard(lock);
    ProcessingModule::SetChannelCount(count);
}

int32_t ConvolutionModule::LockedInputCount() const noexcept
{
    if (!lock.IsCreated())
        return inputCount;
    GP_Lock guard(lock);
    return inputCount;
}

bool ConvolutionModule::NeedsReload() const noexcept
{
    if (!lock.IsCreated())
        return false;
    GP_Lock guard(lock);
    // The handle and the count it was made for are compared under one guard, because
    // LoadImpulseResponse changes them as a pair.
    return Instance() >= 0 && instanceChannels != inputCount;
}

void ConvolutionModule::FinishChannelChange() noexcept
{
    const ConvolutionExports* x = GetLinkedConvolutionExports();
    if (x == nullptr || !NeedsReload())
        return;
    SetBusy(true);
    const int32_t before = Instance();
    LoadImpulseResponse(impulsePath, sampleRateFactor, blockSize, preserveLength != 0);
    // The handle is compared rather than the load's result, since a load with an empty path
    // returns false and still installs a new instance. That instance knows none of the earlier
    // settings, so they are sent and committed before busy is cleared.
    if (Instance() != before && Instance() >= 0 && sentValues.sent)
    {
        SendValues(*x);
        x->commit(Instance());
    }
    ResizeLatencyBuffer(bypassLatencyCompensation == 0);
    UpdateReportedLatency();
    SetBusy(false);
}

void ConvolutionModule::PrepareBlock() noexcept
{
    if (!lock.IsCreated())
        return;
    GP_Lock guard(lock);
    // The switch stays off until a later Configure turns it on again.
    compensateLatency = 0;
}

void ConvolutionModule::Update() noexcept
{
    ProcessingModule::Update();
    std::atomic_ref<uint8_t>(tailRinging).store(0, std::memory_order_relaxed);
}

float ConvolutionModule::NormalizeFactor(float factor) noexcept
{
    // Values that mean the automatic choice collapse into one, so 0, -3 and NaN are all stored as
    // -1 and compare equal when Configure looks for a change.
    return std::isfinite(factor) && factor > 0.0f ? factor : AUTOMATIC_FACTOR;
}

// A positive factor divides the module rate directly: at 48000 with factor 2 the processing rate
// is 24000, and a 44100 response is declared as 22050 unless its length is preserved. The
// automatic choice leaves irRate as it is and only lowers the processing rate when the response
// was recorded below the module rate.
void ConvolutionModule::ChooseRates(float moduleRate, float factor, bool preserveLength, int32_t& irRate,
                                    float& processingRate) noexcept
{
    factor = NormalizeFactor(factor);
    if (factor > 0.0f)
    {
        processingRate = moduleRate / factor;
        if (!preserveLength)
            irRate = static_cast<int32_t>(static_cast<float>(irRate) / factor);
        return;
    }
    processingRate = moduleRate;
    if (static_cast<float>(irRate) >= moduleRate)
        return;
    // The largest divisor that keeps the processing rate at or above the
    // response's rate; when every divisor does, the full rate.
    for (int32_t k = 1; k < static_cast<int32_t>(std::size(RATE_DIVISORS)); ++k)
        if (moduleRate / RATE_DIVISORS[k] < static_cast<float>(irRate))
        {
            // For a module at 96000 and a response at 44100, the divisors 1.5 and 2 give 64000 and
            // 48000, while 2.5 gives 38400, which is too low; the step before it is taken, so the
            // result is 48000.
            processingRate = moduleRate / RATE_DIVISORS[k - 1];
            return;
        }
}

int32_t ConvolutionModule::Configure(Path path, float sampleRateDecFactor, int32_t convolutionBlockSize,
                                     float preDelay, float lengthRatioEr, float freqLowPassEr, float freqHighPassEr,
                                     float lengthRatioLr, float freqLowPassLr, float freqHighPassLr, bool reverse,
                                     bool autoGain, bool preserveLengthIR, bool bypassLatencyCompensation,
                                     float erLrCrossPoint, bool envActive, const float* envTimes,
                                     const float* envLevels) noexcept
{
    const ConvolutionExports* x = GetLinkedConvolutionExports();
    if (x == nullptr || !lock.IsCreated())
        return 0;
    const bool compensate = !bypassLatencyCompensation;
    {
        // Both switches change under one guard, so a block sees either the old pair or the new
        // one.
        GP_Lock guard(lock);
        this->bypassLatencyCompensation = compensate ? 0 : 1;
        compensateLatency = compensate ? 1 : 0;
    }
    const float factor = NormalizeFactor(sampleRateDecFactor);
    // The comparison is with what the running instance was loaded with, and a failed load does not
    // update those fields, so the next Configure with the same arguments tries the load again.
    const bool reload = Instance() < 0 || NeedsReload() || !path.Equals(impulsePath) ||
                        factor != sampleRateFactor || convolutionBlockSize != blockSize ||
                        preserveLengthIR != (preserveLength != 0);
    if (reload)
    {
        SetBusy(true);
        LoadImpulseResponse(path, factor, convolutionBlockSize, preserveLengthIR);
        ResizeLatencyBuffer(compensate);
    }
    else if (compensate && !RingsFit(LockedInputCount()))
    {
        SetBusy(true);
        ResizeLatencyBuffer(compensate);
        SetBusy(false);
    }
    SentValues& v = sentValues;
    v.preDelay = preDelay;
    v.lengthRatioEr = lengthRatioEr;
    v.freqLowPassEr = freqLowPassEr;
    v.freqHighPassEr = freqHighPassEr;
    v.lengthRatioLr = lengthRatioLr;
    v.freqLowPassLr = freqLowPassLr;
    v.freqHighPassLr = freqHighPassLr;
    v.reverse = reverse;
    v.autoGain = autoGain;
    v.crossPoint = erLrCrossPoint;
    v.envActive = envActive;
    // A null envelope array is stored as zeros, so the library gets full arrays in every case.
    for (int32_t k = 0; k < ConvolutionParams::ENVELOPE_POINTS; ++k)
    {
        v.envTimes[k] = envTimes != nullptr ? envTimes[k] : 0.0f;
        v.envLevels[k] = envLevels != nullptr ? envLevels[k] : 0.0f;
    }
    v.sent = true;
    // Read after the load: this is the new instance, or the previous one if the load failed, and
    // it takes the values either way.
    const int32_t handle = Instance();
    if (handle >= 0)
        SendValues(*x);
    UpdateReportedLatency();
    // After a reload the values are committed here, before the module is heard again. Without one
    // they are only sent, and CommitParameters has to follow.
    if (reload)
    {
        if (handle >= 0)
            x->commit(handle);
        SetBusy(false);
    }
    return 0;
}

int32_t ConvolutionModule::ApplySettings(const ConvolutionParams& s) noexcept
{
    Path path;
    try
    {
        path = s.irFile;
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
    return Configure(std::move(path), s.sampleRateDecFactor, s.convolutionBlockSize, s.preDelay, s.lengthRatio_ER,
                     s.freqLowPass_ER, s.freqHighPass_ER, s.lengthRatio_LR, s.freqLowPass_LR, s.freqHighPass_LR,
                     s.reverse, s.autoGain, s.preserveLengthIR, s.bypassLatencyCompensation, s.er_lr_XPoint,
                     s.envActive, s.envTime, s.envLevel);
}

void ConvolutionModule::CommitParameters() noexcept
{
    const ConvolutionExports* x = GetLinkedConvolutionExports();
    const int32_t handle = Instance();
    if (x == nullptr || handle < 0 || !lock.IsCreated())
        return;
    // SetBusy waits for the lock that Process holds during a block, so once it returns no block is
    // inside the library, and later blocks turn silent before they reach it.
    SetBusy(true);
    x->commit(handle);
    SetBusy(false);
}

// Everything that may fail comes first: reading the file, copying the path and creating the
// instance. Only then is the old instance freed and the stored fields replaced, so a failure
// leaves the previous state whole. The callers set busy beforehand, which keeps Process away from
// the handle being freed.
bool ConvolutionModule::LoadImpulseResponse(const Path& path, float factor, int32_t frames, bool preserve) noexcept
{
    const ConvolutionExports* x = GetLinkedConvolutionExports();
    const ConvolutionLink* link = GetConvolutionLink();
    if (x == nullptr || link == nullptr || frames < 1)
        return false;
    try
    {
        ImpulseResponseFile file;
        const bool hasFile = !path.IsEmpty();
        if (hasFile && (link->readImpulseResponse == nullptr || !link->readImpulseResponse(path, file) ||
                        file.channels < 1 || file.frames < 0))
            return false;
        const int32_t channels = LockedInputCount();
        // A mono file stays one array whatever the module's count. A file with more channels is
        // fitted to the module: a stereo file in a module of four gives four arrays, in a mono
        // module just one.
        int32_t arrays = std::min(file.channels, MAX_CHANNELS);
        const bool mismatch = arrays >= 2 && arrays != channels;
        if (mismatch)
            arrays = channels;

        Path kept = path; // before the instance changes, so a failed copy changes nothing
        const int32_t fresh = x->create(static_cast<int32_t>(sampleRate), channels, frames);
        if (fresh < 0)
            return false;
        if (Instance() >= 0)
            x->free(Instance());
        {
            GP_Lock guard(lock);
            std::atomic_ref<int32_t>(instance).store(fresh, std::memory_order_relaxed);
            instanceChannels = channels;
        }
        // The path argument may be impulsePath itself, as in FinishChannelChange, so it must not
        // be read after this point.
        impulsePath = std::move(kept);
        sampleRateFactor = NormalizeFactor(factor);
        blockSize = frames;
        preserveLength = preserve ? 1 : 0;
        channelMismatch = mismatch ? 1 : 0;
        irChannels = 0;
        irLength = 0;
        // An empty path ends here with a running instance that has no response; the result is
        // false although the instance was replaced.
        if (!hasFile)
            return false;

        const float* sources[MAX_CHANNELS] = {};
        // The remainder repeats the file's channels, so two of them over four arrays give 0, 1, 0,
        // 1. The pointers lead into the local file record and are valid only until this block
        // ends.
        for (int32_t c = 0; c < arrays; ++c)
            sources[c] = file.Channel(c % file.channels);
        int32_t irRate = file.sampleRate;
        float processingRate = 0.0f;
        ChooseRates(sampleRate, sampleRateFactor, preserve, irRate, processingRate);
        // The processing rate loses its fraction here: 44100 divided by 8 is 5512.5 and is passed
        // as 5512.
        x->setIR(fresh, sources, file.frames, arrays, irRate, static_cast<int32_t>(processingRate));
        irChannels = arrays;
        irLength = file.frames;
        x->commit(fresh);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// The size must match exactly, at four bytes per float: two channels with a block size of 512 need
// 4096. A count or block size changed since the allocation therefore makes Process take the dry
// signal undelayed instead of running past a ring.
bool ConvolutionModule::RingsFit(int32_t channels) const noexcept
{
    if (channels < 1 || blockSize < 1 ||
        latencyMemory.GetSize() != static_cast<uint32_t>(channels) * 4u * static_cast<uint32_t>(blockSize))
        return false;
    for (int32_t c = 0; c < channels; ++c)
        if (latencyRings[c] == nullptr)
            return false;
    return true;
}

void ConvolutionModule::ResizeLatencyBuffer(bool compensate) noexcept
{
    const int32_t channels = LockedInputCount();
    if (compensate && RingsFit(channels))
        return;
    // The pointers are cleared before the memory goes, so any early return below leaves null
    // rings, which RingsFit rejects, and the module carries on with an undelayed dry signal.
    std::fill(std::begin(latencyRings), std::end(latencyRings), nullptr);
    latencyMemory.Free();
    ringPosition = 0;
    if (!compensate || channels < 1 || blockSize < 1)
        return;
    // Computed in 64 bits because the product can exceed what Allocate takes as a 32-bit size.
    const int64_t bytes = static_cast<int64_t>(channels) * 4 * blockSize;
    if (bytes > INT32_MAX || latencyMemory.Allocate(static_cast<int32_t>(bytes), true) != MemoryBlock::DONE)
        return;
    auto* data = reinterpret_cast<float*>(latencyMemory.GetData());
    // One allocation holds the rings back to back; with a block size of 512, channel 1 starts at
    // float 512.
    for (int32_t c = 0; c < channels; ++c)
        latencyRings[c] = data + static_cast<size_t>(c) * static_cast<size_t>(blockSize);
}

void ConvolutionModule::SetBusy(bool on) noexcept
{
    if (!lock.IsCreated())
        return;
    GP_Lock guard(lock);
    busy = on ? 1 : 0;
}

void ConvolutionModule::SendValues(const ConvolutionExports& x) noexcept
{
    const SentValues& v = sentValues;
    const int32_t handle = Instance();
    x.setParameters(handle, v.preDelay, v.lengthRatioEr, v.freqLowPassEr, v.freqHighPassEr, v.lengthRatioLr,
                    v.freqLowPassLr, v.freqHighPassLr, v.reverse ? 1 : 0, v.autoGain ? 1 : 0, v.crossPoint);
    x.setEnvelope(handle, v.envActive ? 1 : 0, v.envTimes, v.envLevels);
}

void ConvolutionModule::UpdateReportedLatency() noexcept
{
    const int32_t latency = Instance() >= 0 && !bypassLatencyCompensation && blockSize > 0 ? blockSize : 0;
    std::atomic_ref<int32_t>(reportedLatency).store(latency, std::memory_order_relaxed);
}

// Each ring is exactly one delay long, so the samples at the current position are blockSize frames
// old; they are read out before the new input overwrites them. A chunk is at most one ring long
// and is split in two where it wraps. With a block size of 4, position 3 and 6 frames, the first
// chunk copies 1 and 3 frames and returns to position 3, the second copies 1 and 1 and ends at
// position 1. RingsFit must hold for the channel count, which also rules out a zero length that
// would never advance.
void ConvolutionModule::DelayThroughRings(float* const* into, const float* const* from, int32_t channels,
                                          int32_t frames) noexcept
{
    const int32_t length = blockSize;
    int32_t position = ringPosition;
    for (int32_t offset = 0; offset < frames;)
    {
        const int32_t chunk = std::min(frames - offset, length);
        const int32_t first = std::min(chunk, length - position);
        const auto firstBytes = static_cast<size_t>(first) * sizeof(float);
        const auto restBytes = static_cast<size_t>(chunk - first) * sizeof(float);
        for (int32_t c = 0; c < channels; ++c)
        {
            std::memcpy(into[c] + offset, latencyRings[c] + position, firstBytes);
            std::memcpy(into[c] + offset + first, latencyRings[c], restBytes);
        }
        for (int32_t c = 0; c < channels; ++c)
        {
            std::memcpy(latencyRings[c] + position, from[c] + offset, firstBytes);
            std::memcpy(latencyRings[c], from[c] + offset + first, restBytes);
        }
        position += chunk;
        if (position >= length)
            position -= length;
        offset += chunk;
    }
    ringPosition = position;
}

void ConvolutionModule::Process(int32_t set, bool replace) noexcept
{
    const ConvolutionExports* x = GetLinkedConvolutionExports();
    if (x == nullptr || !lock.IsCreated())
    {
        OutputSilence(*this, std::clamp(inputCount, 0, MAX_CHANNELS), replace);
        return;
    }
    // Held to the end of the block, so the channel count cannot change and busy cannot be set
    // while the rings and the instance are in use.
    GP_Lock guard(lock);
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    if (busy)
    {
        OutputSilence(*this, channels, replace);
        return;
    }
    const EffectChannels block = EffectChannels::Of(*this, set);
    const int32_t handle = Instance();
    // An instance made for another channel count waits for its reload.
    if (handle < 0 || block.count != channels || instanceChannels != channels)
    {
        OutputSilence(*this, channels, replace);
        return;
    }
    // The rings are checked on every block, since their allocation may have failed or the channel
    // count may have changed.
    const bool delayed = compensateLatency && RingsFit(block.count);
    if (delayed)
        DelayThroughRings(block.outputs, block.inputs, block.count, block.frames);
    // The delayed dry signal lies in the output channels, so it has to be mixed before the library
    // is given those same channels for its result.
    MixDryToBuffer(set, block.frames, replace, delayed);
    x->process(handle, block.inputs, block.outputs, block.frames);

    const int32_t tailFrames = x->getNumTailSamples(handle);
    std::atomic_ref<int32_t> counted(samplesSinceInput);
    // The count is tested before this block is added. With a tail of 1000, a block size of 512 and
    // blocks of 256 frames the limit is 1512, so the seventh block finds 1536 and ends the tail.
    // The sum is made in 64 bits so that a very long tail cannot overflow it, and the count stops
    // growing once it is past the limit.
    if (static_cast<int64_t>(counted.load(std::memory_order_relaxed)) > static_cast<int64_t>(tailFrames) + blockSize)
        std::atomic_ref<uint8_t>(tailRinging).store(0, std::memory_order_relaxed);
    else
        counted.store(counted.load(std::memory_order_relaxed) + block.frames, std::memory_order_relaxed);
    FinishEffectBlock(*this, set, block.count, replace);
}
