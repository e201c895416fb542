#pragma once

// SurroundPannerEffect (effect type 5): places each input channel (a source)
// at a point of the room and feeds it to each output channel (a speaker).
//
// Geometry. Room coordinates run from 0 to 1 (x left to right, y front to
// back), the listener at (0.5, 0.5). Sources are taken in a room scaled by
// F = 1.1 - size about the centre, speakers in one scaled by 0.1; a pair's
// normalised distance is the distance of the two scaled points times
// 1 / (0.6 sqrt 2), so the longest possible distance is 1. Four offsets move
// the source field (x, y, distance from the centre, rotation in half-turns)
// and modulation can drive them.
//
// Gain laws (`volumeAlgorithm`): 0 constant power (the share of each
// speaker's (directivity / distance^2)^V, V = 2 divergence), 1 sinusoid
// (cos (2 pi V d) up to a quarter turn, then 0), 2 logarithmic
// (2^(-8 V d)), anything else 1. Speakers of role LF get every source at
// `lfeVolume`, through the crossover: a four-pole low-pass whose sections
// the panner designs itself, run without saturation, one channel (state)
// per LF speaker.
//
// Options, all per source: a Doppler delay that follows the source's
// distance from the listener, an air-absorption one-pole low-pass that
// darkens distant sources, and per pair a propagation delay. All delay
// lines are M = trunc (0.032 rate) frames long and live in one block of
// delay memory (DelayBufferSize); lines glide to new delays in steps of 10 %
// (pair) or 8 % (Doppler) of the distance per 32-frame control tick, pair
// gains by 1/1800 of the distance per frame.
//
// Rendering renders min (inputCount, sources) sources into min (outputCount,
// speakers) speakers; scratch buffers of outputs no source reached are
// cleared. Without pair delays each source's signal (Doppler line, air
// filter) is computed once per control step and then mixed into every
// speaker with the pair gain (PannerKernels.h); with pair delays each pair
// runs frame by frame through its own line. When the delay memory could not
// be had, the panner renders as if its delay options were off.
//
// Memory. A group's panner is byte-copied into voices: AttachDelayMemory
// gives a fresh copy storage of its own without touching the group's,
// FreeDelayMemory releases it when the voice ends. The delay memory's
// storage is freed with the panner.
//
// Threads: settings change on the control thread, and reach a running
// panner through a temporary and CopySettings under the engine lock (only
// between panners of the same structure: speaker and source counts, pair
// delays and Doppler on or off). Process runs on the render thread.

#include "engine/base/MemoryBlock.h"
#include "engine/dsp/FourPoleFilter.h"
#include "engine/dsp/ProcessingModule.h"
#include "engine/effects/EffectBlocks.h"

#include <cstdint>

class MemoryPool;

// One delay line of the panner: M floats inside the delay memory.
struct PannerDelayLine
{
    float readPosition = 0.0f; // fractional frame index 0..M at which the line is read next
    float* samples = nullptr;
    float rate = 1.0f;     // read step per frame while a glide runs
    int32_t remaining = 0; // frames left in the current glide
};

// The air-absorption low-pass of a source: y = b0 x + b1 x1 + a1 y1.
struct PannerAirFilter
{
    float b0 = 0.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;

    // One frame through a source's state {x1, y1}.
    float Run(float x, float* state) const noexcept
    {
        const float y = b0 * x + b1 * state[0] + a1 * state[1];
        state[0] = x;
        state[1] = y;
        return y;
    }
};

class SurroundPannerEffect : public ProcessingModule
{
public:
    static constexpr int32_t MAX_SPEAKERS = SpeakerSetup::CAPACITY;
    // 1 / (0.6 sqrt 2): the longest distance of the widest field becomes 1.
    static constexpr float DISTANCE_SCALE = 1.1785112619400024f;
    static constexpr float SPEAKER_SCALE = 0.1f;
    // Offsets: index of x, y, distance and azimuth.
    enum Offset : int32_t
    {
        OFFSET_X = 0,
        OFFSET_Y = 1,
        OFFSET_DISTANCE = 2,
        OFFSET_AZIMUTH = 3,
        OFFSETS = 4,
    };

    // Empty setups, no delay memory, the tables filled (InitPannerSineTables).
    SurroundPannerEffect() noexcept;

    // M = trunc (0.032 rate), the base operation (and Update), then the
    // crossover's own and its design for the rate. The delay memory keeps
    // its size: the owner reallocates it (ReallocateDelayMemory) before the
    // next block.
    void SetSampleRate(float rate) noexcept override;
    // The base settings; the setups, the offsets (UpdateOffsets (-1)), the
    // three options, the three amounts, the gain law, the size and
    // divergence factors, the LFE volume and the crossover's sections. The
    // delay memory, the lines, the pair gains and the reset request stay.
    void CopySettings(const DspObject& other) noexcept override;
    // Clears `parametersChanged` and the four modulation sums. Audio thread.
    void Reset() noexcept override;
    // Stores `active`; on, the tail count restarts at 0.
    void SetActive(bool isActive) noexcept override;
    // `active`, or a delay option is on and the lines still empty (0 <= tail
    // count < M).
    bool IsActive() const noexcept override;
    // PanProcess over the block, then MixToOutputs. Audio thread.
    void Process(int32_t set, bool replace) noexcept override;
    // Restarts the control steps, clears the crossover, asks for a state
    // reset before the next block and ends the tail count (-1).
    void Update() noexcept override;

    // The settings computation: the setups and offsets (SetLayout), the
    // size and divergence factors, the options, amounts and gain law, the
    // reallocation of the delay memory when the structure changed and the
    // panner is not a temporary, the crossover at `lfeXOverFreq` and the LFE
    // volume. False when the delay memory the new structure needs could not
    // be had (the panner then renders without delays).
    bool SetParameters(const SurroundPannerParams& settings, bool temporary) noexcept;
    // SetParameters for a live panner.
    bool ApplySettings(const SurroundPannerParams& settings) noexcept
    {
        return SetParameters(settings, false);
    }
    // Whether the settings ask for another structure than the panner has.
    bool IsStructuralChange(const SurroundPannerParams& settings) const noexcept;
    // Copies both setups, then SetOffsets.
    void SetLayout(const SpeakerSetup& speakerSetup, const SpeakerSetup& sourceSetup, float x, float y,
                   float distance, float azimuth) noexcept;
    // The four base offsets, then UpdateOffsets (-1).
    void SetOffsets(float x, float y, float distance, float azimuth) noexcept;
    // The effective offsets: the base, plus (tick >= 0) the modulation sum
    // and entry `tick` of an attached modulation array; clamped to x, y and
    // azimuth -1..1 and distance 0..1.
    void UpdateOffsets(int32_t tick) noexcept;
    // The crossover for a corner of cornerHz at the panner's rate: the
    // crossover's Butterworth prototypes moved by the low-pass warp and
    // normalised together to unity gain at 0 Hz; its output level 1, its
    // plain series kernel.
    void DesignCrossover(float cornerHz) noexcept;

    // Geometry (sources and speakers by index; -1 is the centre).
    void GetSourcePosition(int32_t source, float& x, float& y) const noexcept;
    float Distance(int32_t source, int32_t speaker, bool normalised) const noexcept;
    float AngleWeight(int32_t source, int32_t speaker) const noexcept;
    float ComputeGain(int32_t source, int32_t speaker) const noexcept;
    int32_t SpeakerDelay(float distance) const noexcept;
    int32_t DopplerDelay(float distance) const noexcept;
    float AirCutoff(int32_t source) const noexcept;
    void AirFilterCoefficients(float cutoffHz, float& b0, float& b1, float& a1) const noexcept;
    // The air filter of a source at its current distance.
    PannerAirFilter AirFilterOf(int32_t source) const noexcept;

    // Delay memory.
    // Bytes of delay memory the current structure needs at the current M.
    int32_t DelayBufferSize() const noexcept;
    // The same for settings at a rate (the engine's sizing of voice memory).
    static int32_t DelayBufferSizeFor(const SurroundPannerParams& settings, float rate) noexcept;
    // Frees the storage, then takes DelayBufferSize bytes and points every
    // line into it. False when the storage could not be had.
    bool ReallocateDelayMemory() noexcept;
    // For a byte copy: lets go of the storage without freeing it (it is the
    // original's), binds the pool, then allocates as ReallocateDelayMemory.
    bool AttachDelayMemory(MemoryPool* pool) noexcept;
    void FreeDelayMemory() noexcept;

    // Renders `frames` frames of every source into buffer k of scratch set
    // `set` for every speaker k, from frame `start`. Audio thread.
    void PanProcess(int32_t set, int32_t start, int32_t frames) noexcept;
    // Silent lines, unset pair gains, delays at their targets, clear air
    // states.
    void ResetState() noexcept;

    SpeakerSetup speakers;
    SpeakerSetup sources;
    float sizeFactor = 0.1f;       // F = 1.1 - size
    float divergenceFactor = 1.5f; // V = 2 divergence
    float effectiveOffset[OFFSETS] = {};
    // Per-tick modulation arrays of the offsets, null when not modulated.
    const float* offsetModulation[OFFSETS] = {};
    float modulationOffset[OFFSETS] = {};
    float baseOffset[OFFSETS] = {};
    uint8_t needsReset = 1;
    int32_t volumeAlgorithm = SurroundPannerParams::VOLUME_SINUSOID;
    float gains[MAX_SPEAKERS][MAX_SPEAKERS] = {}; // [source][speaker]; -1: not set yet
    FourPoleLowpass crossover;
    float crossoverFrequency = 250.0f; // Hz
    float lfeVolume = 1.0f;
    uint8_t useAirAbsorption = 0;
    float airState[MAX_SPEAKERS][2] = {}; // per source x1, y1
    int32_t tailCounter = -1;
    uint8_t useSpeakerDelays = 0;
    int32_t maxDelay = 1411; // M
    int32_t writePosition = 0;
    PannerDelayLine pairLines[MAX_SPEAKERS][MAX_SPEAKERS]; // [source][speaker]
    uint8_t useDopplerEffect = 0;
    PannerDelayLine dopplerLines[MAX_SPEAKERS + 1]; // one per source, then the spare
    float amountDelay = 0.5f;
    float amountAir = 0.5f;
    float amountDoppler = 0.5f;
    MemoryBlock delayMemory;
    // The structure the lines were laid out for; lines exist only within it.
    int32_t lineSpeakers = 0;
    int32_t lineSources = 0;
    uint8_t linePairs = 0;
    uint8_t lineDoppler = 0;
    int32_t lineLength = 0;

private:
    // Frames of the block being rendered, for the per-tick modulation arrays.
    int32_t tickFrames = 0;

    // Counts this block renders.
    int32_t SourcesToRender() const noexcept;
    int32_t SpeakersToRender() const noexcept;
    bool PairLinesReady() const noexcept;
    bool DopplerLinesReady() const noexcept;
    bool IsModulated() const noexcept;
    void PointLines() noexcept;
    // The source rendered into every speaker without pair delays.
    void RenderSource(int32_t set, int32_t source, int32_t start, int32_t frames, uint32_t written,
                      bool doppler) noexcept;
    // One pair with its pair delay line.
    void RenderDelayedPair(int32_t set, int32_t source, int32_t speaker, int32_t start, int32_t frames,
                           bool replace, bool doppler) noexcept;
    // The Doppler glide of a source and the pair glide of a pair.
    void GlideDoppler(int32_t source) noexcept;
    void GlidePair(int32_t source, int32_t speaker, int32_t target) noexcept;
    // Reads a line at its read position (four-point interpolation) and
    // advances it.
    float ReadAndAdvance(PannerDelayLine& line) const noexcept;
    float ReadLine(const PannerDelayLine& line) const noexcept;
};
