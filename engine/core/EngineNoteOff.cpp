// Note-off, release callbacks and the controller handling, and the MIDI
// output to the host.

#include "engine/core/Engine.h"

#include "ab/src/ProcessorProxy.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/model/Container.h"
#include "engine/model/Program.h"
#include "engine/samples/Sample.h"
#include "seq/src/SeqMessage.h"

#include <algorithm>

namespace
{
constexpr int32_t CC_SUSTAIN = 64;
constexpr int32_t CC_ALL_SOUND_OFF = 120;
constexpr int32_t CC_ALL_NOTES_OFF = 123;
constexpr int32_t RPN_BEND_RANGE = 0;
constexpr int32_t RPN_FINE_TUNING = 1;
constexpr int32_t RPN_COARSE_TUNING = 2;

// A registered parameter's value into the channel's bend range or tuning;
// false for a parameter that does not concern them.
bool ApplyRegisteredParameter(ChannelControlState& state, int32_t number, int32_t value) noexcept
{
    switch (number)
    {
    case RPN_BEND_RANGE:
        // Semitones and cents.
        state.bendRangeCents = static_cast<float>((value >> 7) * 100 + std::min(value & 0x7F, 99));
        break;
    case RPN_FINE_TUNING:
        // 8192 is none; the ends are 100 cents down and almost 100 up.
        state.fineTuningCents = static_cast<float>(value - 8192) * (100.0f / 8192.0f);
        break;
    case RPN_COARSE_TUNING:
        state.coarseTuningCents = static_cast<float>(((value >> 7) & 0x7F) - 64) * 100.0f;
        break;
    default:
        return false;
    }
    state.tuningCents = state.fineTuningCents + state.coarseTuningCents;
    return true;
}

// A source value read through a route's curve: the point at index, moved
// towards the next point by fraction (when there is one).
float ThroughCurve(const float* curve, float value, int32_t index, float fraction, bool hasFraction) noexcept
{
    if (curve == nullptr)
        return value;
    index = std::clamp(index, 0, 127);
    float out = curve[index];
    if (hasFraction && index < 127)
        out += (curve[index + 1] - curve[index]) * fraction;
    return out;
}
} // namespace

int32_t Engine::NoteOff(ReleaseRecord& release) noexcept
{
    EventRecord* target = release.noteEvent;
    if (target == nullptr)
        return 0;
    if (target->queuedRelease == &release)
    {
        // The note-off play_note queued for a duration: due now, unless
        // the note was released another way in the meantime.
        target->queuedRelease = nullptr;
        if (target->releaseRecord != nullptr)
            return 0;
    }
    const uint32_t targetId = target->id;
    for (EventRecord* e = noteEvents.first; e != nullptr; e = e->next)
    {
        const bool tied =
            e->releaseRecord == nullptr && e->releaseWithId != 0 && e->releaseWithId == targetId;
        if (e != target && !tied)
            continue;
        e->releaseRecord = &release;
        if (e->note >= 0 && e->note <= 127 &&
            (rack.editedProgram < 0 || rack.editedProgram == e->programIndex))
            noteOnDisplay[e->note].released = 1;

        Program* program = rack.GetProgram(e->programIndex);
        const int32_t key = e->noteAtStart >= 0 ? e->noteAtStart : e->note;
        e->flags &= static_cast<uint8_t>(~EVENT_HELD);
        if (program != nullptr && key >= 0 && key <= 127)
            for (int32_t s = std::max(e->scriptSlot + 1, 0); s < SCRIPT_SLOTS; ++s)
                if (ScriptProgram* script = program->GetScript(s))
                    scriptHost->SetKeyHeld(*script, key, false);

        if (!release.noCallback && program != nullptr)
        {
            // The release callbacks work at the release's time (a note they
            // play, a wait they start); the record keeps its own after them.
            const int32_t noteTime = e->time;
            if (e->processed)
                e->time = release.time;
            const bool handled = (e->flags & EVENT_RELEASE_HANDLED) != 0;
            for (int32_t s = std::max(e->scriptSlot + (handled ? 1 : 0), 0); s < SCRIPT_SLOTS; ++s)
            {
                ScriptProgram* script = program->GetScript(s);
                if (script == nullptr)
                    continue;
                if (e->ignoredBy >= 0 && e->ignoredBy < s)
                    break;
                if (!program->scriptSources[s].bypass)
                    scriptHost->RunCallback(*script, ScriptCallback::RELEASE, *e);
            }
            e->time = noteTime;
            if (!handled)
            {
                e->flags |= EVENT_RELEASE_HANDLED;
                ++e->scriptSlot;
            }
            if (e->ignoredBy >= 0 && e->voiceCount > 0)
            {
                // The release is dropped: the voices go on and the record
                // goes when they end.
                e->flags |= EVENT_ENDING;
                e->releaseRecord = nullptr;
            }
        }
        if (e->ignoredBy >= 0)
            continue;
        if (!e->processed)
        {
            // Released before its note-on was handled (both at one offset):
            // the note-on releases its voices at their first frame.
            e->earlyReleaseVelocity = release.velocity;
            continue;
        }

        const int32_t t = release.time;
        for (Voice* v = voices.first; v != nullptr; v = v->next)
        {
            if (v->event == nullptr || v->programIndex != e->programIndex || v->eventId != e->id)
                continue;
            if (e->voiceCount > 0)
                --e->voiceCount;
            const bool purged = v->sample != nullptr && v->sample->purged;
            if (purged && v->startDelay <= t)
            {
                v->OnKeyRelease();
                v->FadeOut(t - v->startDelay, Voice::FORCED_FADE_MS, true);
            }
            else
            {
                // A release due before the voice sounds is taken at its
                // first frame, so the note cannot stick.
                v->releasePending = 1;
                v->releaseFrame = std::max(t, v->startDelay);
                v->releaseVelocity = release.velocity;
            }
            v->event = nullptr;
        }
    }
    return 0;
}

int32_t Engine::HandleControllerEvent(ControllerRecord& event) noexcept
{
    Program* program = ActiveProgramOfRecord(event.programIndex);
    if (program == nullptr)
        return 0;
    const int32_t slot = SlotOfProgram(event.programIndex);
    const bool channelValid = event.channel >= 0 && event.channel < ENGINE_CHANNELS;
    const int32_t status = event.status;

    // Script-made records can carry any numbers: only real controller
    // numbers reach the 128-entry tables.
    if (status == 0xB0 && channelValid && event.data1 >= 0 && event.data1 < 128)
    {
        ccValue[event.channel][event.data1] = static_cast<uint8_t>(event.data2 & 0x7F);
        channelState[event.channel].ccTouched[event.data1 >> 5] |= 1u << (event.data1 & 31);
    }
    else if (status == 0xE0 && channelValid)
    {
        channelState[event.channel].pitchBend =
            static_cast<int16_t>((((event.data2 & 0x7F) << 7) | (event.data1 & 0x7F)) - 8192);
        channelState[event.channel].pitchBendChanged = 1;
    }

    ScriptCallback callback = ScriptCallback::CONTROLLER;
    bool hasCallback = status == 0xB0 || status == 0xE0;
    if (status == STATUS_RPN || status == STATUS_NRPN)
    {
        callback = status == STATUS_RPN ? ScriptCallback::RPN : ScriptCallback::NRPN;
        hasCallback = true;
    }
    if (hasCallback)
        for (int32_t s = std::max(event.scriptSlot + 1, 0); s < SCRIPT_SLOTS && event.ignoredBy < 0; ++s)
        {
            ScriptProgram* script = program->GetScript(s);
            if (script != nullptr && !program->scriptSources[s].bypass)
                scriptHost->RunCallback(*script, callback, event);
        }
    if (event.ignoredBy >= 0)
        return 0;

    ModSource kind = ModSource::NONE;
    int32_t controller = -1; // -1: any
    float value = 0.0f;
    int32_t index = 0;
    float fraction = 0.0f;
    bool hasFraction = false;
    switch (status)
    {
    case 0xE0:
    {
        const int32_t w = ((event.data2 & 0x7F) << 7) | (event.data1 & 0x7F);
        kind = ModSource::PITCH_BEND;
        // In units of the default bend range, through the channel's range
        // and tuning.
        value = channelValid ? channelState[event.channel].BendSourceValue(w - 8192)
                             : static_cast<float>(w - 8192) * (1.0f / 8192.0f);
        index = w >> 7;
        fraction = static_cast<float>(event.data1 & 0x7F) / 128.0f;
        hasFraction = true;
        break;
    }
    case 0xB0:
        kind = ModSource::MIDI_CC;
        controller = event.data1 & 0x7F;
        value = static_cast<float>(event.data2 & 0x7F) * (1.0f / 127.0f);
        index = event.data2 & 0x7F;
        break;
    case 0xA0:
        kind = ModSource::POLY_AFTERTOUCH;
        value = static_cast<float>(event.data2 & 0x7F) * (1.0f / 127.0f);
        index = event.data2 & 0x7F;
        break;
    case 0xD0:
        kind = ModSource::MONO_AFTERTOUCH;
        value = static_cast<float>(event.data1 & 0x7F) * (1.0f / 127.0f);
        index = event.data1 & 0x7F;
        break;
    case STATUS_RPN:
        // A new bend range or tuning moves the notes the wheel holds now.
        if (channelValid && ApplyRegisteredParameter(channelState[event.channel], event.data1, event.data2))
        {
            const int32_t bend = channelState[event.channel].pitchBend;
            const int32_t w = bend + 8192;
            kind = ModSource::PITCH_BEND;
            value = channelState[event.channel].BendSourceValue(bend);
            index = w >> 7;
            fraction = static_cast<float>(w & 0x7F) / 128.0f;
            hasFraction = true;
        }
        break;
    default:
        break;
    }

    if (kind != ModSource::NONE)
        FeedModulationSource(*program, slot, event.channel, status, static_cast<int32_t>(kind), controller, value,
                             index, fraction, hasFraction);
    // All notes off and all sound off end the notes of their own channel:
    // its voices fade within the forced-fade time once the schedule has run.
    // A controller of no channel (one a script made without one) still ends
    // every note.
    if (status == 0xB0 && (event.data1 == CC_ALL_NOTES_OFF || event.data1 == CC_ALL_SOUND_OFF))
        allNotesOffRequested |= channelValid ? uint64_t{1} << event.channel : ~uint64_t{0};
    return 0;
}

void Engine::FeedModulationSource(Program& program, int32_t slot, int16_t channel, int32_t status, int32_t source,
                                  int32_t controller, float value, int32_t index, float fraction,
                                  bool hasFraction) noexcept
{
    const auto kind = static_cast<ModSource>(source);
    if (status == 0xB0 && controller == CC_SUSTAIN &&
        program.cc64Mode == static_cast<uint16_t>(Cc64Mode::SUSTAIN_WITHOUT_CONTROLLER))
        return; // the sustain pedal feeds no modulation
    auto matches = [&](const Group& group, int32_t i) {
        const ExternalModulator* record = group.GetExternalModulator(i);
        return record != nullptr && record->source == kind && (controller < 0 || record->ccNumber == controller);
    };
    auto feed = [&](ControllerModulator& module) {
        module.target = ThroughCurve(module.table, value, index, fraction, hasFraction);
        module.valueSet = 1;
    };
    // The listening groups' live controller modules and routes; bit g of
    // `listening`: group g listens.
    const int32_t groups = std::clamp(program.GetGroupCount(), 0, MAX_GROUPS);
    uint64_t listening[MAX_GROUPS / 64];
    std::fill_n(listening, (groups + 63) / 64, uint64_t{0});
    bool any = false;
    for (int32_t g = 0; g < groups; ++g)
    {
        Group* group = program.GetGroup(g);
        if (group == nullptr || !GroupListens(*group, slot, channel))
            continue;
        listening[g >> 6] |= uint64_t{1} << (g & 63);
        any = true;
        for (int32_t i = 0; i < EXTERNAL_MODULATOR_SLOTS; ++i)
            if (group->extModSlots[i].IsValid() && matches(*group, i))
                feed(*static_cast<ControllerModulator*>(group->extModSlots[i].object));
        for (ExtModEntry& route : group->extModEntries)
        {
            if (route.source == 0 || static_cast<ModSource>(route.source) != kind)
                continue;
            if (controller >= 0 && route.ccNumber != controller)
                continue;
            route.value = ThroughCurve(route.curve.get(), value, index, fraction, hasFraction);
        }
    }
    if (!any)
        return;
    // The copies in the sounding voices of those groups, in one walk of the
    // active list. A voice plays a group of the program it started in, at
    // its group index unless groups moved since; then it is looked for.
    for (Voice* v = voices.first; v != nullptr; v = v->next)
    {
        Group* group = v->group;
        if (v->program != &program || group == nullptr || !v->sounding)
            continue;
        int32_t g = v->groupIndex;
        if (g < 0 || g >= groups || program.GetGroup(g) != group)
        {
            g = -1;
            for (int32_t i = 0; i < groups && g < 0; ++i)
                if (program.GetGroup(i) == group)
                    g = i;
            if (g < 0)
                continue;
        }
        if ((listening[g >> 6] >> (g & 63) & 1) == 0)
            continue;
        for (int32_t m = 0; m < v->modulatorCount; ++m)
        {
            const int32_t k = v->modulatorSlot[m] - INTERNAL_MODULATOR_SLOTS;
            if (k >= 0 && k < EXTERNAL_MODULATOR_SLOTS && v->OwnsModule(v->modulators[m]) &&
                v->modulators[m]->modulatorClass == ModulatorClass::CONTROLLER && matches(*group, k))
                feed(*static_cast<ControllerModulator*>(v->modulators[m]));
        }
    }
}

void Engine::SendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset) noexcept
{
    if (hostProcessor == nullptr)
        return;
    hostProcessor->SendMidiEvent(
        MakeMidiMessage(status, data1, data2, 0, static_cast<uint32_t>(std::max(frameOffset, 0))));
}
