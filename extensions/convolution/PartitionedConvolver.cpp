/*
 * Convolves audio with long responses by uniformly partitioned overlap-save: the response is cut
 * into blocks, each held as a spectrum, and multiplied with the spectra of the latest input
 * blocks. BuildFilter prepares a filter on a control thread, Publish leaves it in a one-place
 * hand-over, and Process takes it up at its start. Process gathers input until a block is full,
 * and ComputeBlock then produces the output for the next one, so the delay is one block. Replaced
 * filters go back through the hand-over to be freed by the next Publish, which keeps freeing
 * memory off the audio thread.
 */
#include "extensions/convolution/PartitionedConvolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// FFTW may execute plans on several threads at once, but creating and destroying them shares
// global state, so all instances go through this one lock. The function-local static is
// constructed on first use.
std::mutex& PlannerLock()
{
    static std::mutex lock;
    return lock;
}

fftwf_plan ForwardPlan(int32_t points, float* in, float* re, float* im)
{
    fftwf_iodim dim{points, 1, 1};
    std::lock_guard<std::mutex> guard(PlannerLock());
    // FFTW_ESTIMATE plans without running trial transforms, so planning is quick and leaves the
    // arrays untouched. Real and imaginary parts go to separate arrays, the layout
    // multiplyAccumulate works on.
    return fftwf_plan_guru_split_dft_r2c(1, &dim, 0, nullptr, in, re, im, FFTW_ESTIMATE);
}

// The result is not normalised: forward and back multiplies by `points`, which BuildFilter
// cancels. The transform may overwrite its input, so the sums must be rebuilt before each run.
fftwf_plan InversePlan(int32_t points, float* re, float* im, float* out)
{
    fftwf_iodim dim{points, 1, 1};
    std::lock_guard<std::mutex> guard(PlannerLock());
    return fftwf_plan_guru_split_dft_c2r(1, &dim, 0, nullptr, re, im, out, FFTW_ESTIMATE);
}

void DestroyPlan(void* plan) noexcept
{
    if (plan == nullptr)
        return;
    std::lock_guard<std::mutex> guard(PlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(plan));
}

} // namespace

// Zero-filled, aligned storage; a fresh history therefore reads as silence. A count below 1 is
// raised to 1 so that a valid buffer always has memory behind it.
SpectrumBuffer::SpectrumBuffer(int64_t count)
{
    if (count < 1)
        count = 1;
    values = static_cast<float*>(fftwf_malloc(static_cast<size_t>(count) * sizeof(float)));
    if (values == nullptr)
        throw std::bad_alloc();
    std::memset(values, 0, static_cast<size_t>(count) * sizeof(float));
}

SpectrumBuffer::~SpectrumBuffer()
{
    // Memory from fftwf_malloc must go back through fftwf_free; a moved-from buffer holds null
    // here.
    fftwf_free(values);
}

SpectrumBuffer::SpectrumBuffer(SpectrumBuffer&& other) noexcept : values(other.values)
{
    other.values = nullptr;
}

SpectrumBuffer& SpectrumBuffer::operator=(SpectrumBuffer&& other) noexcept
{
    if (this != &other)
    {
        fftwf_free(values);
        values = other.values;
        other.values = nullptr;
    }
    return *this;
}

PartitionedConvolver::PartitionedConvolver(int32_t channelCount, int32_t frames, const SpectrumKernels& table)
    : channels(channelCount), blockSize(frames), kernels(table)
{
    const int64_t perChannel = static_cast<int64_t>(channels) * blockSize;
    current = SpectrumBuffer(perChannel);
    previous = SpectrumBuffer(perChannel);
    outputBlock = SpectrumBuffer(perChannel);
    // Two blocks long, because overlap-save transforms the previous and the current block
    // together.
    timeIn = SpectrumBuffer(2 * static_cast<int64_t>(blockSize));
    timeOut = SpectrumBuffer(2 * static_cast<int64_t>(blockSize));
    specRe = SpectrumBuffer(Bins());
    specIm = SpectrumBuffer(Bins());
    sumRe = SpectrumBuffer(Bins());
    sumIm = SpectrumBuffer(Bins());
    // The plans are tied to these buffers: forward reads timeIn and writes specRe and specIm,
    // inverse reads sumRe and sumIm and writes timeOut. Replacing a buffer later would leave its
    // plan with a dangling pointer.
    forwardPlan = ForwardPlan(2 * blockSize, timeIn.data(), specRe.data(), specIm.data());
    inversePlan = InversePlan(2 * blockSize, sumRe.data(), sumIm.data(), timeOut.data());
    if (forwardPlan == nullptr || inversePlan == nullptr)
    {
        // The destructor does not run when a constructor throws, so a plan that did succeed is
        // released here; DestroyPlan ignores the null one.
        DestroyPlan(forwardPlan);
        DestroyPlan(inversePlan);
        throw std::bad_alloc();
    }
}

PartitionedConvolver::~PartitionedConvolver()
{
    // The three pointers own separate filters, any of them may be null, and no lock is taken: no
    // other thread may still be using the convolver.
    delete active;
    delete published;
    delete retired;
    DestroyPlan(forwardPlan);
    DestroyPlan(inversePlan);
}

std::unique_ptr<PartitionedConvolver::Filter> PartitionedConvolver::BuildFilter(const float* const* responses,
                                                                                int32_t responseChannels,
                                                                                int32_t frames) const
{
    auto filter = std::make_unique<Filter>();
    const int32_t bins = Bins();
    filter->channels = std::max(responseChannels, 1);
    filter->length = std::max(frames, 0);
    // Rounds up: 1000 frames in blocks of 256 give (1000 + 255) / 256 = 4 partitions, the last
    // holding 232 frames. An empty response still gets one silent partition, so the ring
    // arithmetic never divides by 0.
    filter->partitions = std::max(1, static_cast<int32_t>((static_cast<int64_t>(filter->length) + blockSize - 1) /
                                                          blockSize));
    const int64_t spectra = static_cast<int64_t>(filter->channels) * filter->partitions * bins;
    filter->re = SpectrumBuffer(spectra);
    filter->im = SpectrumBuffer(spectra);
    // The input history lives in the filter because its size follows the partition count.
    // Allocating it here spares the audio thread from doing so.
    const int64_t history = static_cast<int64_t>(channels) * filter->partitions * bins;
    filter->historyRe = SpectrumBuffer(history);
    filter->historyIm = SpectrumBuffer(history);

    // The plan runs on arrays of the same alignment as its own (all come
    // from FFTW's allocator), so it can serve this thread beside the audio
    // thread.
    SpectrumBuffer segment(2 * static_cast<int64_t>(blockSize));
    // Cancels the gain of the unnormalised transform pair, 1/512 for blocks of 256. Scaling the
    // filter once saves a pass over each output block.
    const float scale = 1.0f / static_cast<float>(2 * blockSize);
    for (int32_t c = 0; c < responseChannels; ++c)
    {
        for (int32_t p = 0; p < filter->partitions; ++p)
        {
            // The second half must be zero so that the circular wrap falls into the half
            // ComputeBlock discards. Clearing each time also removes the previous partition's
            // samples behind a short last one.
            std::memset(segment.data(), 0, 2 * static_cast<size_t>(blockSize) * sizeof(float));
            const int64_t from = static_cast<int64_t>(p) * blockSize;
            const int64_t count = std::min<int64_t>(blockSize, filter->length - from);
            if (count > 0 && responses[c] != nullptr)
                std::memcpy(segment.data(), responses[c] + from, static_cast<size_t>(count) * sizeof(float));
            const int64_t at = (static_cast<int64_t>(c) * filter->partitions + p) * bins;
            fftwf_execute_split_dft_r2c(static_cast<fftwf_plan>(forwardPlan), segment.data(), filter->re.data() + at,
                                        filter->im.data() + at);
            for (int32_t k = 0; k < bins; ++k)
            {
                filter->re[at + k] *= scale;
                filter->im[at + k] *= scale;
            }
        }
    }
    return filter;
}

// Takes ownership; a null filter means silence. Call it off the audio thread, since it frees both
// a filter that was never taken up and the one retired earlier.
void PartitionedConvolver::Publish(std::unique_ptr<Filter> filter) noexcept
{
    Filter* untaken = nullptr;
    Filter* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(handOver);
        untaken = published;
        old = retired;
        published = filter.release();
        retired = nullptr;
        // A flag of its own is needed because `published` may rightly be null, which asks for the
        // active filter to be removed.
        publishPending = true;
    }
    // Freed after unlocking, to keep the lock short: while it is held, the audio thread's try_lock
    // fails and the take-up waits for a later call.
    delete untaken;
    delete old;
}

void PartitionedConvolver::TakeUpPublished() noexcept
{
    // Never blocks the audio thread. If Publish holds the lock, this call keeps the old filter and
    // a later one tries again.
    std::unique_lock<std::mutex> guard(handOver, std::try_to_lock);
    if (!guard.owns_lock() || !publishPending)
        return;
    publishPending = false;
    // Publish freed the previous retired filter before it published this
    // one, so `retired` is free to take the replaced filter.
    Filter* next = published;
    published = nullptr;
    if (active != nullptr && next != nullptr)
    {
        // The most recent spectra that fit carry over, so what still sounds
        // keeps sounding (through the new filter).
        const int32_t bins = Bins();
        const int32_t kept = std::min(active->partitions, next->partitions);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t k = 0; k < kept; ++k)
            {
                // `head` is the slot the next block will overwrite, so k = 1 is the latest
                // spectrum. Adding the partition count keeps the index positive: head 0, k 1 and 4
                // partitions give (-1 + 4) % 4 = 3.
                const int32_t from = ((active->head - k) % active->partitions + active->partitions) % active->partitions;
                const int32_t to = ((next->head - k) % next->partitions + next->partitions) % next->partitions;
                const int64_t src = (static_cast<int64_t>(c) * active->partitions + from) * bins;
                const int64_t dst = (static_cast<int64_t>(c) * next->partitions + to) * bins;
                std::memcpy(next->historyRe.data() + dst, active->historyRe.data() + src, bins * sizeof(float));
                std::memcpy(next->historyIm.data() + dst, active->historyIm.data() + src, bins * sizeof(float));
            }
    }
    retired = active;
    active = next;
}

// Leaves `head` where it is: with the whole history zero, the ring can start at any slot.
void PartitionedConvolver::ClearRunningState() noexcept
{
    const size_t perChannel = static_cast<size_t>(channels) * static_cast<size_t>(blockSize) * sizeof(float);
    std::memset(current.data(), 0, perChannel);
    std::memset(previous.data(), 0, perChannel);
    std::memset(outputBlock.data(), 0, perChannel);
    filled = 0;
    if (active != nullptr)
    {
        const size_t history = static_cast<size_t>(channels) * static_cast<size_t>(active->partitions) *
                               static_cast<size_t>(Bins()) * sizeof(float);
        std::memset(active->historyRe.data(), 0, history);
        std::memset(active->historyIm.data(), 0, history);
    }
}

void PartitionedConvolver::Process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept
{
    TakeUpPublished();
    // Done after the take-up, so history just carried into a new filter is cleared too. The
    // exchange reads and clears the flag in one step, so a request arriving later is kept for the
    // next call.
    if (resetRequested.exchange(false, std::memory_order_acq_rel))
        ClearRunningState();
    for (int32_t done = 0; done < frames;)
    {
        // Stops at the block boundary and is never 0, since `filled` stays below blockSize here.
        // With blocks of 256, 200 filled and 128 frames to do, the runs are 56 and 72.
        const int32_t run = std::min(frames - done, blockSize - filled);
        for (int32_t c = 0; c < channels; ++c)
        {
            const size_t at = static_cast<size_t>(c) * static_cast<size_t>(blockSize) + static_cast<size_t>(filled);
            // Input is saved before the output is written, so a channel may be processed in place.
            // Both copies use the same offset, which gives the fixed delay: with blocks of 256,
            // frame 10 is first heard at frame 266.
            std::memcpy(current.data() + at, inputs[c] + done, static_cast<size_t>(run) * sizeof(float));
            std::memcpy(outputs[c] + done, outputBlock.data() + at, static_cast<size_t>(run) * sizeof(float));
        }
        filled += run;
        done += run;
        if (filled == blockSize)
        {
            ComputeBlock();
            filled = 0;
        }
    }
}

void PartitionedConvolver::ComputeBlock() noexcept
{
    const int32_t bins = Bins();
    const size_t blockBytes = static_cast<size_t>(blockSize) * sizeof(float);
    for (int32_t c = 0; c < channels; ++c)
    {
        float* now = current.data() + static_cast<size_t>(c) * static_cast<size_t>(blockSize);
        float* before = previous.data() + static_cast<size_t>(c) * static_cast<size_t>(blockSize);
        float* out = outputBlock.data() + static_cast<size_t>(c) * static_cast<size_t>(blockSize);
        if (active == nullptr)
        {
            std::memset(out, 0, blockBytes);
            // The previous block is kept up to date even without a filter, so one taken up later
            // starts with the right first half in its transform.
            std::memcpy(before, now, blockBytes);
            continue;
        }
        std::memcpy(timeIn.data(), before, blockBytes);
        std::memcpy(timeIn.data() + blockSize, now, blockBytes);
        std::memcpy(before, now, blockBytes);
        fftwf_execute(static_cast<fftwf_plan>(forwardPlan));

        const int32_t partitions = active->partitions;
        const int64_t channelHistory = static_cast<int64_t>(c) * partitions * bins;
        float* slotRe = active->historyRe.data() + channelHistory + static_cast<int64_t>(active->head) * bins;
        float* slotIm = active->historyIm.data() + channelHistory + static_cast<int64_t>(active->head) * bins;
        std::memcpy(slotRe, specRe.data(), static_cast<size_t>(bins) * sizeof(float));
        std::memcpy(slotIm, specIm.data(), static_cast<size_t>(bins) * sizeof(float));

        std::memset(sumRe.data(), 0, static_cast<size_t>(bins) * sizeof(float));
        std::memset(sumIm.data(), 0, static_cast<size_t>(bins) * sizeof(float));
        // A response with fewer channels than the audio is reused in turn, so a mono one serves
        // every channel.
        const int64_t response = static_cast<int64_t>(c % active->channels) * partitions * bins;
        int32_t slot = active->head;
        for (int32_t p = 0; p < partitions; ++p)
        {
            const int64_t x = channelHistory + static_cast<int64_t>(slot) * bins;
            const int64_t h = response + static_cast<int64_t>(p) * bins;
            // Pairs partition p with the input spectrum from p blocks ago by walking the ring
            // backwards: with 4 partitions and head 1 the slots are 1, 0, 3, 2.
            kernels.multiplyAccumulate(sumRe.data(), sumIm.data(), active->historyRe.data() + x,
                                       active->historyIm.data() + x, active->re.data() + h, active->im.data() + h,
                                       bins);
            slot = slot == 0 ? partitions - 1 : slot - 1;
        }
        fftwf_execute(static_cast<fftwf_plan>(inversePlan));
        // Only the second half is a true linear convolution; the first half contains samples
        // wrapped round by the circular transform.
        std::memcpy(out, timeOut.data() + blockSize, blockBytes);
    }
    // Moves on once per block, after the channel loop, because all channels share the same ring
    // position.
    if (active != nullptr)
        active->head = active->head + 1 == active->partitions ? 0 : active->head + 1;
}
