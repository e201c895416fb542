#include "engine/dsp/BiquadFilter.h"

#include "engine/dsp/BiquadDesign.h"
#include "engine/base/Clamp01.h"
#include "engine/dsp/FilterCurves.h"
#include "engine/dsp/FilterDesign.h"
#include "engine/dsp/SectionLoops.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>

BiquadFilter::BiquadFilter() noexcept
{
    ChebyshevPolePair(0, 2, 0.0f, prototype);
}

void BiquadFilter::SetSampleRate(float rate) noexcept
{
    BlockFilter::SetSampleRate(rate);
    ChebyshevPolePair(0, 2, 0.0f, prototype);
}

void BiquadFilter::CopySettings(const DspObject& other) noexcept
{
    const auto* filter = dynamic_cast<const BiquadFilter*>(&other);
    if (TakeCutoffSettings(other) && filter != nullptr)
        coefficients = filter->coefficients;
    if (filter != nullptr)
        resonance = filter->resonance;
}

bool BiquadFilter::IsActive() const noexcept
{
    const int32_t channels = std::clamp(inputCount, 0, MAX_CHANNELS);
    return active != 0 || HistorySounds(&state[0][0], channels * 4);
}

void BiquadFilter::Update() noexcept
{
    BlockFilter::Update();
    std::memset(state, 0, sizeof(state));
}

void BiquadFilter::ProcessRange(int32_t, int32_t offset, int32_t count, bool replace) noexcept
{
    ProcessOneSectionChannels(*this, coefficients, &state[0][0], offset, count, replace);
}

void BiquadFilter::GetMagnitudeResponse(double* out, int32_t points) noexcept
{
    const double b[3] = {coefficients.a0, coefficients.a1, coefficients.a2};
    const double a[3] = {1.0, coefficients.b1, coefficients.b2};
    ComputeMagnitudeResponse(b, a, 2, out, points, 1.0f, true);
}

SectionCoefficients BiquadFilter::DesignSection(float alpha, float resonanceSetting,
                                                bool highpass) const noexcept
{
    return DesignTwoPoleSection(prototype, alpha, resonanceSetting, highpass);
}

void TwoPoleLowpass::Update() noexcept
{
    BiquadFilter::Update();
    switchBudget = 1.0;
    workingFrames = 0;
}

void TwoPoleLowpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    coefficients = DesignTwoPoleLowpass(LowpassDesignBasis{prototype, rateFactor}, cutoff, resonanceSetting,
                                        cutoffAngle);
    designedCutoff = cutoff;
    designedResonance = resonanceSetting;
    workingFrames = 0;
}

double TwoPoleLowpass::SwitchRaise(const SectionCoefficients& from,
                                   const SectionCoefficients& to) const noexcept
{
    double before = 0.0;
    double after = 0.0;
    const int32_t channels = std::clamp(inputCount, 1, MAX_CHANNELS);
    for (int32_t c = 0; c < channels; ++c)
    {
        before += ModalEnergy(from, state[c][2], state[c][3]);
        after += ModalEnergy(to, state[c][2], state[c][3]);
    }
    return before > 0.0 ? after / before : 1.0;
}

double TwoPoleLowpass::GuardSwitch(const SectionCoefficients& from, double budget, float& cutoff,
                                   float& resonanceSetting, SectionCoefficients& to,
                                   float& angle) const noexcept
{
    const double held = budget * StretchEnergyDecay(from, workingFrames / 2);
    const double raised = held * SwitchRaise(from, to);
    if (raised <= SWITCH_ENERGY_LIMIT)
        return std::max(1.0, raised);
    // Bisect the part of the step taken; no part at all redesigns the
    // working section's settings, which raises nothing.
    const LowpassDesignBasis basis{prototype, rateFactor};
    const float startCutoff = designedCutoff;
    const float startResonance = designedResonance;
    const float cutoffStep = cutoff - startCutoff;
    const float resonanceStep = resonanceSetting - startResonance;
    float allowed = 0.0f;
    float refused = 1.0f;
    for (int32_t i = 0; i < 12; ++i)
    {
        const float part = 0.5f * (allowed + refused);
        float partAngle = 0.0f;
        const SectionCoefficients s = DesignTwoPoleLowpass(basis, startCutoff + cutoffStep * part,
                                                           startResonance + resonanceStep * part, partAngle);
        if (held * SwitchRaise(from, s) <= SWITCH_ENERGY_LIMIT)
            allowed = part;
        else
            refused = part;
    }
    cutoff = startCutoff + cutoffStep * allowed;
    resonanceSetting = startResonance + resonanceStep * allowed;
    to = DesignTwoPoleLowpass(basis, cutoff, resonanceSetting, angle);
    // Working coefficients not designed here (taken from another filter)
    // may not be met even by no step; the budget then stays at the limit.
    return std::clamp(held * SwitchRaise(from, to), 1.0, SWITCH_ENERGY_LIMIT);
}

namespace
{
bool SameSection(const SectionCoefficients& a, const SectionCoefficients& b) noexcept
{
    // The feedback term first: designs of different settings part there
    // nearly always.
    return std::bit_cast<uint32_t>(a.b1) == std::bit_cast<uint32_t>(b.b1) &&
           std::memcmp(&a, &b, sizeof(SectionCoefficients)) == 0;
}

// Appends a stretch to a run, as part of the last one where it goes on
// from it with the same section.
void Append(SectionStretch* stretches, int32_t& runs, const SectionCoefficients* section, int32_t offset,
            int32_t count) noexcept
{
    if (runs > 0)
    {
        SectionStretch& last = stretches[runs - 1];
        if (last.offset + last.count == offset &&
            (last.coefficients == section || SameSection(*last.coefficients, *section)))
        {
            last.count += count;
            return;
        }
    }
    stretches[runs++] = {section, offset, count};
}
} // namespace

void TwoPoleLowpass::ProcessPlanned(const PlannedBlock& plan, int32_t, bool replace) noexcept
{
    const int32_t count = plan.count;
    // The first chunk, when it does not update, runs on the working section;
    // every chunk after it updates.
    const int32_t lead = count > 0 && !plan.firstUpdates ? 1 : 0;
    const int32_t updates = count - lead;
    // The block's updates designed together, each run of updates with the
    // same settings once (a resting modulation). One pass, without branches
    // so that it runs in vector lanes, tells whether any update repeats the
    // settings of the one before bit for bit and whether any differs from
    // the first: with no repeat (a moving modulation, the usual case) each
    // update is a design of its own, read from the plan as it lies; with no
    // difference the block is one run (a modulation resting over it).
    uint32_t repeated = 0;
    uint32_t apart = 0;
    if (updates > 0)
    {
        const uint32_t firstCutoff = std::bit_cast<uint32_t>(plan.cutoffs[lead]);
        const uint32_t firstResonance = std::bit_cast<uint32_t>(plan.resonances[lead]);
        for (int32_t u = lead + 1; u < count; ++u)
        {
            const uint32_t c = std::bit_cast<uint32_t>(plan.cutoffs[u]);
            const uint32_t r = std::bit_cast<uint32_t>(plan.resonances[u]);
            repeated |= static_cast<uint32_t>(((c ^ std::bit_cast<uint32_t>(plan.cutoffs[u - 1])) |
                                               (r ^ std::bit_cast<uint32_t>(plan.resonances[u - 1]))) == 0);
            apart |= (c ^ firstCutoff) | (r ^ firstResonance);
        }
    }
    const float* cutoffs = plan.cutoffs + lead;
    const float* resonances = plan.resonances + lead;
    int32_t designs = updates > 0 ? updates : 0;
    // With repeats, the settings of each run and the chunk where each run
    // starts, and after the last the end of the plan.
    float runCutoffs[MAX_PLANNED_CHUNKS];
    float runResonances[MAX_PLANNED_CHUNKS];
    int32_t runStart[MAX_PLANNED_CHUNKS + 1];
    if (repeated != 0 && apart == 0)
    {
        designs = 1;
        runStart[0] = lead;
        runStart[1] = count;
    }
    else if (repeated != 0)
    {
        // Cutoff and resonance as one word: a run of the same bits in both is
        // told by one comparison.
        const auto settingsOf = [&](int32_t k) noexcept
        {
            return static_cast<uint64_t>(std::bit_cast<uint32_t>(plan.cutoffs[k])) |
                   static_cast<uint64_t>(std::bit_cast<uint32_t>(plan.resonances[k])) << 32;
        };
        uint64_t last = settingsOf(lead);
        runCutoffs[0] = plan.cutoffs[lead];
        runResonances[0] = plan.resonances[lead];
        runStart[0] = lead;
        designs = 1;
        for (int32_t k = lead + 1; k < count; ++k)
        {
            const uint64_t settings = settingsOf(k);
            if (settings != last)
            {
                runCutoffs[designs] = plan.cutoffs[k];
                runResonances[designs] = plan.resonances[k];
                runStart[designs] = k;
                ++designs;
                last = settings;
            }
        }
        runStart[designs] = count;
        cutoffs = runCutoffs;
        resonances = runResonances;
    }
    // The designs of the last block of several run on this thread, by any
    // low-pass, and what they were made from. The two channels of a stereo
    // sample play as two voices under the same modulation, one after the
    // other, so the second voice's block asks for the first one's designs:
    // it takes them when the prototype, the rate factor and every cutoff and
    // resonance are the same bits (nothing else enters a design, so the
    // designs are those it would make). One record per thread, so filters on
    // other render threads neither see nor change it; audio thread. It also
    // holds a copy of the working section that a block off the control grid
    // runs first, so that all of a block's stretches run sections of the
    // record; its mark changes with its contents, so that a record of what
    // follows from them can tell whether they are still the same.
    struct SharedDesigns
    {
        uint64_t mark = 0;
        SectionCoefficients leading;
        LowpassDesignBasis basis;
        int32_t count = 0;
        float cutoffs[MAX_PLANNED_CHUNKS];
        float resonances[MAX_PLANNED_CHUNKS];
        SectionCoefficients sections[MAX_PLANNED_CHUNKS];
        float angles[MAX_PLANNED_CHUNKS];
    };
    static_assert(sizeof(LowpassDesignBasis) == 6 * sizeof(float), "no padding");
    static thread_local SharedDesigns shared;
    // Left unset (the design writes each section before it is read), where
    // an array of sections would be cleared first at every block.
    alignas(SectionCoefficients) unsigned char room[sizeof(SectionCoefficients) * MAX_PLANNED_CHUNKS];
    SectionCoefficients* sections = std::launder(reinterpret_cast<SectionCoefficients*>(room));
    float angleRoom[MAX_PLANNED_CHUNKS];
    float* angles = angleRoom;
    const LowpassDesignKernels& kernels = LowpassDesignTable();
    if (designs > 1)
    {
        const LowpassDesignBasis basis{prototype, rateFactor};
        const size_t bytes = sizeof(float) * static_cast<size_t>(designs);
        // The first cutoff first: blocks of other settings part there nearly
        // always.
        if (shared.count != designs ||
            std::bit_cast<uint32_t>(shared.cutoffs[0]) != std::bit_cast<uint32_t>(cutoffs[0]) ||
            std::memcmp(shared.cutoffs, cutoffs, bytes) != 0 ||
            std::memcmp(shared.resonances, resonances, bytes) != 0 ||
            std::memcmp(&shared.basis, &basis, sizeof(LowpassDesignBasis)) != 0)
        {
            kernels.design(basis, cutoffs, resonances, designs, shared.sections, shared.angles);
            ++shared.mark;
            shared.basis = basis;
            shared.count = designs;
            std::memcpy(shared.cutoffs, cutoffs, bytes);
            std::memcpy(shared.resonances, resonances, bytes);
        }
        if (lead != 0 && std::memcmp(&shared.leading, &coefficients, sizeof(SectionCoefficients)) != 0)
        {
            shared.leading = coefficients;
            ++shared.mark;
        }
        sections = shared.sections;
        angles = shared.angles;
    }
    else if (designs == 1)
    {
        // A block of one design (a modulation resting over it, or a block
        // of one update): the last such design again while it was made from
        // the same inputs bit for bit, else designed and kept.
        const DesignInputs inputs{prototype, rateFactor, cutoffs[0], resonances[0]};
        if (!restingDesign.known || std::memcmp(&restingDesign.inputs, &inputs, sizeof(DesignInputs)) != 0)
        {
            kernels.design(LowpassDesignBasis{prototype, rateFactor}, cutoffs, resonances, 1,
                           &restingDesign.section, &restingDesign.angle);
            restingDesign.inputs = inputs;
            restingDesign.known = true;
        }
        sections[0] = restingDesign.section;
        angles[0] = restingDesign.angle;
    }

    // A chunk without an update keeps the section before it, and so do the
    // updates of a design's run after its first (a resting modulation) and
    // a design of the same section bit for bit: each runs on as part of the
    // stretch before (so a resting modulation runs as a steady filter
    // does). While the budget is 1 and no switch can raise the energy, the
    // stretches run in order in one call of the section loop.
    SectionStretch stretchRoom[MAX_PLANNED_CHUNKS];
    SectionStretch* stretches = stretchRoom;
    int32_t runs = 0;
    // The switches' feedback terms and decays (from the section before
    // each), gathered for the test of the whole block at once. Each switch
    // starts from the section the one before went to, so one list serves
    // both ends: switch s goes from entry s to entry s + 1, entry 0 being the
    // working section. The answer is whether any switch can raise the
    // energy, so a switch that repeats one listed before (a design kept for
    // another whole control step: the same section at both ends, the same
    // decay) is listed once; leaving one out keeps the chain, as it goes
    // from a section to itself.
    double b1s[MAX_PLANNED_CHUNKS + 1], b2s[MAX_PLANNED_CHUNKS + 1], decays[MAX_PLANNED_CHUNKS];
    int32_t switches = 0;
    // The frames the working section has run, up to the end of the block.
    int32_t ran = workingFrames;
    int32_t frames = 0;
    // The stretches and the switch test's answer of the last block of this
    // thread that moved with the shared designs (each update a design of its
    // own, the budget at 1), and what they follow from besides the designs:
    // the working section and its frames before the block, whether chunk 0
    // updates, its frames and the block's. A stereo sample's second voice,
    // whose low-pass follows the first one's step by step, takes them as
    // they are. The stretches get a mark of their own each time they are
    // listed, so that the section loop keeps the weights it derives from
    // their sections for the next block that takes them, without comparing
    // the sections again.
    struct SharedBlock
    {
        uint64_t mark = 0;          // the designs' mark (0: none kept)
        uint64_t stretchesMark = 0; // the stretches' (SectionJob::sectionsMark)
        SectionCoefficients working;
        int32_t workingFrames = 0;
        int32_t lead = 0;
        int32_t firstFrames = 0;
        int32_t planFrames = 0;
        int32_t runs = 0;
        int32_t ran = 0;
        int32_t frames = 0;
        bool cannotRaise = false;
        SectionStretch stretches[MAX_PLANNED_CHUNKS];
    };
    static thread_local SharedBlock block;
    const bool moving = repeated == 0 && designs > 1 && guardSwitches && !(switchBudget > 1.0);
    bool measure = false;
    if (moving && block.mark == shared.mark && block.workingFrames == workingFrames && block.lead == lead &&
        block.firstFrames == plan.firstFrames && block.planFrames == plan.frames &&
        std::memcmp(&block.working, &coefficients, sizeof(SectionCoefficients)) == 0)
    {
        stretches = block.stretches;
        runs = block.runs;
        ran = block.ran;
        frames = block.frames;
        measure = !block.cannotRaise;
    }
    else
    {
        // Listed where they are kept (and kept only once listed).
        if (moving)
        {
            block.mark = 0;
            stretches = block.stretches;
        }
        const SectionCoefficients* working = designs > 1 && lead != 0 ? &shared.leading : &coefficients;
        b1s[0] = working->b1, b2s[0] = working->b2;
        const auto list = [&](const SectionCoefficients& to, double decay) noexcept {
            b1s[switches + 1] = to.b1, b2s[switches + 1] = to.b2;
            decays[switches] = decay;
            ++switches;
        };
        const auto append = [&](bool keeps, int32_t offset, int32_t length) noexcept {
            if (runs > 0 && keeps)
                stretches[runs - 1].count += length;
            else
                stretches[runs++] = {working, offset, length};
            frames += length;
        };
        if (lead != 0)
        {
            append(false, 0, plan.firstFrames);
            ran += plan.firstFrames;
        }
        if (repeated == 0)
        {
            // Each update its own design (a moving modulation): each design's
            // run is its chunk, and no later updates are listed.
            // Chunk 0 as planned, every later one a control step up to the
            // end of the block.
            int32_t offset = lead != 0 ? plan.firstFrames : 0;
            int32_t length =
                lead != 0 ? std::min(CONTROL_STEP_FRAMES, plan.frames - offset) : plan.firstFrames;
            const auto step = [&](int32_t d, double decay) noexcept
            {
                const SectionCoefficients& to = sections[d];
                list(to, decay);
                const bool keeps = SameSection(*working, to);
                working = &to;
                append(keeps, offset, length);
                ran = length;
                offset += length;
                length = std::min(CONTROL_STEP_FRAMES, plan.frames - offset);
            };
            const auto decayAfter = [&]() noexcept
            { return ran == 2 * CONTROL_STEP_HALF ? -1.0 : StretchEnergyDecay(*working, ran / 2); };
            // The switches after the working section's frames and after
            // chunk 0 as they ran; every later one follows a whole control
            // step.
            const int32_t peeled = std::min(designs, lead != 0 ? 1 : 2);
            int32_t d = 0;
            for (; d < peeled; ++d)
                step(d, decayAfter());
            for (; d < designs; ++d)
            {
                assert(ran == 2 * CONTROL_STEP_HALF);
                step(d, -1.0);
            }
        }
        else
        {
            for (int32_t d = 0; d < designs; ++d)
            {
                const int32_t begin = runStart[d];
                const int32_t end = runStart[d + 1];
                const SectionCoefficients& to = sections[d];
                list(to, ran == 2 * CONTROL_STEP_HALF ? -1.0 : StretchEnergyDecay(*working, ran / 2));
                const bool keeps = SameSection(*working, to);
                working = &to;
                // The run's later updates, each after one chunk of the run:
                // chunk 0 as planned, the later ones whole control steps
                // (only the plan's last chunk, which no update follows, may
                // be shorter), listed once.
                int32_t later = begin + 1;
                if (later < end && begin == 0 && plan.firstFrames != 2 * CONTROL_STEP_HALF)
                {
                    list(to, StretchEnergyDecay(to, plan.firstFrames / 2));
                    ++later;
                }
                if (later < end)
                    list(to, -1.0);
                const int32_t from = plan.Offset(begin);
                const int32_t lastFrames = plan.Frames(end - 1);
                append(keeps, from, plan.Offset(end - 1) + lastFrames - from);
                ran = lastFrames;
            }
        }
        measure = guardSwitches && (switchBudget > 1.0 || !kernels.switchesCannotRaise(
                                                              b1s, b2s, b1s + 1, b2s + 1, decays, switches));
        if (moving)
        {
            block.mark = shared.mark;
            block.stretchesMark = NewSectionsMark();
            block.working = coefficients;
            block.workingFrames = workingFrames;
            block.lead = lead;
            block.firstFrames = plan.firstFrames;
            block.planFrames = plan.frames;
            block.runs = runs;
            block.ran = ran;
            block.frames = frames;
            block.cannotRaise = !measure;
        }
    }
    if (!measure)
    {
        // The stretches follow each other from frame 0, and all but the
        // first (holding chunk 0) and the last (holding the plan's last
        // chunk) hold whole control steps only.
        const bool adjoin = runs > 0 && stretches[0].count >= 2 && stretches[runs - 1].count >= 2;
        // A moving block's stretches are the record's, which keeps them and
        // their sections while it hands out their mark.
        const uint64_t mark = moving ? block.stretchesMark : 0;
        ProcessOneSectionStretches(*this, stretches, runs, &state[0][0], replace, adjoin, mark);
        if (designs > 0)
        {
            coefficients = sections[designs - 1];
            cutoffAngle = angles[designs - 1];
            designedCutoff = cutoffs[designs - 1];
            designedResonance = resonances[designs - 1];
        }
        workingFrames = std::min(ran, BLOCK_FRAMES);
        AdvanceFrames(frames);
        return;
    }

    // Otherwise switch by switch, each measured on the outputs before it and
    // passed through the guard (which may change the section an update goes
    // to, so each has its own). A switch to the same section bit for bit
    // raises nothing whatever the outputs, so its stretch runs on as part of
    // the one before, as above: while the guard limits nothing, the bytes are
    // those of the path above.
    if (repeated == 0)
    {
        // Each update starts a run of its own.
        for (int32_t d = 0; d <= designs; ++d)
            runStart[d] = lead + d;
    }
    SectionCoefficients switched[MAX_PLANNED_CHUNKS];
    const SectionCoefficients* working = &coefficients;
    SectionStretch pending[1];
    int32_t pendingRuns = 0;
    int32_t next = 0;
    // The design of the update at chunk k: the run k lies in.
    int32_t design = -1;
    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t offset = plan.Offset(k);
        const int32_t length = plan.Frames(k);
        if (plan.Updates(k))
        {
            if (k == runStart[design + 1])
                ++design;
            switched[next] = sections[design];
            float cutoff = cutoffs[design];
            float res = resonances[design];
            float angle = angles[design];
            const bool same = SameSection(switched[next], *working);
            if (!same && pendingRuns > 0)
            {
                // The outputs before the switch.
                ProcessOneSectionStretches(*this, pending, 1, &state[0][0], replace, false, 0);
                pendingRuns = 0;
            }
            switchBudget = GuardSwitch(*working, switchBudget, cutoff, res, switched[next], angle);
            working = &switched[next];
            cutoffAngle = angle;
            designedCutoff = cutoff;
            designedResonance = res;
            workingFrames = 0;
            ++next;
        }
        if (pendingRuns > 0 && !(pending[0].offset + pending[0].count == offset &&
                                 SameSection(*pending[0].coefficients, *working)))
        {
            ProcessOneSectionStretches(*this, pending, 1, &state[0][0], replace, false, 0);
            pendingRuns = 0;
        }
        Append(pending, pendingRuns, working, offset, length);
        workingFrames = std::min(workingFrames + length, BLOCK_FRAMES);
        AdvanceFrames(length);
    }
    if (pendingRuns > 0)
        ProcessOneSectionStretches(*this, pending, 1, &state[0][0], replace, false, 0);
    coefficients = *working;
}

void TwoPoleHighpass::UpdateCoefficients(float cutoff, float resonanceSetting) noexcept
{
    const float theta = CutoffFraction(cutoff) * HALF_PI * 0.92f;
    const float alpha = HighpassWarp(HIGHPASS_WARP_SCALE * theta);
    coefficients = DesignSection(alpha, resonanceSetting, true);
    cutoffAngle = theta * 0.92f;
}
