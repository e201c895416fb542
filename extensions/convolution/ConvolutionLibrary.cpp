// The convolution extension library: up to 256 instances, each a
// partitioned convolution (PartitionedConvolver.h) with the impulse
// response, settings and envelope the engine hands it. Interface and
// contracts: engine/effects/ConvolutionExtension.h.
//
// Threads: CreateVOV, FreeVOV and GetNumInstances serialise on the table's
// lock. SetIR, SetParameters, SetEnvelopeVOV, CommitParameterChanges and
// GetImpulse of an instance serialise on the instance's settings lock, which
// ProcessVOV never takes; ProcessVOV reads the table without a lock (the
// engine frees an instance only while nothing processes it) and takes a
// committed filter up through the convolver's hand-over.

#include "engine/effects/ConvolutionExtension.h"
#include "extensions/convolution/PartitionedConvolver.h"
#include "extensions/convolution/ResponseShaping.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#ifndef VOV_VERSION_MAJOR
// The guard tests the major number alone, so a build that sets it must define the minor and patch
// numbers as well.
#define VOV_VERSION_MAJOR 0
#define VOV_VERSION_MINOR 0
#define VOV_VERSION_PATCH 0
#endif

// C linkage keeps the entry names unmangled so they can be looked up by name, and default
// visibility exports them even when the rest of the library is built hidden.
#define VOV_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// Holds two layers of state: the recorded response and settings, which the setters change with no
// audible effect, and the committed filter, which Commit derives from them in one go.
struct Instance
{
    Instance(int32_t rate, int32_t channels, int32_t blockSize)
        : sampleRate(rate), convolver(channels, blockSize, DefaultSpectrumKernels())
    {
    }

    // Target rate for shaping; it also stands in for the response's rate when SetIR gets none
    // above 0.
    int32_t sampleRate;
    PartitionedConvolver convolver;

    std::mutex settingsLock;
    std::vector<Response> recorded; // as SetIR gave it
    int32_t recordedRate = 0;
    // Stays false until the first SetIR succeeds; a commit before that publishes no filter and the
    // output is silent.
    bool hasResponse = false;
    ResponseSettings settings;
    std::vector<Response> committed; // the responses of the committed filter
    // Atomic so that GetNumTailSamples can read it without the settings lock, even while a commit
    // is building a filter.
    std::atomic<int32_t> tailFrames{0};
};

std::mutex tableLock;
// A null entry is a free slot. The release store in CreateVOV pairs with the acquire load in Find,
// so a thread that sees the pointer also sees the fully constructed instance.
std::atomic<Instance*> table[CONVOLUTION_MAX_INSTANCES] = {};

// Gives null for a handle out of range or a free slot. Nothing keeps the instance alive after the
// return, so FreeVOV must not run beside a call that uses the same handle.
Instance* Find(int32_t handle) noexcept
{
    if (handle < 0 || handle >= CONVOLUTION_MAX_INSTANCES)
        return nullptr;
    return table[handle].load(std::memory_order_acquire);
}

// Builds and hands over the filter of the instance's response and settings.
// Under the settings lock.
void Commit(Instance& instance)
{
    std::vector<Response> shaped;
    if (instance.hasResponse)
        shaped = ShapeResponses(instance.recorded, instance.recordedRate, instance.sampleRate, instance.settings);
    std::unique_ptr<PartitionedConvolver::Filter> filter;
    int32_t length = 0;
    if (!shaped.empty())
    {
        std::vector<const float*> pointers;
        size_t longest = 0;
        for (const Response& r : shaped)
            longest = std::max(longest, r.size());
        // BuildFilter takes one length for all channels and reads that many frames from each, so
        // shorter responses are padded with zeros: 1000 and 1500 frames both become 1500.
        for (Response& r : shaped)
            r.resize(longest, 0.0f);
        for (const Response& r : shaped)
            pointers.push_back(r.data());
        length = static_cast<int32_t>(std::min<size_t>(longest, INT32_MAX));
        filter = instance.convolver.BuildFilter(pointers.data(), static_cast<int32_t>(pointers.size()), length);
    }
    // What can run out of memory has been done by now. A failed allocation above therefore leaves
    // the running filter, the committed responses and the tail length as they were, in step with
    // each other.
    instance.convolver.Publish(std::move(filter));
    instance.committed = std::move(shaped);
    instance.tailFrames.store(length, std::memory_order_relaxed);
}

} // namespace

// A plain const object at namespace scope has internal linkage; the extern "C" in the macro makes
// this one external, so it can be found by name.
VOV_EXPORT const ConvolutionVersionRecord ConvolutionVersion = {CONVOLUTION_VERSION_MAGIC, VOV_VERSION_MAJOR,
                                                                VOV_VERSION_MINOR, VOV_VERSION_PATCH};

// Returns the lowest free handle, or -1 for bad arguments, lack of memory or a full table.
VOV_EXPORT int32_t CreateVOV(int32_t sampleRate, int32_t channels, int32_t blockSize)
{
    if (sampleRate <= 0 || channels < 1 || channels > CONVOLUTION_MAX_CHANNELS || blockSize < 1)
        return -1;
    std::unique_ptr<Instance> instance;
    try
    {
        // Built before the table lock is taken, so the allocations and FFT planning hold up no
        // other thread's create, free or count.
        instance = std::make_unique<Instance>(sampleRate, channels, blockSize);
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    std::lock_guard<std::mutex> guard(tableLock);
    for (int32_t handle = 0; handle < CONVOLUTION_MAX_INSTANCES; ++handle)
        if (table[handle].load(std::memory_order_relaxed) == nullptr)
        {
            table[handle].store(instance.release(), std::memory_order_release);
            return handle;
        }
    // The table is full: the guard, declared last, unlocks first, and then the unique_ptr destroys
    // the unused instance.
    return -1;
}

VOV_EXPORT void FreeVOV(int32_t handle)
{
    Instance* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        if (handle < 0 || handle >= CONVOLUTION_MAX_INSTANCES)
            return;
        // The exchange empties the slot and takes ownership in one step, so a second call with the
        // same handle gets null and deletes nothing.
        instance = table[handle].exchange(nullptr, std::memory_order_acq_rel);
    }
    // Deleted outside the table lock, since tearing down the convolver frees large buffers and
    // waits for the FFT planner's lock.
    delete instance;
}

// Only leaves a request; the clearing happens at the start of the next ProcessVOV, on the thread
// that owns the running state.
VOV_EXPORT void ResetVOV(int32_t handle)
{
    if (Instance* instance = Find(handle))
        instance->convolver.RequestReset();
}

// Copies the response, so the caller may release its arrays on return. It is not heard until
// CommitParameterChanges.
VOV_EXPORT void SetIR(int32_t handle, const float* const* channels, int32_t frames, int32_t channelCount,
                      int32_t irRate, int32_t processingRate)
{
    (void)processingRate; // the stand-in convolves at the instance's own rate
    Instance* instance = Find(handle);
    if (instance == nullptr || channels == nullptr || frames < 0 || channelCount < 1 ||
        channelCount > CONVOLUTION_MAX_CHANNELS)
        return;
    // A null channel is accepted only with 0 frames, when nothing is read from it.
    for (int32_t c = 0; c < channelCount; ++c)
        if (channels[c] == nullptr && frames > 0)
            return;
    std::lock_guard<std::mutex> guard(instance->settingsLock);
    try
    {
        // Filled on the side and then moved in, so running out of memory halfway leaves the
        // earlier response whole.
        std::vector<Response> copy(static_cast<size_t>(channelCount));
        for (int32_t c = 0; c < channelCount; ++c)
            copy[static_cast<size_t>(c)].assign(channels[c], channels[c] + frames);
        instance->recorded = std::move(copy);
        instance->recordedRate = irRate > 0 ? irRate : instance->sampleRate;
        instance->hasResponse = true;
    }
    catch (const std::bad_alloc&)
    {
    }
}

// Both arrays need a pointer for each of the instance's channels, with at least `frames` samples
// behind it. On a bad argument it returns without writing the outputs.
VOV_EXPORT void ProcessVOV(int32_t handle, const float* const* inputs, float* const* outputs, int32_t frames)
{
    Instance* instance = Find(handle);
    if (instance == nullptr || inputs == nullptr || outputs == nullptr || frames <= 0)
        return;
    instance->convolver.Process(inputs, outputs, frames);
}

VOV_EXPORT int32_t GetNumInstances()
{
    std::lock_guard<std::mutex> guard(tableLock);
    int32_t count = 0;
    // Relaxed loads are enough, because entries change only under the lock held here and the
    // pointers are not followed.
    for (const auto& entry : table)
        count += entry.load(std::memory_order_relaxed) != nullptr ? 1 : 0;
    return count;
}

// Length in frames of the last committed response; 0 before the first commit or for an unknown
// handle.
VOV_EXPORT int32_t GetNumTailSamples(int32_t handle)
{
    Instance* instance = Find(handle);
    return instance != nullptr ? instance->tailFrames.load(std::memory_order_relaxed) : 0;
}

// Returns the full length even when `capacity` is smaller, so a caller can ask with a null buffer
// first and then allocate. 0 means nothing is committed, -1 a bad handle or channel.
VOV_EXPORT int32_t GetImpulse(int32_t handle, int32_t channel, float* buffer, int32_t capacity)
{
    Instance* instance = Find(handle);
    if (instance == nullptr || channel < 0 || channel >= instance->convolver.Channels())
        return -1;
    std::lock_guard<std::mutex> guard(instance->settingsLock);
    if (instance->committed.empty())
        return 0;
    // Wraps as ComputeBlock does when it picks a response: with one response, channels 0 and 1
    // both report response 0.
    const Response& r = instance->committed[static_cast<size_t>(channel) % instance->committed.size()];
    const auto length = static_cast<int32_t>(std::min<size_t>(r.size(), INT32_MAX));
    if (buffer != nullptr && capacity > 0)
        std::memcpy(buffer, r.data(), static_cast<size_t>(std::min(capacity, length)) * sizeof(float));
    return length;
}

// Stores the values as given; they take effect together at the next CommitParameterChanges, which
// saves rebuilding the filter for each change.
VOV_EXPORT void SetParameters(int32_t handle, float preDelay, float lengthRatioEr, float lowPassEr, float highPassEr,
                              float lengthRatioLr, float lowPassLr, float highPassLr, int32_t reverse,
                              int32_t autoGain, float crossoverMs)
{
    Instance* instance = Find(handle);
    if (instance == nullptr)
        return;
    std::lock_guard<std::mutex> guard(instance->settingsLock);
    ResponseSettings& s = instance->settings;
    s.preDelayMs = preDelay;
    s.lengthRatioEr = lengthRatioEr;
    s.lowPassEr = lowPassEr;
    s.highPassEr = highPassEr;
    s.lengthRatioLr = lengthRatioLr;
    s.lowPassLr = lowPassLr;
    s.highPassLr = highPassLr;
    s.reverse = reverse != 0;
    s.autoGain = autoGain != 0;
    s.crossoverMs = crossoverMs;
}

VOV_EXPORT void SetEnvelopeVOV(int32_t handle, int32_t active, const float* times, const float* levels)
{
    Instance* instance = Find(handle);
    if (instance == nullptr)
        return;
    std::lock_guard<std::mutex> guard(instance->settingsLock);
    ResponseSettings& s = instance->settings;
    // The envelope counts as active only when both arrays came with this call. An array passed as
    // null keeps its stored points.
    s.envelopeActive = active != 0 && times != nullptr && levels != nullptr;
    if (times != nullptr)
        std::copy(times, times + CONVOLUTION_ENVELOPE_POINTS, s.envelopeTimes);
    if (levels != nullptr)
        std::copy(levels, levels + CONVOLUTION_ENVELOPE_POINTS, s.envelopeLevels);
}

// Runs the shaping and the FFTs on the calling thread, so its cost grows with the response length;
// audio goes on with the old filter meanwhile.
VOV_EXPORT void CommitParameterChanges(int32_t handle)
{
    Instance* instance = Find(handle);
    if (instance == nullptr)
        return;
    std::lock_guard<std::mutex> guard(instance->settingsLock);
    try
    {
        Commit(*instance);
    }
    catch (const std::bad_alloc&)
    {
        // The running filter stays.
    }
}
