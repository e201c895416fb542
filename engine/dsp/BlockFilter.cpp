#include "engine/dsp/BlockFilter.h"

#include "engine/dsp/ControlRate.h"
#include "engine/dsp/FilterCurves.h"

#include <algorithm>
#include <cmath>

BlockFilter::BlockFilter() noexcept
{
    bufferedModulation = 0;
    rateFactor = RateFactorFor(sampleRate);
}

void BlockFilter::SetSampleRate(float rate) noexcept
{
    FilterModule::SetSampleRate(rate);
    rateFactor = RateFactorFor(rate);
}

void BlockFilter::SetSampleRateNoUpdate(float rate) noexcept
{
    FilterModule::SetSampleRateNoUpdate(rate);
    rateFactor = RateFactorFor(rate);
}

void BlockFilter::Reset() noexcept
{
    FilterModule::Reset();
    cutoffModulationOffset = 0.0f;
    resonanceModulationOffset = 0.0f;
}

void BlockFilter::Update() noexcept
{
    FilterModule::Update();
    currentCutoff = targetCutoff;
}

void BlockFilter::SetCutoffAndResonance(float cutoff, float resonanceSetting) noexcept
{
    targetCutoff = cutoff;
    resonance = resonanceSetting;
    UpdateCoefficients(cutoff, resonanceSetting);
}

float BlockFilter::CutoffFraction(float p) const noexcept
{
    return CutoffToFraction(p, rateFactor);
}

bool BlockFilter::CanTakeCoefficientsFrom(const BlockFilter& other) const noexcept
{
    return !parametersChanged && cutoffModulation == nullptr && resonanceModulation == nullptr &&
           std::fabs(targetCutoff - other.targetCutoff) <= GLIDE_REST;
}

bool BlockFilter::TakeCutoffSettings(const DspObject& other) noexcept
{
    FilterModule::CopySettings(other);
    const auto* filter = dynamic_cast<const BlockFilter*>(&other);
    if (filter == nullptr)
        return false;
    const bool takeCoefficients = CanTakeCoefficientsFrom(*filter);
    targetCutoff = filter->targetCutoff;
    return takeCoefficients;
}

bool BlockFilter::HistorySounds(const float* values, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (std::fabs(values[i]) > SILENT_STATE)
            return true;
    return false;
}

void BlockFilter::GlideOneStep() noexcept
{
    currentCutoff = currentCutoff + (targetCutoff - currentCutoff) * cutoffGlide;
}

bool BlockFilter::TakeSteadyBlock(int32_t frames) noexcept
{
    if (parametersChanged || cutoffModulation != nullptr || resonanceModulation != nullptr ||
        !(std::fabs(targetCutoff - currentCutoff) <= GLIDE_REST))
        return false;
    effectiveCutoff = currentCutoff;
    effectiveResonance = resonance;
    gliding = 0;
    AdvanceFrames(std::clamp(frames, 0, BLOCK_FRAMES));
    return true;
}

void BlockFilter::Process(int32_t set, bool replace) noexcept
{
    const int32_t frames = std::clamp(blockLength, 0, BLOCK_FRAMES);
    effectiveCutoff = currentCutoff;
    effectiveResonance = resonance;
    const bool modulated = cutoffModulation != nullptr || resonanceModulation != nullptr;

    if (!parametersChanged && !modulated)
    {
        if (std::fabs(targetCutoff - currentCutoff) <= GLIDE_REST)
        {
            gliding = 0;
            ProcessRange(set, 0, frames, replace);
            AdvanceFrames(frames);
            return;
        }
        gliding = 1;
        for (int32_t done = 0; done < frames;)
        {
            const int32_t chunk = std::min(FramesToControlStep(), frames - done);
            ProcessRange(set, done, chunk, replace);
            AdvanceFrames(chunk);
            done += chunk;
            GlideOneStep();
            UpdateCoefficients(currentCutoff, resonance);
        }
        return;
    }

    gliding = 0;
    // The block's stretches and updates are decided first (the cutoff
    // glides and the pending change clears as the updates come), then run.
    // Producers give ModulationTickCount entries; an index past the last
    // reads the last. Only the first stretch may start off a control step
    // (or update for a pending change): each one after it starts on one.
    const int32_t lastTick = ModulationTickCount(frames) - 1;
    PlannedBlock plan;
    plan.frames = frames;
    plan.firstFrames = 0;
    plan.firstUpdates = false;
    int32_t chunks = 0;
    int32_t toStep =
        CONTROL_STEP_FRAMES - static_cast<int32_t>(static_cast<uint32_t>(framesSinceUpdate) & (CONTROL_STEP_FRAMES - 1));
    bool update = toStep == CONTROL_STEP_FRAMES || parametersChanged;
    // With one array set and no change pending, the other parameter passes
    // as set, without its offset.
    const bool cutoffAlone = cutoffModulation != nullptr && resonanceModulation == nullptr;
    const bool resonanceAlone = resonanceModulation != nullptr && cutoffModulation == nullptr;
    for (int32_t done = 0, tick = 0; done < frames && chunks < MAX_PLANNED_CHUNKS; toStep = CONTROL_STEP_FRAMES)
    {
        const int32_t k = chunks++;
        if (k == 0)
            plan.firstUpdates = update;
        if (update)
        {
            if (std::fabs(targetCutoff - currentCutoff) > GLIDE_REST)
                GlideOneStep();
            const int32_t entry = std::min(tick, lastTick);
            float cutoff = currentCutoff;
            float res = resonance;
            if (cutoffAlone && !parametersChanged)
                cutoff = currentCutoff + cutoffModulation[entry] + cutoffModulationOffset;
            else if (resonanceAlone && !parametersChanged)
                res = resonance + resonanceModulation[entry] + resonanceModulationOffset;
            else
            {
                cutoff = currentCutoff + cutoffModulationOffset;
                if (cutoffModulation != nullptr)
                    cutoff += cutoffModulation[entry];
                res = resonance + resonanceModulationOffset;
                if (resonanceModulation != nullptr)
                    res += resonanceModulation[entry];
            }
            effectiveCutoff = cutoff;
            effectiveResonance = res;
            plan.cutoffs[k] = cutoff;
            plan.resonances[k] = res;
            ++tick;
        }
        parametersChanged = 0;
        // The first chunk ends on a control step while an array is set, else
        // takes the block; every later one is a control step (the last up to
        // the end), as PlannedBlock lays them out.
        const int32_t count = modulated ? std::min(toStep, frames - done) : frames - done;
        if (k == 0)
            plan.firstFrames = count;
        done += count;
        update = true;
        // Past the first stretch no change is pending and every stretch
        // updates on a control step; with the cutoff resting no glide step
        // comes (nothing moves it or its target here), so the rest of the
        // plan takes the values above, formed in the same order, without
        // their choices.
        if (modulated && !(std::fabs(targetCutoff - currentCutoff) > GLIDE_REST))
        {
            chunks += PlanRestingUpdates(plan, chunks, MAX_PLANNED_CHUNKS - chunks, done, frames, tick,
                                         lastTick, cutoffAlone, resonanceAlone);
            break;
        }
    }
    plan.count = chunks;
    ProcessPlanned(plan, set, replace);
}

int32_t BlockFilter::PlanRestingUpdates(PlannedBlock& plan, int32_t first, int32_t room, int32_t done,
                                        int32_t frames, int32_t tick, int32_t lastTick, bool cutoffAlone,
                                        bool resonanceAlone) noexcept
{
    // The chunks left: one per control step up to the end of the block.
    const int32_t chunks = std::min(room, (frames - done + CONTROL_STEP_FRAMES - 1) / CONTROL_STEP_FRAMES);
    if (chunks <= 0)
        return 0;
    float* const cutoffsOut = plan.cutoffs + first;
    float* const resonancesOut = plan.resonances + first;
    const auto fill = [&](auto settings) noexcept
    {
        // The entries within the array first, then the rest with the clamp.
        const int32_t inside = std::clamp(lastTick + 1 - tick, 0, chunks);
        for (int32_t k = 0; k < inside; ++k)
            settings(tick + k, cutoffsOut[k], resonancesOut[k]);
        for (int32_t k = inside; k < chunks; ++k)
            settings(std::min(tick + k, lastTick), cutoffsOut[k], resonancesOut[k]);
    };
    const float cutoffOffset = cutoffModulationOffset;
    const float resonanceOffset = resonanceModulationOffset;
    const float* const cutoffs = cutoffModulation;
    const float* const resonances = resonanceModulation;
    const float cutoff = currentCutoff;
    const float res = resonance;
    if (cutoffAlone)
        fill([&](int32_t entry, float& c, float& r) noexcept {
            c = cutoff + cutoffs[entry] + cutoffOffset;
            r = res;
        });
    else if (resonanceAlone)
        fill([&](int32_t entry, float& c, float& r) noexcept {
            c = cutoff;
            r = res + resonances[entry] + resonanceOffset;
        });
    else
        fill([&](int32_t entry, float& c, float& r) noexcept {
            c = cutoff + cutoffOffset;
            if (cutoffs != nullptr)
                c += cutoffs[entry];
            r = res + resonanceOffset;
            if (resonances != nullptr)
                r += resonances[entry];
        });
    effectiveCutoff = cutoffsOut[chunks - 1];
    effectiveResonance = resonancesOut[chunks - 1];
    return chunks;
}

void BlockFilter::ProcessPlanned(const PlannedBlock& plan, int32_t set, bool replace) noexcept
{
    for (int32_t k = 0; k < plan.count; ++k)
    {
        if (plan.Updates(k))
            UpdateCoefficients(plan.cutoffs[k], plan.resonances[k]);
        const int32_t count = plan.Frames(k);
        ProcessRange(set, plan.Offset(k), count, replace);
        AdvanceFrames(count);
    }
}
