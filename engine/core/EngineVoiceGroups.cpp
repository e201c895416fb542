// Voice groups, exclusion and stealing.

#include "engine/core/Engine.h"

#include "engine/model/Container.h"
#include "engine/model/Program.h"

#include <climits>

namespace
{
// Tells whether a voice may still be cut: one already fading out or finished is ending anyway, so
// choosing it would waste the steal.
bool IsCandidateStage(const Voice& v) noexcept
{
    return v.fade.fadeStage == VoiceFade::STAGE_NONE || v.fade.fadeStage == VoiceFade::STAGE_FADING_IN;
}

// The scoring of one kill mode: a candidate's score, which way is better,
// and the bound a score must beat.
struct KillScore
{
    bool valid = true;
    bool higherWins = true;
    // Scores must beat the bound strictly. ANY starts at 0, so a voice with killPriority 0 is
    // never taken in that mode.
    int32_t bound = 0;

    explicit KillScore(uint16_t mode) noexcept
    {
        switch (static_cast<KillMode>(mode))
        {
        case KillMode::ANY:
            bound = 0;
            break;
        case KillMode::OLDEST:
            bound = -1;
            break;
        // The newest voice has rendered the fewest blocks, so the lowest score wins and the bound
        // starts at the largest int.
        case KillMode::NEWEST:
            higherWins = false;
            bound = INT32_MAX;
            break;
        case KillMode::HIGHEST:
            bound = -1;
            break;
        case KillMode::LOWEST:
            higherWins = false;
            // One above the top MIDI note 127, so even note 127 can be chosen.
            bound = 128;
            break;
        default:
            valid = false;
        }
    }
};

// The default covers HIGHEST and LOWEST, which both score by note; StealVoice turns unknown modes
// away before it scores anything.
int32_t ScoreOf(uint16_t mode, const Voice& v) noexcept
{
    switch (static_cast<KillMode>(mode))
    {
    case KillMode::ANY:
        return v.killPriority;
    case KillMode::OLDEST:
    case KillMode::NEWEST:
        return v.blocksRendered;
    default:
        return v.note;
    }
}
} // namespace

void Engine::ApplyVoiceGroup(Voice& voice) noexcept
{
    Program* program = voice.program;
    if (program == nullptr)
        return;
    const int32_t vg = voice.voiceGroupIndex;
    if (vg >= 0 && vg < PROGRAM_VOICE_GROUPS)
    {
        // The fade time of this record, the new voice's own group, also applies to the voices it
        // cuts in other groups.
        const VoiceGroup& record = program->voiceGroups[vg];
        if (voice.exclusionGroup >= 0)
            for (Voice* v = voices.first; v != nullptr; v = v->next)
                if (v != &voice && IsCandidateStage(*v) && v->programIndex == voice.programIndex &&
                    v->exclusionGroup == voice.exclusionGroup && v->voiceGroupIndex != voice.voiceGroupIndex)
                    v->FadeOut(0, static_cast<float>(record.msFadeTime), true);
        // Once ActivateVoice has run, activeCount includes this voice: with a limit of 4, the
        // fifth voice triggers one steal.
        if (record.activeCount > record.maxNumVoices)
            StealVoice(&voice, record, true, false);
    }

    const int32_t slot = SlotOfProgram(voice.programIndex);
    if (const Container* container = rack.GetContainer(slot))
    {
        const VoiceGroup* polyphony = nullptr;
        if (container->state == static_cast<int32_t>(SlotState::SINGLE))
            polyphony = &program->voiceGroups[0];
        else if (container->state == static_cast<int32_t>(SlotState::BANK))
            polyphony = &container->polyphony;
        if (polyphony != nullptr && program->voiceCount > polyphony->maxNumVoices)
            StealVoice(&voice, *polyphony, false, false);
    }

    // The engine limit counts the voices of all programs, so the victim may come from any of them.
    if (voices.count > rack.engineVoiceGroup.maxNumVoices)
        StealVoice(&voice, rack.engineVoiceGroup, false, true);
}

void Engine::StealVoice(Voice* voice, const VoiceGroup& record, bool sameVoiceGroup, bool anyProgram) noexcept
{
    // A null voice, as ThrottleVoices passes, works only when neither program nor voice group has
    // to be compared with it.
    if (voice == nullptr && (sameVoiceGroup || !anyProgram))
        return;
    const KillScore rule(record.mode);
    if (!rule.valid)
        return;
    Voice* best = nullptr;
    Voice* bestReleased = nullptr;
    int32_t bestScore = rule.bound;
    int32_t releasedScore = rule.bound;
    // Strict comparison: on a tie the voice found earlier in the list stays chosen.
    auto beats = [&rule](int32_t score, int32_t against)
    { return rule.higherWins ? score > against : score < against; };
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        if (v == voice || !IsCandidateStage(*v))
            continue;
        if (!anyProgram && v->programIndex != voice->programIndex)
            continue;
        if (sameVoiceGroup && v->voiceGroupIndex != voice->voiceGroupIndex)
            continue;
        const int32_t score = ScoreOf(record.mode, *v);
        if (beats(score, bestScore))
        {
            best = v;
            bestScore = score;
        }
        // Released voices are scored apart from the rest. Under OLDEST with a held voice at 40
        // blocks and released ones at 25 and 10, best is the 40 but the 25 is faded.
        if (record.preferReleased && !v->keyHeld && beats(score, releasedScore))
        {
            bestReleased = v;
            releasedScore = score;
        }
    }
    Voice* victim = bestReleased != nullptr ? bestReleased : best;
    if (victim != nullptr)
        victim->FadeOut(0, static_cast<float>(record.msFadeTime), true);
}
