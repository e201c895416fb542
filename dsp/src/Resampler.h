#pragma once

// Multi-channel block converter between two rates whose ratio is one of
// eleven small integer pairs (input frames : output frames):
//   1:1, 2:1, 1:2, 3:1, 1:3, 3:2, 2:3, 4:1, 1:4, 4:3, 3:4.
// Each pair has one short fixed filter. Configure picks the kernel for a pair
// and a write mode (replace or add into the destination); the owner then
// converts each channel with that channel's state. A kernel consumes the
// source in whole input groups and writes the matching output frames
// (sourceCount / inputStep * outputStep); the state carries each channel's
// last inputs, so a signal split across calls comes out exactly as in one
// call. A final partial group only updates the state.
//
// Threads: construct and Configure on the control thread, before the audio
// thread uses the converter; Run and the kernels are audio-thread safe (no
// allocation, no locks).

#include <cstdint>
#include <memory>

class Resampler
{
public:
    static constexpr int32_t STATE_FLOATS = 6;

    // (source, destination, source frames, the channel's state).
    using Kernel = void (*)(const float* source, float* destination, int32_t sourceCount, float* state) noexcept;

    // States for `channelCount` channels, all zero; configured as 1:1 adding.
    // Throws std::bad_alloc when the states cannot be allocated.
    explicit Resampler(int32_t channelCount);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // `inputStep` input frames become `outputStep` output frames. A pair whose
    // input step is a multiple of its output step is reduced to (a / b, 1);
    // no other reduction is made. A pair outside the eleven (or a step below
    // 1) keeps the previous kernel. Answers inputStep / outputStep (0 for a
    // step below 1).
    int32_t Configure(int32_t inputStep, int32_t outputStep, bool replace) noexcept;

    // Clears every channel's history.
    void Reset() noexcept;

    // Converts one channel. `sourceCount` should be a whole number of input
    // groups. Audio thread.
    void Run(int32_t channel, const float* source, float* destination, int32_t sourceCount) noexcept
    {
        kernel(source, destination, sourceCount, State(channel));
    }

    Kernel GetKernel() const noexcept { return kernel; }
    int32_t InputStep() const noexcept { return inputStep; }
    int32_t OutputStep() const noexcept { return outputStep; }
    bool IsReplacing() const noexcept { return replacing; }
    int32_t ChannelCount() const noexcept { return channelCount; }
    float* State(int32_t channel) noexcept { return states.get() + channel * STATE_FLOATS; }

    // The kernel of a pair, or null for a pair outside the eleven.
    static Kernel FindKernel(int32_t inputStep, int32_t outputStep, bool replace) noexcept;

private:
    int32_t channelCount;
    std::unique_ptr<float[]> states;
    Kernel kernel;
    int32_t inputStep = 1;
    int32_t outputStep = 1;
    bool replacing = false;
};
