#pragma once

// A uniformly partitioned convolution over FFTW (single precision), the
// engine of the convolution extension.
//
// The partition size is the block size L, which is also the latency: input
// is gathered L frames at a time; each full block is transformed together
// with the block before it (2L points), multiplied partition by partition
// with the spectra of the filter's L-frame segments against the spectra of the
// blocks that came before (a ring of P spectra per channel, P the filter's
// partition count), and transformed back; the second half of the result is
// the convolution for that block's frames, which goes out over the next L
// frames (overlap-save). So output frame t holds the convolution of the
// input up to frame t - L, for any sizes of the Process calls.
//
// Filters are built on a control thread (BuildFilter) and handed to the
// audio side with Publish: Process takes a published filter up at its next
// call without waiting (it only tries the hand-over lock), carries the
// running history over into it (the most recent spectra that fit), and
// leaves the one it replaced for the control side to free at the next
// Publish or at destruction. Without a filter the output is silent.
//
// Threads: one thread at a time calls Process (the audio thread); BuildFilter,
// Publish, RequestReset and the destructor run on control threads (one at a
// time per convolver). FFTW's planner is not thread-safe: every plan is made
// and destroyed under one process-wide lock.

#include "extensions/convolution/SpectrumKernels.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// Floats from FFTW's allocator (aligned for its vector code), zero-filled.
class SpectrumBuffer
{
public:
    SpectrumBuffer() noexcept = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit SpectrumBuffer(int64_t count);
    ~SpectrumBuffer();
    SpectrumBuffer(SpectrumBuffer&& other) noexcept;
    SpectrumBuffer& operator=(SpectrumBuffer&& other) noexcept;
    SpectrumBuffer(const SpectrumBuffer&) = delete;
    SpectrumBuffer& operator=(const SpectrumBuffer&) = delete;

    float* data() const noexcept { return values; }
    float& operator[](int64_t i) const noexcept { return values[i]; }

private:
    float* values = nullptr;
};

class PartitionedConvolver
{
public:
    // A filter for this convolver's geometry: the spectra of its partitions
    // and the running history that travels with it.
    struct Filter
    {
        int32_t partitions = 0;
        int32_t channels = 0; // response channels
        int32_t length = 0;   // frames of the response
        SpectrumBuffer re, im;               // channels x partitions x bins, scaled by 1 / (2 L)
        SpectrumBuffer historyRe, historyIm; // convolver channels x partitions x bins
        int32_t head = 0;                    // the history slot of the latest block
    };

    // Throws std::bad_alloc when memory or a plan cannot be had. channels
    // 1..16, blockSize 1 or more.
    PartitionedConvolver(int32_t channels, int32_t blockSize, const SpectrumKernels& kernels);
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    // The filter of `responseChannels` responses of `frames` frames each
    // (output channel c uses response c modulo the count). Throws
    // std::bad_alloc. Control thread.
    std::unique_ptr<Filter> BuildFilter(const float* const* responses, int32_t responseChannels,
                                        int32_t frames) const;
    // Hands a filter to the audio side (null: silence from the next block
    // on); frees a filter that was published but not taken up, and the one
    // the audio side retired. Control thread.
    void Publish(std::unique_ptr<Filter> filter) noexcept;
    // Clears the running state at the next Process.
    void RequestReset() noexcept { resetRequested.store(true, std::memory_order_release); }

    // `frames` frames of every channel (see the class note). Audio thread.
    void Process(const float* const* inputs, float* const* outputs, int32_t frames) noexcept;

    int32_t Channels() const noexcept { return channels; }
    int32_t BlockSize() const noexcept { return blockSize; }
    int32_t Bins() const noexcept { return blockSize + 1; }

private:
    void TakeUpPublished() noexcept;
    void ClearRunningState() noexcept;
    void ComputeBlock() noexcept;

    int32_t channels;
    int32_t blockSize;
    const SpectrumKernels& kernels;

    // Audio side: the input of the current and the previous block, the
    // output of the current block, and how far the current block is filled.
    SpectrumBuffer current, previous, outputBlock;
    int32_t filled = 0;
    // FFT work arrays (2 L frames; bins real and imaginary) and the plans
    // made on them.
    SpectrumBuffer timeIn, timeOut, specRe, specIm, sumRe, sumIm;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    Filter* active = nullptr; // owned by the audio side

    std::mutex handOver;
    Filter* published = nullptr; // waiting to be taken up
    Filter* retired = nullptr;   // replaced, waiting to be freed
    bool publishPending = false; // `published` (a filter or none) awaits its take-up
    std::atomic<bool> resetRequested{false};
};
