/*
 * Runs the attached processor once per host block and keeps that block apart from configuration
 * changes. The configuring side raises a lock counter, enters the interface lock, changes the
 * rates or modes and lets Reconfigure rebuild the buffers and stream positions; only a successful
 * rebuild makes the interface active again. On the audio side, Process checks the state, applies
 * the overload guard, and hands the block to Render, which calls the processor directly, through
 * sub-blocks, or in pieces through rate conversion. The time each rendered block takes feeds the
 * average load that the guard reads at the next one.
 */
#include "ab/src/EngineHost.h"

#include "gp/src/Common/GP_HiResClock.h"
#include "platform/rt/PF_Realtime.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace
{
// The two weights add up to 1, so a steady load is reproduced unchanged and a jump is followed
// gradually.
constexpr float LOAD_SMOOTHING_KEEP = 0.7f;
constexpr float LOAD_SMOOTHING_NEW = 0.3f;
// A block that takes exactly its own real-time duration reads this load.
constexpr float LOAD_FULL_BLOCK = 110.0f;
// Bounds the ring length: 32 sub-blocks of 65536 frames are 2097152 frames, which still fits an
// int32_t.
constexpr int32_t MAX_SUB_BLOCK = 1 << 16;

// Folds the constant part of the load formula into one factor, so that load = ticks * scale /
// frames. At 48000 Hz a block of 480 frames lasts 10 ms; if it takes 5 ms to process, it reads 55.
// Without a usable clock frequency the factor is 0 and so is each measured load.
float LoadScale(int32_t rate)
{
    const uint32_t frequency = GP_GetPerformanceFrequency();
    if (frequency == 0)
        return 0.0f;
    return static_cast<float>(rate) * LOAD_FULL_BLOCK / static_cast<float>(frequency);
}
} // namespace

// The counted configuration lock of one scope.
class EngineHost::ConfigurationLock
{
public:
    // Holding the lock by scope releases it on the early returns of the configuration methods as
    // well.
    explicit ConfigurationLock(EngineHost& host) noexcept : host(host) { host.LockConfiguration(); }
    ~ConfigurationLock() { host.UnlockConfiguration(); }
    ConfigurationLock(const ConfigurationLock&) = delete;
    ConfigurationLock& operator=(const ConfigurationLock&) = delete;

private:
    EngineHost& host;
};

EngineHost::EngineHost(ProcessorProxy* processor) : processor(processor)
{
    // Without its lock the interface can never run safely: it stays silent.
    if (!interfaceLock.Create())
        active.store(false, std::memory_order_release);
    loadScale = LoadScale(DEFAULT_RATE);
}

EngineHost::~EngineHost()
{
    // Cleared before the lock is requested, so a block that starts from now on is silent, while
    // one already running finishes before the buffers go.
    active.store(false, std::memory_order_release);
    {
        ConfigurationLock lock(*this);
        FreeBuffers();
    }
    // The scoped lock above must have been left by now, because its destructor still uses
    // interfaceLock.
    interfaceLock.Destroy();
}

void EngineHost::LockConfiguration() noexcept
{
    lockDepth.fetch_add(1, std::memory_order_acq_rel);
    if (interfaceLock.IsCreated())
        interfaceLock.Enter();
}

void EngineHost::UnlockConfiguration() noexcept
{
    // The reverse of the order in LockConfiguration: if the counter fell first, a block could see
    // zero while the lock is still held and would have to wait for it.
    if (interfaceLock.IsCreated())
        interfaceLock.Leave();
    lockDepth.fetch_sub(1, std::memory_order_acq_rel);
}

void EngineHost::EnterInterfaceLock() noexcept
{
    LockConfiguration();
    outsideCalls.fetch_add(1, std::memory_order_relaxed);
}

void EngineHost::LeaveInterfaceLock() noexcept
{
    // The count changes before the lock is given up, so the next holder finds it already settled.
    if (outsideCalls.load(std::memory_order_relaxed) > 0)
        outsideCalls.fetch_sub(1, std::memory_order_relaxed);
    UnlockConfiguration();
}

void EngineHost::SetProcessor(ProcessorProxy* newProcessor)
{
    ConfigurationLock lock(*this);
    processor = newProcessor;
}

void EngineHost::SetConversionEnabled(bool on)
{
    ConfigurationLock lock(*this);
    conversionEnabled = on;
    // An earlier failed rebuild may have left the interface inactive, so a successful one switches
    // it back on. rateUsable prevents that when the last SetHostSampleRate found no internal rate,
    // since the rates held here would then not match the host's.
    if (Reconfigure() && rateUsable && interfaceLock.IsCreated())
        active.store(true, std::memory_order_release);
}

void EngineHost::SetSubBlockMode(bool on, int32_t size, bool whole)
{
    // A size out of range turns the mode off instead of being clamped.
    if (on && (size < 1 || size > MAX_SUB_BLOCK))
        on = false;
    // With the mode off, size and whole are brought to fixed values, so that two requests to turn
    // it off compare equal below whatever else they carry.
    if (!on)
    {
        size = 0;
        whole = false;
    }
    // Compared before the lock is taken: repeating a setting neither silences a block nor throws
    // away buffered audio.
    if (on == subBlockMode && size == subBlockSize && whole == subBlockWhole)
        return;
    ConfigurationLock lock(*this);
    subBlockMode = on;
    subBlockSize = size;
    subBlockWhole = whole;
    if (Reconfigure() && rateUsable && interfaceLock.IsCreated())
        active.store(true, std::memory_order_release);
}

void EngineHost::SuspendProcessing(bool raise)
{
    // Lowering a count that is already 0 returns without the lock, so it does not silence a block.
    if (!raise && suspendCount.load(std::memory_order_acquire) == 0)
        return;
    // Entering the lock waits for a running block to end. Since Process reads the count again
    // under the lock, no host block is inside the processor once a raise has returned.
    ConfigurationLock lock(*this);
    if (raise)
        suspendCount.fetch_add(1, std::memory_order_acq_rel);
    else if (suspendCount.load(std::memory_order_acquire) > 0)
        suspendCount.fetch_sub(1, std::memory_order_acq_rel);
}

void EngineHost::SetCpuGuard(bool enabled, int32_t thresholdPercent) noexcept
{
    guardEnabled = enabled;
    guardThreshold = thresholdPercent;
}

bool EngineHost::IsProcessing() const
{
    return suspendCount.load(std::memory_order_acquire) == 0 && active.load(std::memory_order_acquire);
}

void EngineHost::ForwardHookB(intptr_t argument) noexcept
{
    if (suspendCount.load(std::memory_order_acquire) == 0 && processor != nullptr)
        processor->HookB(argument);
}

void EngineHost::ForwardHookA(intptr_t argument) noexcept
{
    if (suspendCount.load(std::memory_order_acquire) == 0 && processor != nullptr)
        processor->HookA(argument);
}

// ---------------------------------------------------------------------------
// Rates.

void EngineHost::SetHostSampleRate(int32_t rate)
{
    // Blocks fall silent at once, before the lock is even taken.
    active.store(false, std::memory_order_release);
    ConfigurationLock lock(*this);
    // Stays false on the early returns below, which keeps later calls of SetConversionEnabled or
    // SetSubBlockMode from activating the interface with the rates of an earlier call.
    rateUsable = false;
    if (rate < 1)
        return;
    hostRate = rate;
    loadScale = LoadScale(rate);

    if (processor == nullptr)
    {
        // Nothing to run yet: the rates stay equal until a processor says otherwise.
        internalRate = rate;
        ratioUp = ratioDown = 1;
        integerRatio = true;
    }
    else if (processor->CanDoSampleRate(static_cast<float>(rate)))
    {
        integerRatio = true;
        // A forced ratio applies only on this path, where the processor accepts the host rate.
        // Equal factors mean no conversion and take the plain branch.
        if (forcedRatio && forcedUp != forcedDown)
        {
            ratioUp = forcedUp;
            ratioDown = forcedDown;
            // Computed in double, so the product cannot overflow an int32_t, and then truncated:
            // up 1 and down 2 turn 96000 into 48000.
            internalRate = static_cast<int32_t>(static_cast<double>(rate) * forcedUp / forcedDown);
        }
        else
        {
            ratioUp = ratioDown = 1;
            internalRate = rate;
        }
    }
    else
    {
        integerRatio = true;
        int32_t up = 1, down = 1;
        const int32_t chosen = ChooseRatio(rate, up, down);
        if (chosen > 0)
        {
            ratioUp = up;
            ratioDown = down;
            internalRate = chosen;
        }
        else
        {
            integerRatio = false;
            // Single-precision ratios held as doubles: 48000 Hz blocks of 160
            // frames give 146 internal frames.
            const double downTo44100 = static_cast<double>(44100.0f / 48000.0f);
            const double upTo48000 = static_cast<double>(48000.0f / 44100.0f);
            if (rate == 48000 && processor->CanDoSampleRate(44100.0f))
            {
                rateRatio = downTo44100;
                inverseRateRatio = upTo48000;
                internalRate = 44100;
            }
            else if (rate == 44100 && processor->CanDoSampleRate(48000.0f))
            {
                rateRatio = upTo48000;
                inverseRateRatio = downTo44100;
                internalRate = 48000;
            }
            else
            {
                return; // no internal rate: the interface stays silent
            }
        }
    }
    if (integerRatio)
    {
        // The two converters get the same factors swapped, because the output side has to undo the
        // rate change of the input side.
        inConverter.Configure(ratioDown, ratioUp, true);
        outConverter.Configure(ratioUp, ratioDown, true);
    }
    // Set before Reconfigure, which may still refuse because conversion is off. The chosen rates
    // then stay valid, and a later SetConversionEnabled(true) can start the interface without
    // another rate call.
    rateUsable = true;
    // The processor learns its rate while the interface is inactive and locked, so no host block
    // runs between the old rate and the new one.
    if (processor != nullptr)
        processor->SetSampleRate(static_cast<float>(internalRate));
    if (Reconfigure() && interfaceLock.IsCreated())
        active.store(true, std::memory_order_release);
}

bool EngineHost::CanUseSampleRate(int32_t rate)
{
    if (rate < 1)
        return false;
    if (processor == nullptr || processor->CanDoSampleRate(static_cast<float>(rate)))
        return true;
    // SetHostSampleRate chooses a converted rate even with conversion off, but Reconfigure then
    // refuses it, so the answer has to be no here too.
    if (!conversionEnabled)
        return false;
    int32_t up = 1, down = 1;
    if (ChooseRatio(rate, up, down) > 0)
        return true;
    return (rate == 48000 && processor->CanDoSampleRate(44100.0f)) ||
           (rate == 44100 && processor->CanDoSampleRate(48000.0f));
}

void EngineHost::SetForcedRatio(bool on, int32_t up, int32_t down)
{
    if (on)
    {
        if (up < 1 || down < 1)
            return;
        // Reduced to lowest terms before the kernel is looked up: 4/2 is searched for and stored
        // as 2/1.
        const int32_t common = std::gcd(up, down);
        up /= common;
        down /= common;
        if (Resampler::FindKernel(up, down, true) == nullptr)
            return;
    }
    ConfigurationLock lock(*this);
    forcedRatio = on;
    forcedUp = on ? up : 1;
    forcedDown = on ? down : 1;
}

// ---------------------------------------------------------------------------
// Buffers.

void EngineHost::FreeBuffers() noexcept
{
    conversionStorage.reset();
    ringStorage.reset();
    eventStore.reset();
    // These pointers lead into the storage released above and would dangle otherwise.
    for (int32_t c = 0; c < MAX_CHANNELS; ++c)
    {
        convIn[c] = convOut[c] = pendingIn[c] = pendingOut[c] = nullptr;
        subInRing[c] = subOutRing[c] = subInPtrs[c] = subOutPtrs[c] = nullptr;
    }
    eventCapacity = 0;
    bufferLength = 0;
    ringLength = 0;
    // With 0 here, Render outputs silence whenever a conversion would be needed.
    maxChunkFrames = 0;
}

bool EngineHost::Reconfigure()
{
    // A rebuild starts the stream over: buffers, held-over frames, stored events and counters
    // belong together, so they are dropped together, even if the new configuration then turns out
    // unable to run.
    FreeBuffers();
    firstBlock = true;
    previousPpq = 0.0f;
    pendingOutCount = 0;
    pendingOutOffset = 0;
    pendingInCount = integerRatio ? ratioUp * ratioDown : 0; // the input side starts with silence
    hostFramesTotal = 0;
    processedFramesTotal = 0;
    inFrame = outFrame = 0;
    renderedSubBlocks = renderFirstSubBlock = renderEndSubBlock = blockFirstInFrame = 0;
    eventWrite = eventRead = savedEventRead = 0;
    droppedEvents = 0;
    storedTimeInfo = {};

    if (internalRate != hostRate && !conversionEnabled)
    {
        active.store(false, std::memory_order_release);
        return false;
    }
    try
    {
        if (subBlockMode)
        {
            // A sub-block of 64 frames gives 2048 frames per ring and channel, and with one event
            // per four frames a store of 512 events.
            ringLength = RING_SUB_BLOCKS * subBlockSize;
            const size_t ringFrames = static_cast<size_t>(ringLength);
            // One allocation holds both directions: the input rings of the 32 channels first, then
            // their output rings. The trailing parentheses zero it, so unwritten ring frames are
            // silence.
            ringStorage.reset(new float[ringFrames * 2 * MAX_CHANNELS]());
            for (int32_t c = 0; c < MAX_CHANNELS; ++c)
            {
                subInRing[c] = ringStorage.get() + ringFrames * static_cast<size_t>(c);
                subOutRing[c] = ringStorage.get() + ringFrames * static_cast<size_t>(MAX_CHANNELS + c);
            }
            eventCapacity = std::max(ringLength / 4, 1);
            eventStore.reset(new StoredEvent[static_cast<size_t>(eventCapacity)]);
        }
        if (internalRate != hostRate)
        {
            // One second of internal frames per buffer; very low rates still
            // get room for a useful block.
            bufferLength = std::max(internalRate, 4096);
            const size_t frames = static_cast<size_t>(bufferLength);
            // Zeroed on allocation, which the input side relies on: the pendingInCount frames set
            // above are read as silence. Each channel has four buffers in a row.
            conversionStorage.reset(new float[frames * 4 * MAX_CHANNELS]());
            for (int32_t c = 0; c < MAX_CHANNELS; ++c)
            {
                float* base = conversionStorage.get() + frames * 4 * static_cast<size_t>(c);
                convIn[c] = base;
                convOut[c] = base + frames;
                pendingIn[c] = base + frames * 2;
                pendingOut[c] = base + frames * 3;
            }
            std::memset(cubicInState, 0, sizeof(cubicInState));
            std::memset(cubicOutState, 0, sizeof(cubicOutState));
            if (integerRatio)
            {
                // The held-over input plus a chunk, the chunk rounded up to
                // whole groups, and its internal frames must each fit.
                const int64_t groups = std::lcm(static_cast<int64_t>(ratioUp), static_cast<int64_t>(ratioDown));
                // The smaller limit counts: the host frames must fit the input buffer, and their
                // internal frames, chunk * up / down, the other one. For 96000 to 48000 (up 1,
                // down 2) room is min(48000, 96000) = 48000, less a group of 2 and 2 held-over
                // frames, which leaves 47996.
                const int64_t room = std::min<int64_t>(bufferLength, int64_t(bufferLength) * ratioDown / ratioUp);
                maxChunkFrames = static_cast<int32_t>(room - groups - int64_t(ratioUp) * ratioDown);
            }
            else
            {
                // Dividing by the ratio matters only when the internal rate is the higher one.
                // From 48000 to 44100 the divisor is 1, and 44100 - 2 = 44098 frames remain.
                maxChunkFrames = static_cast<int32_t>(bufferLength / std::max(rateRatio, 1.0)) - 2;
            }
            // Render advances by this amount, so a chunk below one frame would never finish a
            // block.
            if (maxChunkFrames < 1)
            {
                FreeBuffers();
                active.store(false, std::memory_order_release);
                return false;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        // Either allocation may have failed, so whatever was already built is released and the
        // interface stays silent rather than running with half its buffers.
        FreeBuffers();
        active.store(false, std::memory_order_release);
        return false;
    }
    inConverter.Reset();
    outConverter.Reset();
    return true;
}

// ---------------------------------------------------------------------------
// The block.

void EngineHost::Silence(float** outputs, int32_t outputCount, int32_t frames) noexcept
{
    if (outputs == nullptr)
        return;
    for (int32_t c = 0; c < outputCount; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
}

void EngineHost::CallProcessor(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                               int32_t frames) noexcept
{
    MarkHostEvents();
    processor->Process(inputs, outputs, inputCount, outputCount, frames);
}

void EngineHost::Process(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                         int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    // A null table counts as no channels, and the limit of 32 protects the fixed pointer arrays in
    // Render.
    inputCount = inputs == nullptr ? 0 : std::clamp(inputCount, 0, MAX_CHANNELS);
    outputCount = outputs == nullptr ? 0 : std::clamp(outputCount, 0, MAX_CHANNELS);
    if (frames <= 0)
        return;
    currentHostFrames = frames;
    // Tested before the lock is entered, so that during a configuration change this thread outputs
    // silence instead of waiting.
    if (!active.load(std::memory_order_acquire) || lockDepth.load(std::memory_order_acquire) != 0)
    {
        Silence(outputs, outputCount, frames);
        return;
    }
    interfaceLock.Enter();
    // The state may have changed between the test above and entering the lock; from here on it
    // cannot be reconfigured until the lock is left.
    if (suspendCount.load(std::memory_order_acquire) != 0 || processor == nullptr ||
        !active.load(std::memory_order_acquire))
    {
        Silence(outputs, outputCount, frames);
        interfaceLock.Leave();
        return;
    }

    if (guardEnabled)
    {
        const float average = averageLoad.load(std::memory_order_relaxed);
        const bool over = average >= static_cast<float>(guardThreshold);
        // One block over the threshold is let through; the guard acts from the second in a row.
        overloadBlocks = over ? overloadBlocks + 1 : 0;
        if (over && overloadBlocks >= 2)
        {
            if (guardCountdown <= 0)
            {
                // Counted in host frames, so the mute lasts about a second whatever the block
                // size. At 44100 Hz with blocks of 512 frames, 86 blocks are silent and the 87th
                // is rendered again.
                guardCountdown = hostRate;
                if (processor->OnCpuOverload())
                {
                    // The processor asked to be stopped: the interface now stays suspended until
                    // SuspendProcessing(false). The average is cleared so that the old overload
                    // does not trip the guard again on resuming.
                    suspendCount.store(1, std::memory_order_release);
                    averageLoad.store(0.0f, std::memory_order_relaxed);
                    guardCountdown = 0;
                    Silence(outputs, outputCount, frames);
                    interfaceLock.Leave();
                    return;
                }
                // Muted blocks are not measured, so the average rests at the threshold and the
                // countdown keeps running. It also lets one lighter block end the overload: with a
                // threshold of 80, a block of 50 gives 0.7 * 80 + 0.3 * 50 = 71.
                averageLoad.store(static_cast<float>(guardThreshold), std::memory_order_relaxed);
            }
            guardCountdown -= frames;
            if (guardCountdown > 0)
            {
                Silence(outputs, outputCount, frames);
                interfaceLock.Leave();
                return;
            }
        }
    }

    GP_HiResClock clock;
    const int64_t started = clock.Start();
    // The window marks which host frames this call covers; Render narrows it further when it
    // splits the block.
    eventWindowStart = hostEventBase;
    eventWindowEnd = hostEventBase + frames;
    Render(inputs, outputs, inputCount, outputCount, frames);
    if (clampOutput.load(std::memory_order_relaxed))
        for (int32_t c = 0; c < outputCount; ++c)
            if (float* out = outputs[c])
                for (int32_t i = 0; i < frames; ++i)
                    out[i] = std::max(std::min(out[i], 1.0f), -1.0f);
    const auto ticks = static_cast<int32_t>(GP_HiResClock::Diff(started, clock.Stop()));
    // A block too short for the clock to register leaves the load figures as they were.
    if (ticks > 0)
        MeasureLoad(static_cast<uint32_t>(ticks), frames);
    // Outside a processor call every event of the list counts.
    eventWindowStart = 0;
    eventWindowEnd = INT32_MAX;
    interfaceLock.Leave();
}

void EngineHost::MeasureLoad(uint32_t ticks, int32_t frames) noexcept
{
    const float instant = static_cast<float>(ticks) * loadScale / static_cast<float>(frames);
    currentLoad.store(std::min(instant, 100.0f), std::memory_order_relaxed);
    // The average takes the uncapped value, so a severe overrun counts in full: from 40, a block
    // of 200 leads to 28 + 60 = 88. Only the results are limited to 100.
    const float average = LOAD_SMOOTHING_KEEP * averageLoad.load(std::memory_order_relaxed) +
                          LOAD_SMOOTHING_NEW * instant;
    averageLoad.store(std::min(average, 100.0f), std::memory_order_relaxed);
}

void EngineHost::Render(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                        int32_t frames) noexcept
{
    if (internalRate == hostRate)
    {
        RenderInternal(inputs, outputs, inputCount, outputCount, frames);
        return;
    }
    if (maxChunkFrames < 1)
    {
        Silence(outputs, outputCount, frames);
        return;
    }
    // Blocks longer than the conversion buffers go through in pieces.
    float* chunkIn[MAX_CHANNELS];
    float* chunkOut[MAX_CHANNELS];
    for (int32_t done = 0; done < frames;)
    {
        const int32_t chunk = std::min(frames - done, maxChunkFrames);
        // A null channel has to stay null; adding the offset would make it look like a valid
        // pointer.
        for (int32_t c = 0; c < inputCount; ++c)
            chunkIn[c] = inputs[c] != nullptr ? inputs[c] + done : nullptr;
        for (int32_t c = 0; c < outputCount; ++c)
            chunkOut[c] = outputs[c] != nullptr ? outputs[c] + done : nullptr;
        // Each piece sees the end of its own frames. With a base of 0, 60000 frames in chunks of
        // 47996 give the windows 0 to 47996 and 47996 to 60000, so an event at 50000 waits for the
        // second call.
        eventWindowStart = hostEventBase + done;
        eventWindowEnd = eventWindowStart + chunk;
        if (integerRatio)
            RenderInteger(chunkIn, chunkOut, inputCount, outputCount, chunk);
        else
            RenderCubic(chunkIn, chunkOut, inputCount, outputCount, chunk);
        done += chunk;
    }
}

void EngineHost::RenderInternal(float** inputs, float** outputs, int32_t inputCount, int32_t outputCount,
                                int32_t frames) noexcept
{
    if (subBlockMode)
        ProcessSubBlocks(inputs, outputs, inputCount, outputCount, frames);
    else
        CallProcessor(inputs, outputs, inputCount, outputCount, frames);
}

// ---------------------------------------------------------------------------
// Events.

bool EngineHost::GetNextMidiEvent(int32_t sampleIndex, SeqMessage& message, int32_t kindFilter,
                                  int32_t& nextOffset) noexcept
{
    if (outsideCalls.load(std::memory_order_relaxed) > 0)
    {
        nextOffset = -1;
        return false;
    }
    // While firstBlock is set, sub-block mode also reads the host's list directly instead of the
    // event store; RewindMidiEvents makes the same choice, so both work on the same source.
    if (!subBlockMode || firstBlock)
        return GetHostEvent(sampleIndex, message, kindFilter, &nextOffset);
    return NextStoredEvent(sampleIndex, message, kindFilter, nextOffset);
}

void EngineHost::RewindMidiEvents() noexcept
{
    if (outsideCalls.load(std::memory_order_relaxed) > 0)
        return;
    // Goes back to the saved read counter rather than to 0, since the counters run on across
    // blocks.
    eventRead = savedEventRead;
    if (!subBlockMode || firstBlock)
        ResetHostEvents();
}
