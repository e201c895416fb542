/*
 * Turns a block of samples into distorted output in three stages: a drive curve writes the inputs
 * into scratch channels, a low-pass smooths them in place, and a DC blocker then removes their
 * offset. Process has the block run in pieces so that a modulated drive can change between them,
 * and ProcessPiece takes one piece through the three stages. The drive travels through
 * currentDrive, which settings, copying and modulation write and the curves read. The filters
 * carry their histories from piece to piece, so pieces must run in frame order.
 */
#include "engine/effects/DistortionEffect.h"

#include "engine/effects/CurveKernels.h"
#include "engine/effects/EffectChannels.h"
#include "engine/effects/EffectMath.h"

#include <cstdint>

namespace
{
// The damping low-pass's cutoff setting at damping 0: fully open.
constexpr float OPEN_CUTOFF = 1.0f;

// Whether frames offset .. offset + length - 1 of the channels lie in
// separate memory.
bool SeparateChannels(float* const* buffers, int32_t channels, int32_t offset, int32_t length) noexcept
{
    for (int32_t a = 0; a < channels; ++a)
        for (int32_t b = a + 1; b < channels; ++b)
        {
            // The addresses are compared as integers because C++ leaves the order of pointers into
            // different arrays unspecified. Two ranges overlap when each starts before the other
            // ends: at 32 frames (128 bytes), starts of 1000 and 1128 merely touch and pass, while
            // 1000 and 1124 overlap.
            const auto x = reinterpret_cast<uintptr_t>(buffers[a] + offset);
            const auto y = reinterpret_cast<uintptr_t>(buffers[b] + offset);
            const auto bytes = static_cast<uintptr_t>(length) * sizeof(float);
            if (x < y + bytes && y < x + bytes)
                return false;
        }
    return true;
}
} // namespace

DistortionEffect::DistortionEffect() noexcept
{
    dampingFilter.SetCutoffAndResonance(OPEN_CUTOFF, 0.0f);
    dampingFilter.currentCutoff = dampingFilter.targetCutoff;
    dcBlocker.Design(sampleRate);
}

void DistortionEffect::SetSampleRate(float rate) noexcept
{
    ProcessingModule::SetSampleRate(rate);
    dampingFilter.SetSampleRate(rate);
    dampingFilter.SetCutoffAndResonance(dampingFilter.targetCutoff, 0.0f);
    dampingFilter.currentCutoff = dampingFilter.targetCutoff;
    dcBlocker.Design(rate);
    model = MODEL_TUBE;
}

void DistortionEffect::CopySettings(const DspObject& other) noexcept
{
    ProcessingModule::CopySettings(other);
    const auto* source = dynamic_cast<const DistortionEffect*>(&other);
    // For a source of another type the copy ends here, with the base settings already taken over.
    if (source == nullptr)
        return;
    driveSetting = source->driveSetting;
    // Under modulation currentDrive belongs to the control steps, which add the new driveSetting
    // to the offset when they next run.
    if (!IsDriveModulated())
        currentDrive = source->currentDrive;
    model = source->model;
    dampingFilter.CopySettings(source->dampingFilter);
}

void DistortionEffect::Reset() noexcept
{
    ProcessingModule::Reset();
    driveModulationOffset = 0.0f;
}

void DistortionEffect::SetBufferBase(float* base) noexcept
{
    ProcessingModule::SetBufferBase(base);
    dampingFilter.SetBufferBase(base);
}

bool DistortionEffect::IsActive() const noexcept
{
    return active != 0 || dampingFilter.IsActive() || dcBlocker.Sounds(inputCount);
}

void DistortionEffect::Update() noexcept
{
    ProcessingModule::Update();
    dampingFilter.Update();
    dcBlocker.Clear();
}

void DistortionEffect::ApplySettings(const DistortionParams& settings) noexcept
{
    // Limited to 0..1 (a NaN counts as 0): the transistor curve divides by
    // zero at a drive of 1.25.
    const float drive = settings.drive;
    driveSetting = drive >= 0.0f ? (drive <= 1.0f ? drive : 1.0f) : 0.0f;
    currentDrive = driveSetting;
    model = settings.type;
    // A negative or NaN damping fails this test and leaves the low-pass as it was; 0.5 gives a
    // cutoff setting of 0.8.
    if (settings.damping >= 0.0f)
    {
        dampingFilter.SetCutoffAndResonance(1.0f - 0.4f * settings.damping, 0.0f);
        dampingFilter.currentCutoff = dampingFilter.targetCutoff;
    }
}

void DistortionEffect::ProcessPiece(const float* const* inputs, float* const* buffers, int32_t channels,
                                    int32_t set, int32_t offset, int32_t length) noexcept
{
    const CurveKernels& kernels = CurveKernelTable();
    if (model == MODEL_TRANSISTOR)
    {
        // The curve is built once from currentDrive, so the drive is constant within a piece and
        // the same for all channels.
        const TransistorCurve curve = TransistorCurve::For(currentDrive);
        for (int32_t c = 0; c < channels; ++c)
            kernels.transistor(inputs[c] + offset, buffers[c] + offset, length, curve);
    }
    else
    {
        const TubeCurve curve = TubeCurve::For(currentDrive);
        for (int32_t c = 0; c < channels; ++c)
            kernels.tube(inputs[c] + offset, buffers[c] + offset, length, curve);
    }
    for (int32_t c = 0; c < channels; ++c)
    {
        dampingFilter.SetInput(buffers[c] + offset, c);
        dampingFilter.SetOutput(buffers[c] + offset, c);
    }
    dampingFilter.SetBlockLength(length);
    dampingFilter.SetChannelCount(channels);
    // A resting damping filter and the DC blocker share one pass over the
    // frames where the vector path offers it (the same values either way).
    const DcBlockerKernels& blockers = DcBlockerKernelTable();
    // TakeSteadyBlock is tested last, so the filter is asked only once the kernel exists and the
    // channels fit and do not overlap. If any test fails, the two filters run one after the other
    // below.
    if (blockers.processAfterLowpass != nullptr && channels <= ProcessingModule::MAX_CHANNELS &&
        SeparateChannels(buffers, channels, offset, length) && dampingFilter.TakeSteadyBlock(length))
    {
        blockers.processAfterLowpass(dcBlocker, dampingFilter, buffers, channels, offset, length);
        return;
    }
    dampingFilter.Process(set, true);
    dcBlocker.Process(buffers, channels, offset, length);
}

void DistortionEffect::Process(int32_t set, bool replace) noexcept
{
    const EffectChannels block = EffectChannels::Of(*this, set);
    auto piece = [&](int32_t offset, int32_t length) noexcept
    { ProcessPiece(block.inputs, block.outputs, block.count, set, offset, length); };
    auto recompute = [&](int32_t tick) noexcept
    {
        const float sum = StepModulation(driveModulationOffset, driveModulation, tick, block.frames);
        // The sum is added to driveSetting, which stays untouched, so the result of one step does
        // not feed the next: a setting of 0.7 with a sum of 0.5 gives 1.2, limited to 1.
        currentDrive = effectmath::UnitClamp(sum + driveSetting);
    };
    RunEffectFrames(*this, block.frames, IsDriveModulated(), driveModulation != nullptr, recompute, piece);
    FinishEffectBlock(*this, set, block.count, replace);
}
