#include "engine/dsp/DspModuleBase.h"

#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/GlideModulator.h"
#include "engine/dsp/ModulatorCurves.h"
#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/ModulatorKernelsScalar.h"
#include "engine/dsp/Pow2Table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace
{

// What GetSignal hands out without buffers.
const float ZERO_SIGNAL[DspModuleBase::BLOCK_SAMPLES] = {};

float ClampUnit(float x) noexcept
{
    if (x >= 1.0f)
        return 1.0f;
    if (x <= -1.0f)
        return -1.0f;
    return x;
}

int32_t ClampCount(int32_t count) noexcept
{
    return std::clamp(count, 0, DspModuleBase::BLOCK_SAMPLES);
}

// IsBipolar without a call.
inline bool BipolarSignal(const DspModuleBase& m) noexcept
{
    switch (m.modulatorClass)
    {
    case ModulatorClass::LFO:
    case ModulatorClass::STEP:
        return true;
    case ModulatorClass::CONTROLLER:
        return static_cast<const ControllerModulator&>(m).bipolar == 1;
    default:
        return false;
    }
}

// The forms whose resting bodies know their class (RestingGainFactorOf and
// the others): a controller or an AHDSR envelope, never skipped (their
// RendersInAnySplit is final). Neither they nor an LFO is a glide, the
// table's envelope or an envelope of an older patch (an LFO is no
// envelope).
template <ModulatorForm F>
constexpr bool KNOWN_FORM = F == ModulatorForm::CONTROLLER || F == ModulatorForm::AHDSR;

// BipolarSignal where the caller may know the form.
template <ModulatorForm F> inline bool BipolarOf(const DspModuleBase& m) noexcept
{
    if constexpr (F == ModulatorForm::CONTROLLER)
        return static_cast<const ControllerModulator&>(m).bipolar == 1;
    if constexpr (F == ModulatorForm::AHDSR)
        return false;
    return BipolarSignal(m);
}

// Gain-type mappings of an older patch's envelope (see ApplyMultiply).
inline bool LegacyGain(const DspModuleBase& m) noexcept
{
    return m.modulatorClass == ModulatorClass::ENVELOPE && m.legacyVolumeEnvelope != 0;
}

// The decay-break-decay envelope, whose exponential targets take the pow2
// table (ApplyExponential).
inline bool Pow2TableEnvelope(const DspModuleBase& m) noexcept
{
    return m.modulatorClass == ModulatorClass::ENVELOPE && m.identity == DBD_ENVELOPE_IDENTITY;
}

// Scale and offset of the gain mapping v = m scale + offset for the
// effective amount a (see ApplyMultiply).
struct GainMapping
{
    float scale;
    float offset;
};

GainMapping GainMappingOf(float a, bool bipolar, bool legacy) noexcept
{
    if (bipolar)
        return {0.5f * a, 1.0f - 0.5f * std::fabs(a)};
    if (a >= 0.0f)
        return {a, legacy ? 0.0f : 1.0f - a};
    return {a, legacy ? 1.0f + a : 1.0f};
}

// The same for the screen mapping (see ApplyScreen).
GainMapping ScreenMappingOf(float a, bool bipolar, bool fromOne) noexcept
{
    if (bipolar)
        return {0.5f * a, fromOne ? 1.0f - 0.5f * std::fabs(a) : 0.5f * std::fabs(a)};
    if (a >= 0.0f)
        return {a, fromOne ? 1.0f - a : 0.0f};
    return {a, fromOne ? 1.0f : -a};
}

// A constant body of the table (ModulatorConstantKernels).
using ConstantBody = void (*ModulatorConstantKernels::*)(float*, int32_t, float) noexcept;

// One value combined with `values` target values: written with `replace`,
// else combined by the constant body `combine`. Each target value gets the
// bits the block bodies give it for a signal of that one value. The table
// is asked once, and only when there is something to write.
void CombineConstant(float* target, int32_t values, float v, bool replace, ConstantBody combine) noexcept
{
    if (values <= 0)
        return;
    const ModulatorConstantKernels& table = ModulatorConstantKernelTable();
    (table.*(replace ? &ModulatorConstantKernels::fill : combine))(target, values, v);
}

int32_t StridedValues(int32_t count, int32_t stride) noexcept
{
    return (count + stride - 1) / stride;
}

// The exponential body's vector path treats groups of four samples from a
// call's start as its plain path does not (the series near 0): calls split
// on other boundaries would give other bits.
constexpr int32_t EXPONENTIAL_GRAIN = 4;

// The routes of the resting memo (RestingMemo::route): the mapping in the
// low bits, the settings that choose among its forms above them.
namespace restingroute
{
constexpr uint32_t GAIN = 1;
constexpr uint32_t SCREEN = 2;
constexpr uint32_t ADD = 3;
constexpr uint32_t PITCH = 4;
constexpr uint32_t PITCH_TABLE = 5;
// The depth scales the amount (depthMode 1) instead of screening it.
constexpr uint32_t DEPTH_SCALES = 1u << 4;
constexpr uint32_t BIPOLAR = 1u << 5;
constexpr uint32_t LEGACY = 1u << 6;
constexpr uint32_t FROM_ONE = 1u << 7;
} // namespace restingroute

bool SameBits(float x, float y) noexcept
{
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
}

// True when the `count` values all have the bits of the first: one pass
// without early exit, which the compiler turns into vector compares.
bool SameBitsThroughout(const float* values, int32_t count) noexcept
{
    const uint32_t first = std::bit_cast<uint32_t>(values[0]);
    uint32_t differ = 0;
    for (int32_t k = 1; k < count; ++k)
        differ |= std::bit_cast<uint32_t>(values[k]) ^ first;
    return differ == 0;
}

} // namespace

DspModuleBase::DspModuleBase(MemoryPool* pool) noexcept
{
    sharedBlock.SetPool(pool);
}

DspModuleBase::DspModuleBase(const DspModuleBase& other) noexcept
    : DspObject(other), slotIndex(other.slotIndex), position(other.position), bufferBase(other.bufferBase),
      modulatorClass(other.modulatorClass), acceptsRateModulation(other.acceptsRateModulation),
      acceptsShapeModulation(other.acceptsShapeModulation), freeRunning(other.freeRunning),
      depthModulationStyle(other.depthModulationStyle), legacyVolumeEnvelope(other.legacyVolumeEnvelope),
      releaseOnLastVoice(other.releaseOnLastVoice), shared(other.shared), depthMode(other.depthMode),
      form(other.form), depthBase(other.depthBase), depth(other.depth), currentAmount(other.currentAmount),
      depthModulationCurve(other.depthModulationCurve), rateModulationCurve(other.rateModulationCurve),
      shapeModulationCurve(other.shapeModulationCurve), sharedBuffer(other.sharedBuffer),
      rateModulation(other.rateModulation), shapeModulation(other.shapeModulation), rate(other.rate),
      smoothing(other.smoothing), normalizedRate(other.normalizedRate), voiceCount(other.voiceCount),
      fastExp(other.fastExp), targets(other.targets)
{
    // The copy's buffer holds nothing of its own yet.
    renderStamps[0] = renderStamps[1] = UNRENDERED;
}

DspModuleBase::~DspModuleBase() = default;

void DspModuleBase::SetSampleRate(float newRate) noexcept
{
    sampleRate = newRate;
    voiceCount = 0;
}

bool DspModuleBase::IsSameKind(const DspObject& other) const noexcept
{
    return identity == other.identity && origin == other.origin;
}

void DspModuleBase::Reset() noexcept
{
    parametersChanged = 0;
    depthBase = 0.0f;
    depth = 1.0f;
    rateModulation = 0.0f;
    shapeModulation = 0.0f;
}

void DspModuleBase::SetBufferBase(float* base) noexcept
{
    bufferBase = base;
}

void DspModuleBase::SetFrequency(float) noexcept {}

void DspModuleBase::Advance(uint32_t) noexcept {}

void DspModuleBase::SetSmoothing(float) noexcept {}

void DspModuleBase::WriteStateEntry(EnvelopeParameterEntry*, int32_t) const noexcept {}

void DspModuleBase::Trigger() noexcept
{
    currentAmount = 1.0f;
    position = 0;
    skippedFrames = 0;
    skippedStamp = UNRENDERED;
    skippedCount = 0;
}

bool DspModuleBase::IsHeld() const noexcept
{
    return false;
}

void DspModuleBase::SetHeld(bool) noexcept {}

bool DspModuleBase::IsFinished() const noexcept
{
    return false;
}

bool DspModuleBase::RestsAtZeroUntilEnd() const noexcept
{
    return false;
}

void DspModuleBase::SetSourceSignal(const float*) noexcept {}

bool DspModuleBase::IsConstant() const noexcept
{
    return false;
}

float DspModuleBase::ConstantMultiplyValue(float) const noexcept
{
    return 1.0f;
}

float DspModuleBase::ConstantAddValue(float) const noexcept
{
    return 0.0f;
}

float DspModuleBase::ConstantExponentialValue(float) const noexcept
{
    return 1.0f;
}

bool DspModuleBase::RenderResting(float&) noexcept
{
    return false;
}

void SetRestingSignalsEnabled(bool on) noexcept
{
    modulatorswitches::restingSignals.store(on, std::memory_order_relaxed);
}

void SetModulationApproximationsEnabled(bool on) noexcept
{
    modulatorswitches::approximations.store(on, std::memory_order_relaxed);
}

bool DspModuleBase::IsBipolar() const noexcept
{
    return BipolarSignal(*this);
}

void DspModuleBase::SetFreeRunningClass(ModulatorClass kind, float smoothingCoefficient) noexcept
{
    modulatorClass = kind;
    acceptsRateModulation = 1;
    freeRunning = 1;
    depthModulationStyle = 2;
    smoothing = smoothingCoefficient;
}

float DspModuleBase::ModulatedRate(float control) const noexcept
{
    return RateFromNormalized(rateModulation + control + normalizedRate);
}

const float* DspModuleBase::GetSignal(int32_t set, int32_t stamp, int32_t count) noexcept
{
    set = set == 1 ? 1 : 0;
    count = ClampCount(count);
    auto* group = static_cast<DspModuleBase*>(origin);
    if (shared != 0 && sharedBuffer != nullptr)
    {
        SharedSignal& signal = *sharedBuffer;
        if (signal.stamp == stamp)
        {
            // Another voice rendered this sub-block: its end, and its state.
            const int32_t from = std::max(0, std::min(signal.count, BLOCK_SAMPLES) - count);
            if (group != this)
                CopyState(*group);
            return signal.samples + from;
        }
        Render(signal.samples, count);
        if (group != this)
            group->CopyState(*this);
        signal.count = count;
        signal.stamp = stamp;
        return signal.samples;
    }
    float* buffer = OutputBuffer(set);
    if (buffer == nullptr)
        return ZERO_SIGNAL;
    if (renderStamps[set] != stamp)
    {
        int32_t n = count;
        if (skippedStamp != UNRENDERED)
        {
            // The skipped sub-blocks before this one; this one renders now,
            // as many samples as its first call asked for.
            if (skippedStamp == stamp)
                n = skippedCount;
            else
                skippedFrames += static_cast<uint32_t>(skippedCount);
            skippedStamp = UNRENDERED;
            skippedCount = 0;
            CatchUpSkippedFrames();
        }
        if (form == ModulatorForm::AHDSR)
            static_cast<AhdsrEnvelope*>(this)->ForgetStridedRender();
        Render(buffer, n);
        renderStamps[set] = stamp;
    }
    else if (form == ModulatorForm::AHDSR)
    {
        // A strided reader had only its samples of this sub-block: this
        // reader takes the whole signal.
        static_cast<AhdsrEnvelope*>(this)->CompleteStridedRender(set, stamp);
    }
    return buffer;
}

const float* DspModuleBase::GetStridedSignal(int32_t set, int32_t stamp, int32_t count, int32_t stride) noexcept
{
    // An AHDSR envelope of its own (not shared) renders only the samples a
    // strided reader takes; every other signal renders in full.
    if (stride > 1 && form == ModulatorForm::AHDSR && (shared == 0 || sharedBuffer == nullptr) &&
        skippedStamp == UNRENDERED && skippedFrames == 0)
    {
        set = set == 1 ? 1 : 0;
        float* buffer = OutputBuffer(set);
        if (buffer != nullptr && renderStamps[set] != stamp)
        {
            static_cast<AhdsrEnvelope*>(this)->RenderStrided(buffer, ClampCount(count), stride, set, stamp);
            renderStamps[set] = stamp;
            return buffer;
        }
    }
    return GetSignal(set, stamp, count);
}

bool DspModuleBase::RendersInAnySplit() const noexcept
{
    return false;
}

void DspModuleBase::CatchUpSkippedFrames() noexcept
{
    if (skippedStamp != UNRENDERED)
    {
        skippedFrames += static_cast<uint32_t>(skippedCount);
        skippedStamp = UNRENDERED;
        skippedCount = 0;
    }
    if (skippedFrames == 0)
        return;
    // The skipped samples are rendered with the settings they were skipped
    // under: a recomputation the flag asks for belongs to the next render.
    const uint8_t changed = parametersChanged;
    parametersChanged = 0;
    alignas(16) float scratch[256];
    while (skippedFrames > 0)
    {
        const uint32_t n = std::min<uint32_t>(skippedFrames, 256);
        Render(scratch, static_cast<int32_t>(n));
        skippedFrames -= n;
    }
    parametersChanged = changed;
}

inline bool DspModuleBase::NoteRest(bool rests, int32_t set, int32_t stamp) noexcept
{
    if (!rests)
    {
        declinedStamp = stamp;
        declinedSet = static_cast<uint8_t>(set);
    }
    return rests;
}

template <ModulatorForm F>
inline bool DspModuleBase::RestingSignal(int32_t set, int32_t stamp, int32_t count, float& value) noexcept
{
    // An LFO never rests.
    if constexpr (F == ModulatorForm::LFO)
        return false;
    set = set == 1 ? 1 : 0;
    // A signal rendered in this sub-block is read from its buffer (the
    // state has moved past it), and one skipped earlier is made up first.
    if (count <= 0 || depthModulationCurve != nullptr || (shared != 0 && sharedBuffer != nullptr) ||
        renderStamps[set] == stamp || skippedStamp != UNRENDERED || skippedFrames != 0 ||
        OutputBuffer(set) == nullptr || !RestingSignalsEnabled())
        return false;
    if constexpr (F == ModulatorForm::CONTROLLER)
        return NoteRest(static_cast<ControllerModulator*>(this)->RenderResting(value), set, stamp);
    if constexpr (F == ModulatorForm::AHDSR)
        return NoteRest(static_cast<AhdsrEnvelope*>(this)->RenderResting(value), set, stamp);
    // The classes with a final RenderResting are asked directly; an LFO
    // never rests.
    bool rests = false;
    switch (form)
    {
    case ModulatorForm::CONTROLLER:
        rests = NoteRest(static_cast<ControllerModulator*>(this)->RenderResting(value), set, stamp);
        break;
    case ModulatorForm::AHDSR:
        rests = NoteRest(static_cast<AhdsrEnvelope*>(this)->RenderResting(value), set, stamp);
        break;
    case ModulatorForm::LFO:
        break;
    default:
        rests = RenderResting(value);
        break;
    }
    return rests;
}

template <ModulatorForm F, class Map>
inline const RestingMemo* DspModuleBase::RestingAnswer(int32_t set, int32_t stamp, float amount,
                                                       int32_t count, uint32_t route, Map&& map) noexcept
{
    float m = 0.0f;
    if (!RestingSignal<F>(set, stamp, count, m))
        return nullptr;
    // The one piece ApplyInPieces would run without a depth curve: its
    // amount depends on the caller's amount and one depth input alone.
    if (depthMode != 0)
        route |= restingroute::DEPTH_SCALES;
    const uint64_t routeAmount = route | uint64_t{std::bit_cast<uint32_t>(amount)} << 32;
    const uint64_t depthValue = std::bit_cast<uint32_t>(depthMode != 0 ? depth : depthBase) |
                                uint64_t{std::bit_cast<uint32_t>(m)} << 32;
    RestingMemo& memo = restingMemo;
    if (memo.routeAmount != routeAmount || memo.depthValue != depthValue)
    {
        memo.routeAmount = routeAmount;
        memo.depthValue = depthValue;
        memo.a = AmountAt(amount, nullptr, 0);
        map(m, memo.a, memo);
    }
    currentAmount = memo.a;
    parametersChanged = 0;
    return &memo;
}

template <ModulatorForm F, class Map>
inline bool DspModuleBase::RestingResult(int32_t set, int32_t stamp, float amount, int32_t count,
                                         uint32_t route, Map&& map, float& result) noexcept
{
    const RestingMemo* answer = RestingAnswer<F>(set, stamp, amount, count, route, map);
    if (answer == nullptr)
        return false;
    result = answer->result;
    return true;
}

inline float DspModuleBase::AmountAt(float amount, const float* curve, int32_t index) const noexcept
{
    const float d = curve != nullptr ? curve[index] : 0.0f;
    float a = 0.0f;
    if (depthMode == 0)
    {
        const float e = curve != nullptr ? 1.0f - (1.0f - depthBase) * (1.0f - d) : depthBase;
        const float magnitude = ClampUnit(1.0f - (1.0f - std::fabs(amount)) * (1.0f - e));
        a = amount < 0.0f ? -magnitude : magnitude;
    }
    else
    {
        const float e = curve != nullptr ? 1.0f - (1.0f - depthBase) * (1.0f - d) : depth;
        a = amount * e;
    }
    return ClampUnit(a);
}

template <bool LFO_BODY>
inline DspModuleBase::SilentSkip DspModuleBase::SkipsSilentApply(int32_t set, int32_t stamp, float amount,
                                                                 int32_t count) noexcept
{
    // A property of the class, asked first: most classes never skip.
    if (!LFO_BODY && anySplit == 0)
        anySplit = RendersInAnySplit() ? 2 : 1;
    if (anySplit != 2)
        return SilentSkip::HEARD;
    set = set == 1 ? 1 : 0;
    count = ClampCount(count);
    if (count == 0 || parametersChanged != 0 || rateModulationCurve != nullptr ||
        shapeModulationCurve != nullptr || (shared != 0 && sharedBuffer != nullptr) ||
        renderStamps[set] == stamp || OutputBuffer(set) == nullptr)
        return SilentSkip::HEARD;
    // The curve entries ApplyInPieces would take: one per piece, the first
    // piece running to the next grid point. A curve known to hold one value
    // over the entries of the whole sub-block (TakeRestingInputs) gives
    // every piece the first one's amount.
    const float* curve = depthModulationCurve;
    int32_t last = 0;
    if (curve != nullptr && !DepthCurveUniform(stamp, ModulationTickCount(count)))
    {
        if constexpr (LFO_BODY)
            return SilentSkip::CURVE;
        const int32_t grid =
            static_cast<int32_t>(static_cast<uint32_t>(position) & (CONTROL_STEP_FRAMES - 1));
        const int32_t first = grid == 0 ? CONTROL_STEP_FRAMES : CONTROL_STEP_FRAMES - grid;
        const int32_t pieces =
            1 + (std::max(count - first, 0) + CONTROL_STEP_FRAMES - 1) / CONTROL_STEP_FRAMES;
        last = std::min(pieces, ModulationTickCount(count)) - 1;
    }
    // The amount depends on the entry alone: an entry with the bits of the
    // one before (a depth controller at rest writes one value throughout)
    // gives the amount already found.
    float a = AmountAt(amount, curve, 0);
    if (a != 0.0f)
        return SilentSkip::HEARD;
    if (last > 0 && SameBitsThroughout(curve, last + 1))
        last = 0;
    for (int32_t k = 1; k <= last; ++k)
    {
        if (SameBits(curve[k], curve[k - 1]))
            continue;
        a = AmountAt(amount, curve, k);
        if (a != 0.0f)
            return SilentSkip::HEARD;
    }
    if (skippedStamp != stamp)
    {
        if (skippedStamp != UNRENDERED)
            skippedFrames += static_cast<uint32_t>(skippedCount);
        skippedStamp = stamp;
        skippedCount = count;
    }
    currentAmount = a;
    if (curve != nullptr)
        position = static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(count));
    return SilentSkip::SKIPPED;
}

void DspModuleBase::SetSharedBufferEnabled(bool on) noexcept
{
    if (!on)
    {
        sharedBlock.Free();
        return;
    }
    if (sharedBlock.IsAllocated())
        return;
    if (sharedBlock.Allocate(static_cast<int32_t>(sizeof(SharedSignal)), true) == MemoryBlock::DONE)
        reinterpret_cast<SharedSignal*>(sharedBlock.GetData())->stamp = UNRENDERED;
}

void DspModuleBase::AttachSharedBuffer(bool on) noexcept
{
    sharedBuffer =
        on && sharedBlock.IsAllocated() ? reinterpret_cast<SharedSignal*>(sharedBlock.GetData()) : nullptr;
}

void DspModuleBase::SyncWithGroupInstance(int32_t stamp) noexcept
{
    auto* group = static_cast<DspModuleBase*>(origin);
    if (group->freeRunning == 0 || group->shared == 0)
        return;
    if (group->voiceCount == 1)
    {
        if (group->sharedBuffer == nullptr)
            return;
        const SharedSignal& signal = *group->sharedBuffer;
        if (signal.stamp != UNRENDERED)
        {
            // The group object's state stands at the end of its last render.
            const uint32_t end = static_cast<uint32_t>(signal.stamp) + static_cast<uint32_t>(signal.count);
            const uint32_t idle = static_cast<uint32_t>(stamp) - end;
            if (idle != 0 && idle < 0x80000000u)
                group->Advance(idle);
        }
    }
    if (group != this)
        CopyState(*group);
}

template <class Piece>
void DspModuleBase::ApplyInPieces(int32_t set, int32_t stamp, float amount, int32_t count, int32_t grain,
                                  Piece&& piece, int32_t readStride) noexcept
{
    count = ClampCount(count);
    if (count == 0)
        return;
    const int32_t p0 = position;
    const float* curve = depthModulationCurve;
    // Without a depth curve the block is one piece from sample 0, so a
    // strided body reads the samples 0, stride, 2 stride, ... alone.
    const float* signal = readStride > 1 && curve == nullptr ? GetStridedSignal(set, stamp, count, readStride)
                                                             : GetSignal(set, stamp, count);
    const int32_t p1 = position;
    position = p0;
    const int32_t curveLast = ModulationTickCount(count) - 1;
    int32_t recomputations = 0;
    int32_t done = 0;
    // Pieces of one amount run as one call of the body while the pieces
    // before the last cover whole multiples of `grain`: the body then gives
    // every sample the bits it gives it in the piece's own call.
    int32_t runOffset = 0;
    int32_t runLength = 0;
    float runAmount = 0.0f;
    float entry = 0.0f;
    while (done < count)
    {
        const uint32_t grid = static_cast<uint32_t>(position) & (CONTROL_STEP_FRAMES - 1);
        // Every call takes its own amount first: the amount belongs to the
        // target, and one modulator serves several targets per sub-block.
        if (done == 0 || grid == 0 || parametersChanged != 0)
        {
            const int32_t index = std::min(recomputations, curveLast);
            ++recomputations;
            // The amount depends on the curve entry alone: an entry with the
            // bits of the last one taken gives the amount already found.
            if (done == 0 || curve == nullptr || !SameBits(curve[index], entry))
            {
                currentAmount = AmountAt(amount, curve, index);
                entry = curve != nullptr ? curve[index] : 0.0f;
            }
        }
        parametersChanged = 0;
        int32_t length = count - done;
        if (curve != nullptr)
            length = std::min(length, CONTROL_STEP_FRAMES - static_cast<int32_t>(grid));
        if (runLength > 0 && (!SameBits(currentAmount, runAmount) || runLength % grain != 0))
        {
            piece(signal, runOffset, runLength, runAmount);
            runLength = 0;
        }
        if (runLength == 0)
        {
            runOffset = done;
            runAmount = currentAmount;
        }
        runLength += length;
        position = static_cast<int32_t>(static_cast<uint32_t>(position) + static_cast<uint32_t>(length));
        done += length;
    }
    piece(signal, runOffset, runLength, runAmount);
    if (curve == nullptr)
        position = p1;
}

bool DspModuleBase::RestingGainFactor(int32_t set, int32_t stamp, float amount, int32_t count,
                                      float& factor) noexcept
{
    // Controllers and AHDSR envelopes, nearly every resting signal, take
    // bodies of their own that call nothing (and so save no registers); a
    // controller's body runs in place, the others apart.
    switch (form)
    {
    case ModulatorForm::CONTROLLER:
        return RestingGainFactorOf<ModulatorForm::CONTROLLER>(set, stamp, amount, count, factor);
    case ModulatorForm::AHDSR:
        return Apart<&DspModuleBase::RestingGainFactorOf<ModulatorForm::AHDSR>>(
            set, stamp, amount, count, factor);
    case ModulatorForm::LFO:
        return Apart<&DspModuleBase::RestingGainFactorOf<ModulatorForm::LFO>>(
            set, stamp, amount, count, factor);
    default:
        return Apart<&DspModuleBase::RestingGainFactorOf<ModulatorForm::GENERAL>>(
            set, stamp, amount, count, factor);
    }
}

template <ModulatorForm F>
bool DspModuleBase::RestingGainFactorOf(int32_t set, int32_t stamp, float amount, int32_t count,
                                        float& factor) noexcept
{
    // An LFO whose class was not asked yet (SkipsSilentApply) asks in the
    // general body, so that this one calls nothing.
    if constexpr (F == ModulatorForm::LFO)
        if (anySplit == 0)
            return Apart<&DspModuleBase::RestingGainFactorOf<ModulatorForm::GENERAL>>(
                set, stamp, amount, count, factor);
    const bool legacy = F != ModulatorForm::CONTROLLER && F != ModulatorForm::LFO && LegacyGain(*this);
    if constexpr (!KNOWN_FORM<F>)
    {
        const SilentSkip skip = legacy ? SilentSkip::HEARD
                                       : SkipsSilentApply<F == ModulatorForm::LFO>(set, stamp, amount, count);
        if (F == ModulatorForm::LFO && skip == SilentSkip::CURVE)
            return Apart<&DspModuleBase::RestingGainFactorOf<ModulatorForm::GENERAL>>(
                set, stamp, amount, count, factor);
        if (skip == SilentSkip::SKIPPED)
        {
            // m 0 + 1 = 1 for every finite signal value.
            factor = 1.0f;
            return true;
        }
    }
    const bool bipolar = BipolarOf<F>(*this);
    const uint32_t route = restingroute::GAIN | (bipolar ? restingroute::BIPOLAR : 0u) |
                           (legacy ? restingroute::LEGACY : 0u);
    return RestingResult<F>(
        set, stamp, amount, count, route,
        [&](float m, float a, RestingMemo& memo) noexcept
        {
            const GainMapping map = GainMappingOf(a, bipolar, legacy);
            memo.result = modscalar::Map(m, map.scale, map.offset);
        },
        factor);
}

bool DspModuleBase::SilencesGainAtZero(float amount) const noexcept
{
    if (depthModulationCurve != nullptr)
        return false;
    const bool legacy = LegacyGain(*this);
    const GainMapping map = GainMappingOf(AmountAt(amount, nullptr, 0), BipolarSignal(*this), legacy);
    return map.offset == 0.0f && std::isfinite(map.scale);
}

void DspModuleBase::ApplyMultiply(int32_t set, int32_t stamp, float amount, float* target, int32_t count,
                                  bool replace) noexcept
{
    float factor = 1.0f;
    if (!Declined(set, stamp) && RestingGainFactor(set, stamp, amount, count, factor))
    {
        MultiplyConstantValues(target, ClampCount(count), factor, replace);
        return;
    }
    const bool bipolar = BipolarSignal(*this);
    const bool legacy = LegacyGain(*this);
    const ModulatorKernels& kernels = ModulatorKernelTable();
    ApplyInPieces(set, stamp, amount, count, 1,
                  [&](const float* signal, int32_t offset, int32_t length, float pieceAmount) noexcept
                  {
                      const GainMapping map = GainMappingOf(pieceAmount, bipolar, legacy);
                      kernels.multiply(target + offset, signal + offset, map.scale, map.offset, length,
                                       replace);
                  });
}

void DspModuleBase::GainSignal(int32_t set, int32_t stamp, float amount, float* buffer, int32_t count,
                               const float*& signal, float& scale, float& offset) noexcept
{
    signal = nullptr;
    const int32_t n = ClampCount(count);
    float factor = 1.0f;
    if (n == 0 || depthModulationCurve != nullptr ||
        (!Declined(set, stamp) && RestingGainFactor(set, stamp, amount, count, factor)))
    {
        // A resting gain is one factor, which ApplyMultiply writes throughout.
        if (n > 0 && depthModulationCurve == nullptr)
            std::fill_n(buffer, n, factor);
        else
            ApplyMultiply(set, stamp, amount, buffer, count, true);
        return;
    }
    const float* const rendered = GetSignal(set, stamp, n);
    const float a = AmountAt(amount, nullptr, 0);
    currentAmount = a;
    parametersChanged = 0;
    const bool legacy = LegacyGain(*this);
    const GainMapping map = GainMappingOf(a, BipolarSignal(*this), legacy);
    scale = map.scale;
    offset = map.offset;
    signal = rendered;
}

bool DspModuleBase::RestingScreenValue(int32_t set, int32_t stamp, float amount, int32_t count, bool fromOne,
                                       float& value) noexcept
{
    switch (form)
    {
    case ModulatorForm::CONTROLLER:
        return RestingScreenValueOf<ModulatorForm::CONTROLLER>(set, stamp, amount, count, fromOne, value);
    case ModulatorForm::AHDSR:
        return Apart<&DspModuleBase::RestingScreenValueOf<ModulatorForm::AHDSR>>(
            set, stamp, amount, count, fromOne, value);
    case ModulatorForm::LFO:
        // An LFO never rests, and only the gain and pitch routes skip.
        return false;
    default:
        return Apart<&DspModuleBase::RestingScreenValueOf<ModulatorForm::GENERAL>>(
            set, stamp, amount, count, fromOne, value);
    }
}

template <ModulatorForm F>
bool DspModuleBase::RestingScreenValueOf(int32_t set, int32_t stamp, float amount, int32_t count,
                                         bool fromOne, float& value) noexcept
{
    const bool bipolar = BipolarOf<F>(*this);
    const uint32_t route = restingroute::SCREEN | (bipolar ? restingroute::BIPOLAR : 0u) |
                           (fromOne ? restingroute::FROM_ONE : 0u);
    return RestingResult<F>(
        set, stamp, amount, count, route,
        [&](float m, float a, RestingMemo& memo) noexcept
        {
            const GainMapping map = ScreenMappingOf(a, bipolar, fromOne);
            memo.result = modscalar::Map(m, map.scale, map.offset);
        },
        value);
}

void DspModuleBase::TakeRestingInputs(int32_t stamp, float* curve, int32_t count, float value,
                                      bool upper) noexcept
{
    rateModulationCurve = nullptr;
    shapeModulationCurve = nullptr;
    depthModulationCurve = curve;
    uniformDepthCurve = nullptr;
    if (curve == nullptr)
        return;
    // A few control values (33 for a whole block): no kernel table, and
    // a whole block's count known to the compiler, which then writes them
    // in straight stores.
    const int32_t entries = ModulationTickCount(ClampCount(count));
    constexpr int32_t WHOLE_BLOCK_ENTRIES = ModulationTickCount(BLOCK_SAMPLES);
    if (entries == WHOLE_BLOCK_ENTRIES)
        std::fill_n(curve, WHOLE_BLOCK_ENTRIES, value);
    else
        std::fill_n(curve, entries, value);
    depthMode = upper ? 1 : 0;
    uniformDepthCurve = curve;
    uniformDepthStamp = stamp;
    uniformDepthEntries = entries;
}

void DspModuleBase::ApplyScreen(int32_t set, int32_t stamp, float amount, float* target, int32_t count,
                                int32_t stride, bool replace, bool fromOne) noexcept
{
    stride = std::max(stride, 1);
    const bool bipolar = BipolarSignal(*this);
    float v = 0.0f;
    if (!Declined(set, stamp) && RestingScreenValue(set, stamp, amount, count, fromOne, v))
    {
        CombineConstant(target, StridedValues(ClampCount(count), stride), v, replace,
                        &ModulatorConstantKernels::screen);
        return;
    }
    const ModulatorKernels& kernels = ModulatorKernelTable();
    int32_t written = 0;
    ApplyInPieces(set, stamp, amount, count, stride,
                  [&](const float* signal, int32_t offset, int32_t length, float pieceAmount) noexcept
                  {
                      const GainMapping map = ScreenMappingOf(pieceAmount, bipolar, fromOne);
                      const int32_t values = StridedValues(length, stride);
                      if (stride == 1)
                          kernels.screen(target + written, signal + offset, map.scale, map.offset, values,
                                         replace);
                      else
                          ScreenStrided(target + written, signal + offset, map.scale, map.offset, values,
                                        stride, replace);
                      written += values;
                  },
                  stride);
}

bool DspModuleBase::RestingAddend(int32_t set, int32_t stamp, float amount, int32_t count,
                                  float& addend) noexcept
{
    switch (form)
    {
    case ModulatorForm::CONTROLLER:
        return RestingAddendOf<ModulatorForm::CONTROLLER>(set, stamp, amount, count, addend);
    case ModulatorForm::AHDSR:
        return Apart<&DspModuleBase::RestingAddendOf<ModulatorForm::AHDSR>>(
            set, stamp, amount, count, addend);
    case ModulatorForm::LFO:
        return false;
    default:
        return Apart<&DspModuleBase::RestingAddendOf<ModulatorForm::GENERAL>>(
            set, stamp, amount, count, addend);
    }
}

template <ModulatorForm F>
bool DspModuleBase::RestingAddendOf(int32_t set, int32_t stamp, float amount, int32_t count,
                                    float& addend) noexcept
{
    return RestingResult<F>(
        set, stamp, amount, count, restingroute::ADD,
        [](float m, float a, RestingMemo& memo) noexcept { memo.result = m * a; }, addend);
}

void DspModuleBase::ApplyAdd(int32_t set, int32_t stamp, float amount, float* target, int32_t count,
                             int32_t stride, bool replace) noexcept
{
    stride = std::max(stride, 1);
    float v = 0.0f;
    if (!Declined(set, stamp) && RestingAddend(set, stamp, amount, count, v))
    {
        // Adding 0 leaves every target value as it is (a -0 aside, which
        // becomes +0 and offsets nothing differently).
        if (replace || v != 0.0f)
            CombineConstant(target, StridedValues(ClampCount(count), stride), v, replace,
                            &ModulatorConstantKernels::add);
        return;
    }
    const ModulatorKernels& kernels = ModulatorKernelTable();
    int32_t written = 0;
    ApplyInPieces(set, stamp, amount, count, stride,
                  [&](const float* signal, int32_t offset, int32_t length, float a) noexcept
                  {
                      const int32_t values = StridedValues(length, stride);
                      if (stride == 1)
                          kernels.add(target + written, signal + offset, a, values, replace);
                      else
                          AddStrided(target + written, signal + offset, a, values, stride, replace);
                      written += values;
                  },
                  stride);
}

bool DspModuleBase::RestingPitchFactors(int32_t set, int32_t stamp, float amount, const float* target,
                                        int32_t count, float& lead, int32_t& leadCount,
                                        float& factor) noexcept
{
    switch (form)
    {
    case ModulatorForm::CONTROLLER:
        return RestingPitchFactorsOf<ModulatorForm::CONTROLLER>(set, stamp, amount, target, count, lead,
                                                                 leadCount, factor);
    case ModulatorForm::AHDSR:
        return Apart<&DspModuleBase::RestingPitchFactorsOf<ModulatorForm::AHDSR>>(
            set, stamp, amount, target, count, lead, leadCount, factor);
    case ModulatorForm::LFO:
        return Apart<&DspModuleBase::RestingPitchFactorsOf<ModulatorForm::LFO>>(
            set, stamp, amount, target, count, lead, leadCount, factor);
    default:
        return Apart<&DspModuleBase::RestingPitchFactorsOf<ModulatorForm::GENERAL>>(
            set, stamp, amount, target, count, lead, leadCount, factor);
    }
}

template <ModulatorForm F>
bool DspModuleBase::RestingPitchFactorsOf(int32_t set, int32_t stamp, float amount, const float* target,
                                          int32_t count, float& lead, int32_t& leadCount,
                                          float& factor) noexcept
{
    if constexpr (F == ModulatorForm::LFO)
        if (anySplit == 0)
            return Apart<&DspModuleBase::RestingPitchFactorsOf<ModulatorForm::GENERAL>>(
                set, stamp, amount, target, count, lead, leadCount, factor);
    const bool table = F == ModulatorForm::GENERAL && Pow2TableEnvelope(*this);
    if (F == ModulatorForm::GENERAL && modulatorClass == ModulatorClass::GLIDE)
        return false;
    leadCount = 0;
    if constexpr (!KNOWN_FORM<F>)
    {
        const SilentSkip skip =
            table ? SilentSkip::HEARD : SkipsSilentApply<F == ModulatorForm::LFO>(set, stamp, amount, count);
        if (F == ModulatorForm::LFO && skip == SilentSkip::CURVE)
            return Apart<&DspModuleBase::RestingPitchFactorsOf<ModulatorForm::GENERAL>>(
                set, stamp, amount, target, count, lead, leadCount, factor);
        if (skip == SilentSkip::SKIPPED)
        {
            // 2^(m 0 + 0) is exactly 1 on both paths.
            lead = factor = 1.0f;
            return true;
        }
    }
    const RestingMemo* answer =
        RestingAnswer<F>(set, stamp, amount, count, table ? restingroute::PITCH_TABLE : restingroute::PITCH,
                         [&](float m, float a, RestingMemo& memo) noexcept
                         {
                             if (table)
                             {
                                 memo.result = memo.series = Pow2OfThree(a * m);
                                 return;
                             }
                             const float x = modscalar::Map(m, a, 0.0f);
                             memo.result = Pow2Series(x);
                             memo.series = modscalar::Pow2SeriesTerms(x);
                         });
    if (answer == nullptr)
        return false;
    lead = answer->series;
    factor = answer->result;
    // The vector body evaluates the series where the plain body gives
    // exactly 1 (tiny exponents): its groups of four take the series.
    if (!table && factor != lead)
        return TakeSeriesLead(set, target, count, leadCount);
    return true;
}

bool DspModuleBase::TakeSeriesLead(int32_t set, const float* target, int32_t count,
                                   int32_t& leadCount) const noexcept
{
    const int32_t n = ClampCount(count);
    const float* signal = OutputBuffer(set == 1 ? 1 : 0);
    const bool aligned =
        ((reinterpret_cast<uintptr_t>(target) | reinterpret_cast<uintptr_t>(signal)) & 15u) == 0;
    const bool vectorBody = ModulatorKernelTable().exponential != modulatorPlainKernels.exponential;
    leadCount = vectorBody && aligned && n >= 4 ? (n & ~3) : 0;
    return true;
}

void DspModuleBase::ApplyExponential(int32_t set, int32_t stamp, float amount, float* target, int32_t count,
                                     bool replace) noexcept
{
    const bool table = Pow2TableEnvelope(*this);
    const bool glide = modulatorClass == ModulatorClass::GLIDE;
    float lead = 1.0f;
    float factor = 1.0f;
    int32_t leadCount = 0;
    if (!Declined(set, stamp) && RestingPitchFactors(set, stamp, amount, target, count, lead, leadCount, factor))
    {
        MultiplyConstantValues(target, leadCount, lead, replace);
        MultiplyConstantValues(target + leadCount, ClampCount(count) - leadCount, factor, replace);
        return;
    }
    const ModulatorKernels& kernels = ModulatorKernelTable();
    ApplyInPieces(set, stamp, amount, count, EXPONENTIAL_GRAIN,
                  [&](const float* signal, int32_t offset, int32_t length, float a) noexcept
                  {
                      if (table)
                      {
                          for (int32_t i = offset; i < offset + length; ++i)
                          {
                              const float f = Pow2OfThree(a * signal[i]);
                              target[i] = replace ? f : target[i] * f;
                          }
                          return;
                      }
                      const float base =
                          glide ? -(static_cast<const GlideModulator*>(this)->distanceOctaves * a) : 0.0f;
                      kernels.exponential(target + offset, signal + offset, a, base, length, replace);
                  });
}
