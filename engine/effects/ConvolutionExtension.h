#pragma once

// The binary interface of the convolution extension ("VOV"): the shared
// library that convolves the convolution effect's channels with an impulse
// response. The engine loads it by name at module start
// (engine/samples/ExtensionModules.h) and the effect reaches its entries
// only through the table below (ConvolutionLink.h); the library
// (extensions/convolution) implements them from this same header.
//
// Instances. CreateVOV makes an instance for a sample rate, a channel count
// and a block size and answers its handle (0 or more), or -1 when it
// refuses (a block size below 1, no channel or more than 16, a rate of 0 or
// less, or no room). The block size is the instance's latency: an input
// frame affects the output from `blockSize` frames later on, whatever the
// sizes of the ProcessVOV calls. Handles of freed instances are given out
// again.
//
// Impulse response. SetIR copies one array of `frames` floats per
// impulse-response channel, recorded at `irRate`; output channel c of the
// instance convolves input channel c with response channel c modulo the
// response's channel count. `processingRate` is the rate the engine chose
// for the convolution. The copy takes effect at the next
// CommitParameterChanges; an instance without one outputs silence.
//
// Parameters. SetParameters and SetEnvelopeVOV store values that take effect
// at the next CommitParameterChanges; they may be called while another
// thread is inside ProcessVOV of the same instance. Commit builds the
// instance's filter from the response and the values on the calling thread
// and hands it to ProcessVOV, which takes it up at its next block without
// waiting. Until SetParameters is first called the values are neutral: no
// pre-delay, no reversal, no gain change, no filtering or stretching, the
// envelope off.
//   preDelay          ms of silence before the response (0 or more);
//   lengthRatio*      time stretch of the early (ER) and late (LR) part,
//                     0.5..1.5 (1 keeps the length);
//   freqLowPass*      a low-pass on that part, Hz (from 0.45 x the rate up:
//                     none);
//   freqHighPass*     a high-pass on that part, Hz (20 Hz or less: none);
//   reverse           the response reversed (0 or 1);
//   autoGain          the response scaled to an energy of 1 (0 or 1);
//   crossoverMs       where the early part ends, ms from the response's
//                     start; 0 or less: 80 ms.
// The envelope: `active` (0 or 1) and 8 points of (time, level): times as
// fractions 0..1 of the response's length (ascending), levels in dB; the
// response is scaled by the level interpolated at each frame (in dB).
//
// ProcessVOV writes `frames` wet frames into every output array, one per
// channel of the instance, from the inputs. It allocates nothing, takes no
// lock that a control thread holds for longer than a pointer exchange, and
// may run on any one thread at a time per instance.
//
// Version. The library exports a version record under VERSION_SYMBOL; the
// engine accepts a library whose major version equals
// CONVOLUTION_VERSION_MAJOR and whose minor version is at least
// CONVOLUTION_MIN_MINOR, and loads nothing else.

#include <cstdint>

inline constexpr const char* CONVOLUTION_LIBRARY_FILE = "libquaverly-vov.so";

inline constexpr uint32_t CONVOLUTION_VERSION_MAGIC = 0x56564F56; // "VOVV" in file order
inline constexpr int32_t CONVOLUTION_VERSION_MAJOR = 1;
inline constexpr int32_t CONVOLUTION_MIN_MINOR = 0;
inline constexpr int32_t CONVOLUTION_MAX_INSTANCES = 256;
inline constexpr int32_t CONVOLUTION_MAX_CHANNELS = 16;
inline constexpr int32_t CONVOLUTION_ENVELOPE_POINTS = 8;

struct ConvolutionVersionRecord
{
    uint32_t magic;
    int32_t major;
    int32_t minor;
    int32_t patch;
};

namespace convolution_exports
{
inline constexpr const char* VERSION_SYMBOL = "ConvolutionVersion";
inline constexpr const char* CREATE = "CreateVOV";
inline constexpr const char* FREE = "FreeVOV";
inline constexpr const char* RESET = "ResetVOV";
inline constexpr const char* SET_IR = "SetIR";
inline constexpr const char* PROCESS = "ProcessVOV";
inline constexpr const char* GET_NUM_INSTANCES = "GetNumInstances";
inline constexpr const char* GET_NUM_TAIL_SAMPLES = "GetNumTailSamples";
inline constexpr const char* GET_IMPULSE = "GetImpulse";
inline constexpr const char* SET_PARAMETERS = "SetParameters";
inline constexpr const char* SET_ENVELOPE = "SetEnvelopeVOV";
inline constexpr const char* COMMIT = "CommitParameterChanges";
} // namespace convolution_exports

extern "C"
{
    // A new instance: its handle, or -1 (see the file note).
    using ConvolutionCreateFn = int32_t (*)(int32_t sampleRate, int32_t channels, int32_t blockSize);
    // Frees an instance; a handle that is not live is ignored.
    using ConvolutionFreeFn = void (*)(int32_t handle);
    // Clears the running state (what the instance still has to output); the
    // filter stays. Takes effect at the next ProcessVOV.
    using ConvolutionResetFn = void (*)(int32_t handle);
    using ConvolutionSetIRFn = void (*)(int32_t handle, const float* const* channels, int32_t frames,
                                        int32_t channelCount, int32_t irRate, int32_t processingRate);
    using ConvolutionProcessFn = void (*)(int32_t handle, const float* const* inputs, float* const* outputs,
                                          int32_t frames);
    // Instances live now.
    using ConvolutionGetNumInstancesFn = int32_t (*)();
    // Frames the output keeps sounding after the input stops (the committed
    // filter's length, pre-delay included); 0 for a handle that is not live.
    // Any thread.
    using ConvolutionGetNumTailSamplesFn = int32_t (*)(int32_t handle);
    // Copies up to `capacity` frames of the committed filter of output
    // channel `channel` into `buffer` (null: none) and answers its whole
    // length; -1 for a handle or channel that does not exist.
    using ConvolutionGetImpulseFn = int32_t (*)(int32_t handle, int32_t channel, float* buffer, int32_t capacity);
    using ConvolutionSetParametersFn = void (*)(int32_t handle, float preDelay, float lengthRatioEr,
                                                float lowPassEr, float highPassEr, float lengthRatioLr,
                                                float lowPassLr, float highPassLr, int32_t reverse,
                                                int32_t autoGain, float crossoverMs);
    using ConvolutionSetEnvelopeFn = void (*)(int32_t handle, int32_t active, const float* times,
                                              const float* levels);
    using ConvolutionCommitFn = void (*)(int32_t handle);
}

// The resolved entries of the loaded library.
struct ConvolutionExports
{
    ConvolutionCreateFn create = nullptr;
    ConvolutionFreeFn free = nullptr;
    ConvolutionResetFn reset = nullptr;
    ConvolutionSetIRFn setIR = nullptr;
    ConvolutionProcessFn process = nullptr;
    ConvolutionGetNumInstancesFn getNumInstances = nullptr;
    ConvolutionGetNumTailSamplesFn getNumTailSamples = nullptr;
    ConvolutionGetImpulseFn getImpulse = nullptr;
    ConvolutionSetParametersFn setParameters = nullptr;
    ConvolutionSetEnvelopeFn setEnvelope = nullptr;
    ConvolutionCommitFn commit = nullptr;
};
