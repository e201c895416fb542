#pragma once

// ConvolutionModule (effect type 19): convolves its input channels with an
// impulse response read from a sample file, through one instance of the
// convolution extension (ConvolutionExtension.h, reached through
// ConvolutionLink.h).
//
// Around the library the module does the engine's side:
//   - Loading (Configure, FinishChannelChange): the file is decoded by the sample
//     import at its own rate, the processing rate chosen, a new instance
//     created for the module's rate, channel count and block size, and the
//     response handed over. A stereo response in a module of another channel
//     count is repeated over the channels (file channels 0, 1, 0, 1, ...).
//     The file, the rate factor, the block size and the preserve flag are
//     kept only once an instance runs with them, so GetLatency always
//     describes the running instance; a load that fails (unreadable file, a
//     block size below 1, an instance refused) keeps the previous instance.
//     Changes of the other settings go to the running instance and take
//     effect at CommitParameters.
//   - Channel count: SetChannelCount only stores a new count (it may run
//     under the engine lock, or on the audio thread before a block, where
//     no file may be read); while the running instance was made for another
//     count the module outputs silence (NeedsReload). The reload for the new
//     count happens at FinishChannelChange, or at the next Configure, on
//     the thread that applies settings, outside the engine lock.
//   - Latency: the block size (while the library is loaded, an instance
//     runs and the compensation is not bypassed). The dry signal of an
//     insert is delayed by the same amount through per-channel rings, which
//     exist whenever the compensation is on; without them the dry signal is
//     taken undelayed. Sends (PrepareBlock) take it undelayed anyway.
//   - Busy: while an instance is replaced or committed the audio path
//     outputs silence for the module. Process holds the module's lock for
//     the whole block; the control side holds it only to flip the busy flag
//     or the compensation switches, and reads files and replaces the
//     instance outside it, so a reload waits at most one block.
//   - Tail: SetActive (true) starts it; every block counts frames until
//     they exceed the library's tail length plus the block size, and the
//     module answers IsActive until then (or while input arrives).
// Without the library (or before any instance runs) the module outputs
// silence and reports no latency.
//
// Threads: Configure, FinishChannelChange and CommitParameters run on the
// thread that applies settings, one at a time (the engine serialises them
// with its background-job gate); SetChannelCount on the control thread
// under the engine lock or on the render thread before the block; Process,
// PrepareBlock and IsActive on the render thread of the block; SetActive on
// either render thread.

#include "engine/base/MemoryBlock.h"
#include "engine/content/Path.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"
#include "gp/src/Common/GP_CriticalSection.h"

#include <atomic>
#include <cstdint>

struct ConvolutionExports;

class ConvolutionModule : public ProcessingModule
{
public:
    static constexpr float AUTOMATIC_FACTOR = -1.0f;
    // The processing-rate divisors of the automatic choice, in the order
    // they are tried.
    static constexpr float RATE_DIVISORS[8] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 4.0f, 6.0f, 8.0f};

    ConvolutionModule() noexcept;
    // Frees the library instance.
    ~ConvolutionModule() override;

    // Stores the rate and runs Update, then SetChannelCount with the same
    // count (no reload while an instance runs): the instance keeps the rate
    // it was created with until the next reload.
    void SetSampleRate(float rate) noexcept override;
    bool NeedsChannelBuffers() const noexcept override { return true; }
    // Stores `active`; true also starts the tail (ringing, count 0).
    void SetActive(bool isActive) noexcept override;
    // Input arrives or the tail still rings.
    bool IsActive() const noexcept override;
    // The running instance's block size, or 0 (see the class note).
    int32_t GetLatency() const noexcept override;
    // Both channel counts, nothing else: no file is read and nothing is
    // allocated here. A count other than the running instance's leaves the
    // module silent until FinishChannelChange (or Configure) reloads.
    void SetChannelCount(int32_t count) noexcept override;
    // True while an instance runs that was made for another channel count
    // than the module's. Control thread.
    bool NeedsReload() const noexcept;
    // When NeedsReload: reloads the response from the stored file for the
    // module's channel count, hands the new instance the values the last
    // Configure sent, and sizes the rings. A reload that fails keeps the
    // module silent and NeedsReload true (tried again at the next call or
    // Configure). Control thread, outside the engine lock: it reads the
    // disk.
    void FinishChannelChange() noexcept;
    // Sends: the dry signal is taken undelayed. Audio thread.
    void PrepareBlock() noexcept override;
    // See the class note. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps and ends the tail.
    void Update() noexcept override;

    // Applies the convolution settings; always 0. Does nothing without the
    // library. A reload happens when the file, the rate factor (a factor of
    // 0 or less, or not finite, is the automatic choice), the block size or
    // the preserve flag differ from the running instance's, or when no
    // instance runs; otherwise the values go to the running instance.
    int32_t Configure(Path path, float sampleRateDecFactor, int32_t convolutionBlockSize, float preDelay,
                      float lengthRatioEr, float freqLowPassEr, float freqHighPassEr, float lengthRatioLr,
                      float freqLowPassLr, float freqHighPassLr, bool reverse, bool autoGain, bool preserveLengthIR,
                      bool bypassLatencyCompensation, float erLrCrossPoint, bool envActive, const float* envTimes,
                      const float* envLevels) noexcept;
    // Configure from the settings block.
    int32_t ApplySettings(const ConvolutionParams& settings) noexcept;
    // Lets the running instance take the values given since the last
    // commit, with the audio path silent meanwhile.
    void CommitParameters() noexcept;
    // The processing rate for a response recorded at `irRate`, and the rate
    // the library is told the response has, for a module rate and factor.
    static void ChooseRates(float moduleRate, float factor, bool preserveLength, int32_t& irRate,
                            float& processingRate) noexcept;
    // The factor as stored: AUTOMATIC_FACTOR for 0 or less or not finite.
    static float NormalizeFactor(float factor) noexcept;

    // The library instance, -1 for none.
    int32_t instance = -1;
    // Frames processed since the input last became active.
    int32_t samplesSinceInput = 0;
    uint8_t tailRinging = 0;
    // The file the running instance was loaded from.
    Path impulsePath;
    // The running instance's rate factor, block size (its latency) and
    // preserve flag.
    float sampleRateFactor = AUTOMATIC_FACTOR;
    int32_t blockSize = -1;
    uint8_t preserveLength = 0;
    // One ring of blockSize floats per input channel.
    MemoryBlock latencyMemory;
    float* latencyRings[MAX_CHANNELS] = {};
    int32_t ringPosition = 0;
    uint8_t compensateLatency = 1;
    // The response has two or more channels and not the module's count.
    uint8_t channelMismatch = 0;
    uint8_t bypassLatencyCompensation = 0;
    // The instance is being replaced or committed (guarded by `lock`).
    int32_t busy = 0;
    mutable GP_CriticalSection lock;
    // The channel count the running instance was made for (guarded by
    // `lock` while an instance runs).
    int32_t instanceChannels = 0;
    // What the library was given at the last load.
    int32_t irChannels = 0;
    int32_t irLength = 0;
    // The latency GetLatency reports, kept current by the control side.
    int32_t reportedLatency = 0;
    // The values the last Configure sent, for an instance that a change of
    // the channel count brings.
    struct SentValues
    {
        float preDelay = 0.0f;
        float lengthRatioEr = 1.0f, freqLowPassEr = 0.0f, freqHighPassEr = 0.0f;
        float lengthRatioLr = 1.0f, freqLowPassLr = 0.0f, freqHighPassLr = 0.0f;
        bool reverse = false, autoGain = false;
        float crossPoint = -1.0f;
        bool envActive = false;
        float envTimes[ConvolutionParams::ENVELOPE_POINTS] = {};
        float envLevels[ConvolutionParams::ENVELOPE_POINTS] = {};
        bool sent = false;
    } sentValues;

private:
    // Decodes `path` and replaces the instance (see the class note); true
    // when a response was handed over. Control thread, with busy set.
    bool LoadImpulseResponse(const Path& path, float factor, int32_t frames, bool preserve) noexcept;
    // The module's input count, read under `lock` (SetChannelCount writes it
    // there while an instance may run).
    int32_t LockedInputCount() const noexcept;
    // Sizes the rings for the input count and block size while the
    // compensation is wanted, releases them otherwise. With busy set.
    void ResizeLatencyBuffer(bool compensate) noexcept;
    // `instance`, which the audio thread may read while the control side
    // replaces it (the audio path reads it only while busy is clear).
    int32_t Instance() const noexcept
    {
        return std::atomic_ref<const int32_t>(instance).load(std::memory_order_relaxed);
    }
    bool RingsFit(int32_t channels) const noexcept;
    void SetBusy(bool on) noexcept;
    void UpdateReportedLatency() noexcept;
    // Sends `sentValues` to the running instance.
    void SendValues(const ConvolutionExports& x) noexcept;
    // The input delayed by the block size into the scratch channels.
    void DelayThroughRings(float* const* into, const float* const* from, int32_t channels, int32_t frames) noexcept;
};
