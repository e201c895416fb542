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
    PlannedChunk plan[MAX_PLANNED_CHUNKS];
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
        PlannedChunk& chunk = plan[chunks++];
        chunk.update = update;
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
            chunk.cutoff = cutoff;
            chunk.resonance = res;
            ++tick;
        }
        parametersChanged = 0;
        chunk.offset = done;
        chunk.count = modulated ? std::min(toStep, frames - done) : frames - done;
        done += chunk.count;
        update = true;
        // Past the first stretch no change is pending and every stretch
        // updates on a control step; with the cutoff resting no glide step
        // comes (nothing moves it or its target here), so the rest of the
        // plan takes the values above, formed in the same order, without
        // their choices.
        if (modulated && !(std::fabs(targetCutoff - currentCutoff) > GLIDE_REST))
        {
            chunks += PlanRestingUpdates(plan + chunks, MAX_PLANNED_CHUNKS - chunks, done, frames, tick, lastTick,
                                         cutoffAlone, resonanceAlone);
            break;
        }
    }
    ProcessPlanned(plan, chunks, set, replace);
}

int32_t BlockFilter::PlanRestingUpdates(PlannedChunk* plan, int32_t room, int32_t done, int32_t frames,
                                        int32_t tick, int32_t lastTick, bool cutoffAlone,
                                        bool resonanceAlone) noexcept
{
    int32_t chunks = 0;
    const auto fill = [&](auto settings) noexcept {
        // Whole control steps whose entries lie within the array first, then
        // the rest with the clamps.
        const int32_t whole = std::min({room, (frames - done) / CONTROL_STEP_FRAMES, lastTick + 1 - tick});
        for (const int32_t end = chunks + std::max(whole, 0); chunks < end; ++chunks, ++tick)
        {
            PlannedChunk& chunk = plan[chunks];
            settings(tick, chunk.cutoff, chunk.resonance);
            chunk.update = true;
            chunk.offset = done;
            chunk.count = CONTROL_STEP_FRAMES;
            done += CONTROL_STEP_FRAMES;
        }
        for (; done < frames && chunks < room; ++chunks, ++tick)
        {
            PlannedChunk& chunk = plan[chunks];
            const int32_t entry = std::min(tick, lastTick);
            settings(entry, chunk.cutoff, chunk.resonance);
            chunk.update = true;
            chunk.offset = done;
            chunk.count = std::min(CONTROL_STEP_FRAMES, frames - done);
            done += chunk.count;
        }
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
    if (chunks > 0)
    {
        effectiveCutoff = plan[chunks - 1].cutoff;
        effectiveResonance = plan[chunks - 1].resonance;
    }
    return chunks;
}

void BlockFilter::ProcessPlanned(const PlannedChunk* chunks, int32_t count, int32_t set, bool replace) noexcept
{
    for (int32_t k = 0; k < count; ++k)
    {
        const PlannedChunk& chunk = chunks[k];
        if (chunk.update)
            UpdateCoefficients(chunk.cutoff, chunk.resonance);
        ProcessRange(set, chunk.offset, chunk.count, replace);
        AdvanceFrames(chunk.count);
    }
}
