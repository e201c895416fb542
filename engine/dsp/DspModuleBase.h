#pragma once

// Design note: the modulators (engine/dsp).
//
// The internal modulators of a group (envelopes, LFOs, the step modulator,
// the envelope follower, glide) and the live modules of its continuous
// external modulators are control-signal generators on one base,
// DspModuleBase. A subclass only generates its signal (Render, one float per
// sample, at most 1024 per call); everything that turns a signal into a
// change of a voice parameter lives here.
//
// Objects. A group keeps one object per modulator slot (created by
// CreateInternalModulator / CreateControllerModulator, set up by the
// routines of ModulatorSetup.h). Each voice works on its own copies of
// them: CopyInto copy-constructs a copy into storage the voice owns
// (16-byte aligned, ObjectSize bytes); a copy's `origin` names the group's
// object. Copies never own storage of their own, so destroying one (its
// destructor, no freeing) releases nothing of the group object's.
//
// Per voice and note:
//   copy (CopyInto), `voiceCount` + 1 on the group object -> Trigger ->
//   SyncWithGroupInstance (engine clock + start delay) -> CopySettings
//   (group object) with `parametersChanged` set ->
//   per sub-block: the group's modulation pass (Reset, depth and rate
//   inputs), then one apply routine per target -> Release at the note-off ->
//   IsFinished after rendering -> at the voice's end `voiceCount` - 1.
//
// Signals. GetSignal renders at most once per buffer set and stamp (the
// engine's sample clock at the start of the render sub-block, the same for
// every voice of the sub-block), into the modulator's buffer of that set in
// the engine's modulation area (MODULATION_AREA_BYTES, SetBufferBase): set 0
// belongs to the main render thread, set 1 to the second one. So a copy
// with several targets renders once per sub-block.
//
// Sharing. A group object whose signal is shared (`shared`, with storage
// from SetSharedBufferEnabled / AttachSharedBuffer) keeps one signal for all
// its voices: the first copy asked in a sub-block renders it and hands its
// running state to the group object (CopyState); the later ones read it
// (from its end, when they ask for fewer samples) and take the group
// object's state. A free-running shared signal (LFOs, the step modulator)
// keeps its phase while no voice plays: SyncWithGroupInstance moves the
// group object over the idle time (Advance) before a new voice joins.
// Writing the shared signal changes the group object, so the engine renders
// every voice whose shared signal is stale (SharedSignalStale) on one
// thread before the render threads split the rest; after that the threads
// only read shared signals.
//
// Apply routines. ApplyMultiply, ApplyScreen, ApplyAdd and ApplyExponential
// map the signal onto a target buffer (write with `replace`, else combine)
// with an effective amount: the caller's amount combined with the depth
// inputs of the modulation pass and, when attached, the depth curve (one
// value per 32-sample piece). Each call takes its own amount at its start
// (a modulator serves several targets with different amounts in one
// sub-block) and again at every piece of the depth curve. The plain and
// vector bodies live in ModulatorKernels.h.
//
// Resting signals. A signal that would be one value over the whole
// sub-block (a settled controller without a ramp, an AHDSR envelope in
// sustain or at its end: RenderResting) is not rendered at all when the
// object's own buffer would take it and no depth curve splits the
// sub-block: each apply routine maps the one value as its block body would
// and writes it, or combines it with the target as a scalar (the constant
// bodies of ModulatorKernels.h; a factor of 1 and an addend of 0 leave the
// target as it is). The target receives the bits the rendered signal
// gives; the vector exponential's series near 0, where the plain body gives
// exactly 1, is kept per group of four. Each object keeps its last mapped
// answer (RestingMemo), keyed by the bits of every input it comes from, so
// a signal that rests sub-block after sub-block under the same amount and
// depth inputs costs its route the checks alone. A controller or envelope
// found moving is noted for its sub-block (`declinedStamp`), and the apply
// routines, which run where a caller's resting query has just declined,
// then render without asking again.
//
// Classes. `modulatorClass` names the branch; objects of class GLIDE are
// GlideModulators and of class CONTROLLER ControllerModulators (the apply
// routines read their fields). `form` (ModulatorForm, set by the constructors)
// names the classes whose per-block queries are final, which the link and
// the resting path call without a virtual call.
//
// Threads. Objects are created, set up and copied on the control thread
// under the engine lock (voice starts: the audio thread, under the same
// lock); Render, GetSignal and the apply routines run on the render thread
// of the voice's share, allocate nothing and lock nothing.

#include "engine/base/MemoryBlock.h"
#include "engine/dsp/ControlRate.h"
#include "engine/dsp/DspObject.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/params/ModTarget.h"
#include "engine/params/ModuleIdentity.h"

#include <atomic>
#include <cstdint>

class MemoryPool;

// The running position of a modulator, moved between objects of one class
// (GetPosition, SetPosition): the position in the current segment, phase or
// cycle (0..1) and a word (the segment for envelopes, the generator state
// for the random LFOs). The flexible envelope keeps its control value,
// multiplier and addend in `values` and its packed point and step count in
// `stage`. Opaque to everyone but the class that wrote it.
struct ModulatorPosition
{
    double position = 0.0;
    int32_t stage = 0;
    float values[3] = {};
};

// One entry of a caller's table of envelope parameters (WriteStateEntry).
struct EnvelopeParameterEntry
{
    float values[5] = {};
    uint8_t written = 0;
};

// The last answer the resting path mapped (see RestingAnswer): the inputs
// it is a function of, as bits, and what they gave. A signal at rest hands
// its routes the same value sub-block after sub-block, and the caller's
// amount and the depth inputs rarely move, so the next sub-block usually
// finds its answer here. A fresh memo (`routeAmount` 0) holds nothing.
struct RestingMemo
{
    // The route's mapping and the settings that choose it (the resting
    // routes of DspModuleBase.cpp, never 0) in the low half, the caller's
    // amount in the high half; 0: nothing kept.
    uint64_t routeAmount = 0;
    // The depth input the amount takes (depthBase when the depth screens
    // it, else depth) in the low half, the signal value in the high half.
    uint64_t depthValue = 0;
    // The effective amount, the mapped value and, for the pitch routes, the
    // vector body's series (or the table value again).
    float a = 0.0f;
    float result = 0.0f;
    float series = 0.0f;
};

// The shared signal of a group object (the storage of `sharedBlock`): the
// samples of the last render, their count and the stamp of that render.
struct SharedSignal
{
    static constexpr int32_t SAMPLES = 1024;
    float samples[SAMPLES];
    int32_t count;
    int32_t stamp;
};
static_assert(sizeof(SharedSignal) == 4104, "the shared signal is 1024 samples, count and stamp");

enum class ModulatorClass : uint8_t
{
    NONE = 0,
    ENVELOPE = 1,
    LFO = 2,
    STEP = 3,
    FOLLOWER = 4,
    GLIDE = 5,
    CONTROLLER = 6,
};

// The identity of the decay-break-decay envelope, whose exponential targets
// use the pow2 table.
inline constexpr ModuleIdentity DBD_ENVELOPE_IDENTITY =
    MakeModuleIdentity(ModuleFamily::INTERNAL_MODULATOR, 2, 2);

// Which class's answers the per-block queries give (IsConstant,
// RenderResting, SetSourceSignal), for the hot paths that call them on
// every modulator of every voice: set by the constructors of the classes
// whose overrides of them are final (ControllerModulator, AhdsrEnvelope,
// the LFOs), so that those paths call the final override directly or use
// the base's answer; GENERAL asks the virtual functions.
enum class ModulatorForm : uint8_t
{
    GENERAL = 0,
    CONTROLLER = 1,
    AHDSR = 2,
    LFO = 3,
};

class DspModuleBase : public DspObject
{
public:
    static constexpr int32_t BUFFER_SETS = 2;
    // Buffers per set: slot k serves internal modulator k (0..15) and
    // external modulator k - 16 (16..47).
    static constexpr int32_t SLOT_COUNT = 48;
    static constexpr int32_t INTERNAL_SLOTS = 16;
    static constexpr int32_t BLOCK_SAMPLES = 1024;
    // The engine's modulation area: 2 sets of 48 buffers of 1024 floats.
    static constexpr int32_t MODULATION_AREA_BYTES = BUFFER_SETS * SLOT_COUNT * BLOCK_SAMPLES * 4;
    // The stamp of nothing rendered yet: the engine's clock starts at 0 and
    // moves on by whole sub-blocks, so its first value is never this one.
    static constexpr int32_t UNRENDERED = -1;

    // `pool` supplies the shared signal's storage (null: the system).
    explicit DspModuleBase(MemoryPool* pool = nullptr) noexcept;
    ~DspModuleBase() override;

    // Copy-constructs a voice copy of this object into `storage` (at least
    // ObjectSize bytes, 16-byte aligned) and returns it. The copy keeps every
    // setting and running value, names this object's origin, reads the group
    // object's shared signal, owns nothing and has rendered nothing. Destroy
    // it with its destructor only; the storage is the caller's.
    virtual DspModuleBase* CopyInto(void* storage) const noexcept = 0;
    // Bytes of the most-derived object.
    virtual int32_t ObjectSize() const noexcept = 0;

    // Stores the rate and sets `voiceCount` to 0; classes with running state
    // re-initialise it. Control thread.
    void SetSampleRate(float rate) noexcept override;
    // The same identity and the same origin.
    bool IsSameKind(const DspObject& other) const noexcept override;
    // Clears `parametersChanged` and the modulation inputs: `depthBase` 0,
    // `depth` 1, `rateModulation` 0, `shapeModulation` 0. The group's
    // modulation pass calls it before it adds the inputs of a block.
    void Reset() noexcept override;
    // Buffer k of set s is base + (s * 48 + k) * 1024 floats; null leaves
    // the object without buffers. `base` is the engine's modulation area.
    virtual void SetBufferBase(float* base) noexcept;
    // The generator's frequency, Hz (LFOs and the step modulator).
    virtual void SetFrequency(float hz) noexcept;
    // Writes `count` (0..1024) samples of the signal and moves the running
    // state on. Audio thread.
    virtual void Render(float* buffer, int32_t count) noexcept = 0;
    virtual void SetPosition(const ModulatorPosition& position) noexcept = 0;
    virtual void GetPosition(ModulatorPosition& position) const noexcept = 0;
    // Moves a free-running signal `samples` ahead without output. Base:
    // nothing.
    virtual void Advance(uint32_t samples) noexcept;
    // Replaces the output smoothing coefficient (LFOs, step modulator).
    virtual void SetSmoothing(float coefficient) noexcept;
    // Writes the envelope's parameters into entry `index` of a caller's
    // table (AHDSR and decay-break-decay envelopes). Base: nothing.
    virtual void WriteStateEntry(EnvelopeParameterEntry* table, int32_t index) const noexcept;
    // Restarts the signal for a new note. Base: `currentAmount` 1,
    // `position` 0.
    virtual void Trigger() noexcept;
    // The note was released `offset` samples into the coming block.
    virtual void Release(int32_t offset) noexcept = 0;
    // The envelope's release mark: set by a note-off on a copy and on its
    // group object; the engine clears it on the group object when the last
    // voice ends. Base: false, nothing.
    virtual bool IsHeld() const noexcept;
    virtual void SetHeld(bool held) noexcept;
    // True once an envelope has ended. Base: false.
    virtual bool IsFinished() const noexcept;
    // True while the signal is exactly 0 and stays exactly 0 until the
    // envelope ends, whenever the note-off comes (an AHDSR envelope holding
    // a sustain level of 0, whose release falls from 0). Base: false.
    virtual bool RestsAtZeroUntilEnd() const noexcept;
    // Takes over the running state of another object of the same class.
    virtual void CopyState(const DspModuleBase& other) noexcept = 0;
    // The audio the envelope follower follows (the voice's rendered samples
    // of the block); others ignore it.
    virtual void SetSourceSignal(const float* samples) noexcept;
    // The neutral value of the signal.
    virtual float GetReferenceValue() const noexcept = 0;
    // True while the signal is one value over the coming block: the caller
    // may then use the constant values instead of a block routine.
    virtual bool IsConstant() const noexcept;
    virtual float ConstantMultiplyValue(float amount) const noexcept;
    virtual float ConstantAddValue(float amount) const noexcept;
    // The factor ApplyExponential would give for a constant signal.
    virtual float ConstantExponentialValue(float amount) const noexcept;
    // When rendering the coming samples would write one value into every
    // one of them, however many are asked for: moves the running state as
    // Render would, gives the value and answers true; otherwise changes
    // nothing and answers false. The apply routines then map that one value
    // and combine it with the target as a scalar, without rendering the
    // signal: the target receives the bits the rendered signal would have
    // given it. Base: false.
    virtual bool RenderResting(float& value) noexcept;

    // The apply routines. `set` is the caller's buffer set (0 or 1),
    // `stamp` the engine's sample clock at the start of the render
    // sub-block, `amount` the target's amount (normally -1..1), `count` the
    // signal samples to use (0..1024), `target` the buffer that receives
    // them: written with `replace`, else combined. Audio thread.
    //
    // Gain-type targets: target *= v, with v = m s + o for signal m; bipolar
    // signals s = a/2, o = 1 - |a|/2; unipolar s = a, o = 1 - a (a >= 0) or
    // 1 (a < 0); envelopes with `legacyVolumeEnvelope` o = 0 (a >= 0) or
    // 1 + a (a < 0).
    void ApplyMultiply(int32_t set, int32_t stamp, float amount, float* target, int32_t count,
                       bool replace) noexcept;
    // ApplyMultiply (replace) with the mapping handed back instead of
    // applied, where one mapping covers the sub-block (no depth curve, the
    // signal not resting): renders the signal and leaves the running state
    // (position, amount, change flag) as ApplyMultiply leaves it; the gain
    // of sample i is then signal[i] scale + offset. Otherwise runs
    // ApplyMultiply into `buffer` and hands back no signal. Audio thread.
    void GainSignal(int32_t set, int32_t stamp, float amount, float* buffer, int32_t count,
                    const float*& signal, float& scale, float& offset) noexcept;
    // Whether ApplyMultiply with `amount` maps a signal of exactly 0 to a
    // gain of exactly 0 (its mapping's offset is 0: a unipolar signal at
    // amount 1, or an envelope of an older patch at an amount of 0 and
    // above), no depth curve splitting the amount. Such a gain silences
    // every finite target value.
    bool SilencesGainAtZero(float amount) const noexcept;
    // When ApplyMultiply would combine one factor with every target value
    // (a resting signal, or a silent one skipped): does all it would do but
    // touch the target, gives the factor and answers true. Otherwise
    // changes nothing and answers false; ApplyMultiply then renders.
    bool RestingGainFactor(int32_t set, int32_t stamp, float amount, int32_t count, float& factor) noexcept;
    // Targets in 0..1: target = 1 - (1 - target)(1 - v), one target value
    // per `stride` signal samples (value k from sample k * stride), so
    // ceil(count / stride) values. Bipolar s = a/2, o = |a|/2 (fromOne:
    // 1 - |a|/2); unipolar s = a, o = 0 (a >= 0) or |a| (a < 0); fromOne
    // o = 1 - a (a >= 0) or 1 (a < 0).
    void ApplyScreen(int32_t set, int32_t stamp, float amount, float* target, int32_t count, int32_t stride,
                     bool replace, bool fromOne) noexcept;
    // When ApplyScreen would combine one value with every target value (a
    // resting signal), whatever its stride: does all it would do but touch
    // the target, gives the value v and answers true. ApplyScreen writes v
    // (replace) or screens each target value with it (modscalar::Screen).
    // Otherwise changes nothing and answers false.
    bool RestingScreenValue(int32_t set, int32_t stamp, float amount, int32_t count, bool fromOne,
                            float& value) noexcept;
    // The inputs of one sub-block in the form the voice chain's input render
    // leaves them when every route into them is an intensity route whose
    // screened value rests at `value` (`upper`: the last of them scales the
    // amount, else it screens it): the ModulationTickCount(count) entries
    // of `curve` hold the value, the depth curve is `curve`, no rate or
    // shape curve. A null `curve` stands for no routes into them: no curve
    // at all. `stamp` is the sub-block's: within it the apply routines take
    // the curve as one value throughout without reading it through (see
    // `uniformDepthCurve`). Audio thread.
    void TakeRestingInputs(int32_t stamp, float* curve, int32_t count, float value, bool upper) noexcept;
    // When ApplyAdd would combine one addend with every target value (a
    // resting signal): does all it would do but touch the target, gives
    // the addend v = m a and answers true. ApplyAdd writes v (replace) or
    // adds it, except that it leaves the target as it is for a v of 0.
    // Otherwise changes nothing and answers false.
    bool RestingAddend(int32_t set, int32_t stamp, float amount, int32_t count, float& addend) noexcept;
    // Additive targets: target += m a, one value per `stride` samples.
    void ApplyAdd(int32_t set, int32_t stamp, float amount, float* target, int32_t count, int32_t stride,
                  bool replace) noexcept;
    // Pitch-type targets: target *= 2^(m a + o), o = -(glide distance in
    // octaves x a) for a glide, else 0; the series of Pow2Series (exactly 1
    // for tiny exponents on the plain path). The decay-break-decay envelope
    // takes 2^(3 a m) from the pow2 table instead, within nine octaves.
    void ApplyExponential(int32_t set, int32_t stamp, float amount, float* target, int32_t count,
                          bool replace) noexcept;
    // When ApplyExponential would combine factors that rest with the target
    // (a resting signal, or a silent one skipped): does all it would do but
    // touch the target, gives the factors and answers true: `lead` for the
    // first `leadCount` target values, `factor` for the rest (the vector
    // body's series and the plain body's value differ for tiny exponents;
    // `target` is the buffer ApplyExponential would write, its alignment
    // decides). Otherwise changes nothing and answers false; ApplyExponential
    // then renders. A glide never rests.
    bool RestingPitchFactors(int32_t set, int32_t stamp, float amount, const float* target, int32_t count,
                             float& lead, int32_t& leadCount, float& factor) noexcept;

    // The signal of this sub-block, rendered at most once per set and stamp;
    // `count` samples from the returned pointer. A shared object returns the
    // shared signal (see the design note). An object without buffers
    // (SetBufferBase not called, or `slotIndex` outside 0..47) gives a
    // signal of zeros. Audio thread.
    const float* GetSignal(int32_t set, int32_t stamp, int32_t count) noexcept;
    // On: gives the object its shared-signal storage (zero-filled, stamp
    // UNRENDERED) unless it has some; off: frees it. A failed allocation
    // leaves none. Control thread, on group objects.
    void SetSharedBufferEnabled(bool on) noexcept;
    // Points `sharedBuffer` at the storage (on, when there is some) or
    // clears it.
    void AttachSharedBuffer(bool on) noexcept;
    // Called on a fresh voice copy with the engine's clock plus the voice's
    // start delay. For a free-running shared signal: when the group object
    // was idle (this voice its only user), moves it over the samples since
    // its last render ended; then the copy takes its state. Clock
    // differences wrap as unsigned numbers. Voice start.
    void SyncWithGroupInstance(int32_t stamp) noexcept;
    // True when rendering this object in the sub-block of `stamp` would
    // write its shared signal: the object is shared, has the signal, and the
    // signal is not from this sub-block. The engine renders such voices
    // before the render threads split.
    bool SharedSignalStale(int32_t stamp) const noexcept
    {
        return shared != 0 && sharedBuffer != nullptr && sharedBuffer->stamp != stamp;
    }
    // LFOs, the step modulator and bipolar controller modulators.
    bool IsBipolar() const noexcept;
    // Renders the samples of sub-blocks whose render was skipped (see
    // SkipsSilentApply), so that the running state stands where rendering
    // every sub-block would have left it. Called before the signal is
    // next rendered and before the settings change.
    void CatchUpSkippedFrames() noexcept;

    // The fields every block reads come first, in the object's first two
    // cache lines with DspObject's; the cold ones follow, then the targets.

    // Buffer index in the group: internal modulator i (0..15), external
    // modulator i at 16 + i; -1 until the group sets it.
    int32_t slotIndex = -1;
    // Running sample position on the 32-sample control grid.
    int32_t position = 0;
    // The engine's modulation area (SetBufferBase), or null.
    float* bufferBase = nullptr;
    ModulatorClass modulatorClass = ModulatorClass::NONE;
    // The modulation pass adds rate or shape modulation only where set.
    uint8_t acceptsRateModulation = 0;
    uint8_t acceptsShapeModulation = 0;
    // A shared signal keeps running while no voice plays.
    uint8_t freeRunning = 0;
    // How another modulator drives this one's depth: 1 at voice start
    // (envelopes), 2 continuously (LFOs, step modulator, follower).
    uint16_t depthModulationStyle = 0;
    // Envelopes of older patches apply gain without the 1 - a offset.
    uint8_t legacyVolumeEnvelope = 0;
    // The engine clears the release mark of the group object (SetHeld
    // (false)) when its last voice ends (AHDSR and flexible envelopes).
    uint8_t releaseOnLastVoice = 0;
    // The object renders into the shared signal.
    uint8_t shared = 0;
    // 0: the depth screens the caller's amount; 1: it scales it.
    uint8_t depthMode = 0;
    // RendersInAnySplit, asked once per object (a property of the class):
    // 0 not asked yet, 1 false, 2 true.
    uint8_t anySplit = 0;
    // Set by the concrete class's constructor; copies keep it.
    ModulatorForm form = ModulatorForm::GENERAL;
    // Stamp of the last render into each buffer set.
    int32_t renderStamps[BUFFER_SETS] = {UNRENDERED, UNRENDERED};
    // Depth inputs of the modulation pass.
    float depthBase = 0.0f;
    float depth = 1.0f;
    // The effective amount of the last piece, -1..1.
    float currentAmount = 1.0f;
    // Samples of earlier sub-blocks whose render was skipped, and the
    // sub-block skipped last (its stamp and sample count).
    uint32_t skippedFrames = 0;
    int32_t skippedStamp = UNRENDERED;
    int32_t skippedCount = 0;
    // Control curves, one value per 32-sample piece of the block
    // (ModulationTickCount entries; readers clamp to the last), or null.
    const float* depthModulationCurve = nullptr;
    const float* rateModulationCurve = nullptr;
    const float* shapeModulationCurve = nullptr;
    // The depth curve TakeRestingInputs wrote with one value into its first
    // `uniformDepthEntries` entries, in the sub-block of `uniformDepthStamp`;
    // null when there is none. While the depth curve is this one, in that
    // sub-block, the apply routines know its entries equal without reading
    // them. The engine's input render, which writes other values into the
    // work buffers such curves live in, clears it on the voice's
    // modulators; copies start without one.
    const float* uniformDepthCurve = nullptr;
    int32_t uniformDepthStamp = UNRENDERED;
    int32_t uniformDepthEntries = 0;
    // The sub-block (stamp and buffer set) in which a controller's or an
    // AHDSR envelope's signal was last found not to rest (RenderResting
    // declined). Its state does not move again until it renders in that
    // sub-block, after which the resting path declines it too, so every
    // resting query of the sub-block declines: the apply routines, which
    // run where a caller's resting query has just declined, then go to
    // the signal without asking again. Voice copies start without one.
    int32_t declinedStamp = UNRENDERED;
    uint8_t declinedSet = 0;
    // The resting path's last mapped answer (RestingAnswer). Voice copies
    // start without one; a byte copy of an object keeps it, which is right
    // wherever it goes: the answer is keyed by every input it comes from.
    RestingMemo restingMemo;
    // The shared signal in use, or null; copies keep the group object's.
    SharedSignal* sharedBuffer = nullptr;
    // Modulation sums of the pass, read by the generators.
    float rateModulation = 0.0f;
    float shapeModulation = 0.0f;
    // The generator's frequency, Hz, as the settings gave it.
    float rate = 0.0f;
    // One-pole smoothing coefficient of the generated signal.
    float smoothing = 0.05f;
    // The rate on the normalised 0..1 scale (ModulatorCurves.h).
    float normalizedRate = 0.0f;
    // On a group object: voices holding a copy of it.
    int32_t voiceCount = 0;
    FastExp fastExp = FAST_EXP;
    // Storage of the shared signal; only group objects hold some.
    MemoryBlock sharedBlock{true};
    // The record's targets; the render head reads code and amount here.
    ModTargetList targets;

protected:
    // Whether Render leaves the same samples and running state however a
    // stretch is split into calls, as long as `parametersChanged` is clear
    // and no rate or shape curve is attached (one recursion per sample and
    // no set-up per call). Only then may a render be skipped and made up
    // later. A sine LFO in block steps steps from each call's start, so its
    // samples agree across splits only to about 1e-7 of its depth; a given
    // render still always makes the same calls, so the output stays the
    // same from run to run and on one or two threads. Base: false.
    virtual bool RendersInAnySplit() const noexcept;
    // Voice copies (CopyInto): every field but the shared storage, which
    // stays the group object's; nothing rendered yet.
    DspModuleBase(const DspModuleBase& other) noexcept;

    // The rate rule of the LFOs and the step modulator. Runs `piece`
    // (offset, length) over `count` samples; before a piece it runs
    // `recompute` (rate control, shape control) when `parametersChanged` is
    // set (then cleared), or when a rate curve is attached and `position`
    // is on the 32-sample grid, or for the first piece when `firstPiece` is
    // true. Curve values are taken by the number of recomputations so far.
    // With a rate curve, pieces end on the grid and `position` moves on by
    // their lengths; otherwise the block is one piece and `position` stays.
    template <class Recompute, class Piece>
    void RenderRatePieces(int32_t count, bool firstPiece, Recompute&& recompute, Piece&& piece) noexcept
    {
        const float* rateCurve = rateModulationCurve;
        const float* shapeCurve = shapeModulationCurve;
        const int32_t last = ModulationTickCount(count) - 1;
        int32_t k = 0;
        int32_t done = 0;
        while (done < count)
        {
            const uint32_t grid = static_cast<uint32_t>(position) & (CONTROL_STEP_FRAMES - 1);
            if (parametersChanged != 0 || (rateCurve != nullptr && grid == 0) || (firstPiece && done == 0))
            {
                const int32_t entry = k < last ? k : last;
                recompute(rateCurve != nullptr ? rateCurve[entry] : 0.0f,
                          shapeCurve != nullptr ? shapeCurve[entry] : 0.0f);
                parametersChanged = 0;
                ++k;
            }
            int32_t length = count - done;
            if (rateCurve != nullptr)
            {
                const int32_t toGrid = CONTROL_STEP_FRAMES - static_cast<int32_t>(grid);
                length = length < toGrid ? length : toGrid;
                position =
                    static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(length));
            }
            piece(done, length);
            done += length;
        }
    }

    // The rate in Hz the rule gives for a control value (rate curve entry).
    float ModulatedRate(float control) const noexcept;
    // The capabilities of the free-running classes (LFOs, step modulator):
    // rate modulation, running on while idle, continuous depth modulation.
    void SetFreeRunningClass(ModulatorClass kind, float smoothingCoefficient) noexcept;

private:
    float* OutputBuffer(int32_t set) const noexcept
    {
        if (bufferBase == nullptr || slotIndex < 0 || slotIndex >= SLOT_COUNT)
            return nullptr;
        return bufferBase + (set * SLOT_COUNT + slotIndex) * BLOCK_SAMPLES;
    }
    // The resting signal value of this sub-block (RenderResting), when the
    // apply routines may use it: the signal is the object's own (not
    // shared), not rendered yet in this sub-block, has buffers, owes no
    // skipped samples, and one amount covers the whole sub-block (no depth
    // curve). `F` CONTROLLER, AHDSR or LFO: the caller knows the form to be
    // that one.
    template <ModulatorForm F>
    inline bool RestingSignal(int32_t set, int32_t stamp, int32_t count, float& value) noexcept;
    // RenderResting's answer `rests` passed on; a decline is noted for the
    // sub-block (`declinedStamp`, `set` 0 or 1).
    inline bool NoteRest(bool rests, int32_t set, int32_t stamp) noexcept;
    // True when the resting path declined this object's signal in the
    // sub-block of `stamp` for buffer set `set`: every resting query there
    // declines.
    bool Declined(int32_t set, int32_t stamp) const noexcept
    {
        return declinedStamp == stamp && declinedSet == (set == 1 ? 1 : 0);
    }
    // RestingSignal's value mapped by `route` (a resting route with its
    // flags, DspModuleBase.cpp) for the caller's amount: the memo, holding
    // the effective amount, the mapped value and the series, or null when
    // the signal does not rest.
    // The memo is refreshed by `map` (value, effective amount, memo) unless
    // it already holds these inputs: the mapping is a function of them
    // alone, so a kept answer has the bits a fresh one would have. Sets
    // `currentAmount` and `parametersChanged` as ApplyInPieces would.
    template <ModulatorForm F, class Map>
    inline const RestingMemo* RestingAnswer(int32_t set, int32_t stamp, float amount, int32_t count,
                                            uint32_t route, Map&& map) noexcept;
    // RestingAnswer's mapped value into `result`; false (result untouched)
    // when the signal does not rest.
    template <ModulatorForm F, class Map>
    inline bool RestingResult(int32_t set, int32_t stamp, float amount, int32_t count, uint32_t route,
                              Map&& map, float& result) noexcept;
    // The bodies of RestingGainFactor, RestingScreenValue, RestingAddend
    // and RestingPitchFactors: `F` CONTROLLER, AHDSR or LFO for those forms,
    // whose bodies then call no function on their usual paths (and so save
    // few registers or none), GENERAL for every other form. The queries
    // take a controller's body in place and call the others Apart.
    template <ModulatorForm F>
    bool RestingGainFactorOf(int32_t set, int32_t stamp, float amount, int32_t count,
                                               float& factor) noexcept;
    template <ModulatorForm F>
    bool RestingScreenValueOf(int32_t set, int32_t stamp, float amount, int32_t count,
                                                bool fromOne, float& value) noexcept;
    template <ModulatorForm F>
    bool RestingAddendOf(int32_t set, int32_t stamp, float amount, int32_t count,
                                           float& addend) noexcept;
    template <ModulatorForm F>
    bool RestingPitchFactorsOf(int32_t set, int32_t stamp, float amount,
                                                 const float* target, int32_t count, float& lead,
                                                 int32_t& leadCount, float& factor) noexcept;
    // Runs the member `Body` out of line: a caller that takes one form's
    // body in place then jumps to the others without saving registers.
    template <auto Body, class... Args>
    [[gnu::noinline]] bool Apart(Args&&... args) noexcept
    {
        return (this->*Body)(static_cast<Args&&>(args)...);
    }
    // Where a resting pitch's series and plain value differ: sets the
    // frames that take the series (RestingPitchFactors' `leadCount`), the
    // vector body's whole groups of four when it runs on aligned buffers,
    // and answers true.
    bool TakeSeriesLead(int32_t set, const float* target, int32_t count, int32_t& leadCount) const noexcept;
    // Runs `piece` (signal offset, length, effective amount) over the
    // signal of this sub-block in pieces of the depth curve; neighbouring
    // pieces of one amount run as one call while the earlier ones cover
    // whole multiples of `grain` samples (1: the body gives the same bits
    // however a stretch is split).
    // A `readStride` above 1 says the body reads only every readStride-th
    // sample from the piece's start (the strided bodies): without a depth
    // curve the signal then comes from GetStridedSignal.
    template <class Piece>
    void ApplyInPieces(int32_t set, int32_t stamp, float amount, int32_t count, int32_t grain, Piece&& piece,
                       int32_t readStride = 1) noexcept;
    // GetSignal for a reader of the samples 0, stride, 2 stride, ... below
    // `count` alone: an AHDSR envelope of its own renders only those (its
    // state ending as a full render leaves it; AhdsrEnvelope::RenderStrided)
    // and GetSignal renders the rest when a reader of the whole signal asks
    // in the same sub-block. Every other signal: GetSignal.
    const float* GetStridedSignal(int32_t set, int32_t stamp, int32_t count, int32_t stride) noexcept;
    // The effective amount for depth-curve entry `index` (no curve: the
    // depth inputs alone).
    inline float AmountAt(float amount, const float* curve, int32_t index) const noexcept;
    // True when the first `entries` entries of the depth curve are known to
    // hold one value in the sub-block of `stamp` (TakeRestingInputs wrote
    // them).
    bool DepthCurveUniform(int32_t stamp, int32_t entries) const noexcept
    {
        return depthModulationCurve != nullptr && depthModulationCurve == uniformDepthCurve &&
               uniformDepthStamp == stamp && entries <= uniformDepthEntries;
    }
    // When every piece of this sub-block would apply amount 0 (for the
    // exponential and gain routes an exact 1) and the signal may be made up
    // later (RendersInAnySplit), counts the sub-block as skipped, moves
    // `position` and `currentAmount` as ApplyInPieces would, and answers
    // true: the caller then applies 1. A silent vibrato (its depth
    // controller at 0) costs no oscillator work until it is heard.
    // `LFO_BODY`: the caller is an LFO body, which has had the class asked
    // (`anySplit` set) and leaves a depth curve not known to hold one value
    // over the sub-block to the general body: the answer is then CURVE,
    // with nothing changed, so that the LFO body neither calls nor counts
    // pieces and saves few registers.
    enum class SilentSkip : uint8_t
    {
        HEARD,
        SKIPPED,
        CURVE,
    };
    template <bool LFO_BODY>
    inline SilentSkip SkipsSilentApply(int32_t set, int32_t stamp, float amount, int32_t count) noexcept;
    // RestingSignal, RestingAnswer, AmountAt and SkipsSilentApply are
    // defined inline in DspModuleBase.cpp, their only caller: every apply
    // routine asks them once per target and sub-block, and they then cost
    // no calls.
};

// The apply routines use resting signals as one value (RenderResting) while
// this switch is on (the default). Off, every signal is rendered per sample:
// the reference the resting path is tested against. Meant for tests and
// benchmarks on the control thread while no audio runs.
void SetRestingSignalsEnabled(bool on) noexcept;
inline bool RestingSignalsEnabled() noexcept;

// Two approximations that let more signals rest, on by default:
// - a controller whose smoother has come within CONTROLLER_SETTLE_TOLERANCE
//   of its value (a flat ramp) holds where it is instead of creeping on
//   towards the smoother's fixed point (ControllerModulator);
// - the render head multiplies the resting factors of a voice's volume
//   modulators into one scalar gain (RestingGainFactor) instead of
//   multiplying each into the per-frame gains in the modulators' order.
// Both change only the lowest bits (see the constants' notes). Off, the
// signals and the products are the exact ones: the reference the
// approximations are tested against. Same rules of use as the switch above.
void SetModulationApproximationsEnabled(bool on) noexcept;
inline bool ModulationApproximationsEnabled() noexcept;

// The two switches' state, read inline on the render paths (every resting
// modulator asks once per sub-block). Written only by the setters above.
namespace modulatorswitches
{
inline std::atomic<bool> restingSignals{true};
inline std::atomic<bool> approximations{true};
} // namespace modulatorswitches

inline bool RestingSignalsEnabled() noexcept
{
    return modulatorswitches::restingSignals.load(std::memory_order_relaxed);
}

inline bool ModulationApproximationsEnabled() noexcept
{
    return modulatorswitches::approximations.load(std::memory_order_relaxed);
}

// Copy-constructs a voice copy of `Module` into `storage`: the CopyInto of
// every concrete class.
template <class Module> DspModuleBase* CopyModulatorInto(const Module& module, void* storage) noexcept
{
    static_assert(alignof(Module) <= 16, "voice copies sit on 16-byte boundaries");
    return new (storage) Module(module);
}
