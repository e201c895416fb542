// The statements that act on events and on the engine's background jobs:
// each evaluates its arguments, checks and converts them, reports through
// ScriptWarning and calls the engine's back end (ScriptEngine.h).
//
// Threads: the thread that runs the script (the audio thread under the
// engine lock for event callbacks). Nothing here allocates; the engine's
// file test and job post may (the path copy the job keeps).

#include "engine/base/EventRecords.h"
#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptEvaluator.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptRuntimeStatements.h"

#include <algorithm>
#include <cmath>

namespace
{
// Channels are zero-based in this code: 0..63 pass the tests in SetController, SetParameterNumber
// and SetMidi, and 64 is refused.
constexpr int32_t MIDI_CHANNELS = 64;
constexpr int32_t SLOTS = 64;
constexpr int32_t OUTPUTS = 64;
// Added to an output index to form the target of a job, so output 3 becomes 8195. Jobs aimed at a
// program pass the program index in the same argument, so program indexes have to stay below this
// base for the two to remain distinct.
constexpr int32_t JOB_TARGET_OUTPUT = 8192;

// Evaluates the expression anew at each call, so callers read an argument once and keep it in a
// local; a second call could draw another random number. The index is not tested here: the caller
// must ask only for arguments that its kind of statement has.
int32_t Arg(ScriptProgram& program, const ScriptStmtNode& s, int32_t i) noexcept
{
    return ScriptEvalExpression(program, s.args[i]);
}

// Passes the script's integer on without a check. A value can name one event by id or, with bits
// of SCRIPT_MARK_SELECTOR set, address events by marks; the change_note and change_velo case tests
// those bits.
ScriptEventSelector Selector(int32_t value) noexcept
{
    return static_cast<ScriptEventSelector>(value);
}

// The note event the callback runs on (note and release callbacks), else
// null.
EventRecord* CurrentNote(ScriptProgram& program) noexcept
{
    // The cast below is valid only in these two callbacks, because currentEvent is held as a more
    // general type. The result can still be null when no event is set, so callers test it.
    if (program.callbackType != callbacktype::NOTE && program.callbackType != callbacktype::RELEASE)
        return nullptr;
    return static_cast<EventRecord*>(program.currentEvent);
}

// Event times count in samples. Without a current event the statement is timed at 0.
int32_t Now(const ScriptProgram& program) noexcept
{
    return program.currentEvent != nullptr ? program.currentEvent->time : 0;
}

// Microseconds to samples at the engine's rate, truncated.
int32_t Samples(const ScriptProgram& program, int32_t microseconds) noexcept
{
    // For example, 1000 microseconds at 44100 Hz give 44.1 and so 44 samples. A negative input
    // gives a negative result, which PlayNote has to limit itself.
    const double rate = program.engine->GetScriptClock().sampleRate;
    return scriptmath::SaturateToInt32(microseconds * 0.000001 * rate);
}

// Clamps value into low..high; reports message once when it had to.
int32_t Clamped(ScriptProgram& program, int32_t value, int32_t low, int32_t high, const char* message) noexcept
{
    // The warning is given before the value is corrected and does not stop the statement; the
    // caller goes on with the nearest limit.
    if (value >= low && value <= high)
        return value;
    ScriptWarning(program, message);
    return std::clamp(value, low, high);
}

// Builds an event record on the stack, hands it to the engine and then works on the record the
// engine returns. Duration selects how the note ends: above 0 queues a note-off, 0 marks the
// record as ending, and below 0 ties it to the note of the callback. The result is written only
// after the engine has accepted the note.
ScriptStatementOutcome PlayNote(ScriptProgram& program, const ScriptStmtNode& s, int32_t* result) noexcept
{
    using namespace callbacktype;
    ScriptEngine& engine = *program.engine;
    const int32_t type = program.callbackType;
    // Tested before the arguments are evaluated, so a refused call has no side effects from its
    // expressions and leaves the result as it was.
    if (type == INIT || type == MIDI_IN || type == NONE)
    {
        ScriptWarning(program, "play_note is not allowed in this context!");
        return ScriptStatementOutcome::CONTINUE;
    }
    int32_t note = Arg(program, s, 0);
    int32_t velocity = Arg(program, s, 1);
    const int32_t offset = Arg(program, s, 2);
    int32_t duration = Arg(program, s, 3);

    EventRecord* current = CurrentNote(program);
    uint32_t origin = 0;
    uint32_t tie = 0;
    // Keeps chains flat. If note 5 plays note 9, and the callback of 9 plays note 12, then 12 gets
    // 5 as its parent, not 9. The tie works alike: a note that is itself released with 5 passes 5
    // on. In release callbacks and the other permitted ones both stay 0.
    if (type == NOTE && current != nullptr)
    {
        origin = current->parentId != 0 ? current->parentId : current->id;
        tie = current->releaseWithId != 0 ? current->releaseWithId : current->id;
    }
    // A negative duration needs a note to follow. Outside a note callback, or with nothing to tie
    // to, it falls back to 0; after this block a negative duration therefore means that tie is not
    // 0.
    if (duration < 0)
    {
        if (type != NOTE || tie == 0)
            duration = 0;
        else if (engine.ScriptFindEvent(tie) == nullptr)
            return ScriptStatementOutcome::CONTINUE; // the parent is gone: nothing to tie to
    }

    EventRecord event;
    // The new note starts with the group mask as it stands now. Calls of allow_group and
    // disallow_group made earlier in the callback carry over; later ones change only the current
    // note, since this is a copy.
    if (current != nullptr)
        std::copy(std::begin(current->disallowedGroups), std::end(current->disallowedGroups),
                  std::begin(event.disallowedGroups));
    // A negative offset starts at the beginning of the sample instead of before it.
    event.startOffset = std::max(Samples(program, offset), 0);
    event.time = Now(program);
    int32_t channel = program.currentEvent != nullptr ? program.currentEvent->channel : -1;
    // Without a usable channel from the event, the one set for the program's slot is taken.
    // Program index 300 gives 300 / 128 = 2, and a negative index asks for -1. The subtraction
    // turns an answer of 1 into channel 0, the lowest that SetController accepts.
    if (channel < 0)
        channel = engine.GetScriptSlotChannel(program.programIndex >= 0 ? program.programIndex / 128 : -1) - 1;
    event.channel = static_cast<int16_t>(channel);
    event.programIndex = static_cast<int16_t>(program.programIndex);
    event.scriptSlot = static_cast<int16_t>(program.scriptSlot);
    event.ignoredBy = -1;
    event.parentId = origin;
    // Set only for a note that is still tied; a note with its own duration or with 0 must not wait
    // for another note's release.
    event.releaseWithId = duration < 0 ? tie : 0;
    if (type == RELEASE)
        event.flags |= EVENT_RELEASE_HANDLED;
    // Includes the negative durations that were turned into 0 above. Such a note gets no queued
    // note-off further down, so this flag has to be set before the record goes to the engine.
    if (duration == 0)
        event.flags |= EVENT_ENDING;

    // -1 is accepted without a warning for velocity and for note. Velocity 0 needs its own case
    // because the clamp to -1..127 would let it through: 0 becomes 1, -5 becomes -1 and 200
    // becomes 127.
    if (velocity == 0 || velocity < -1 || velocity > 127)
    {
        ScriptWarning(program, "play_note: 'velocity' parameter out of range!");
        velocity = velocity == 0 ? 1 : std::clamp(velocity, -1, 127);
    }
    if (note < -1 || note > 127)
    {
        ScriptWarning(program, "play_note: 'note' parameter out of range!");
        note = std::clamp(note, -1, 127);
    }
    // Narrowed only after the limits above, so the value fits 16 bits.
    event.note = static_cast<int16_t>(note);
    event.velocity = static_cast<int16_t>(velocity);

    // The engine answers with its own listed record, which carries the id that scripts see. The
    // local event is not that record, so the note-off and the result below use listed.
    EventRecord* listed = engine.ScriptPlayNote(event);
    // A full queue is the one failure here that answers END instead of CONTINUE; no note-off is
    // queued and the result is not written.
    if (listed == nullptr)
    {
        ScriptWarning(program, "event queue overflow!");
        return ScriptStatementOutcome::END;
    }
    program.runState |= runstate::PLAYED_NOTE;
    if (duration > 0)
    {
        // The note-off comes one sample short of the full duration, but at least one sample after
        // the start. At 44100 Hz, 1000 microseconds give 44 - 1 = 43 samples; 10 microseconds give
        // 0 - 1, raised to 1.
        const int32_t length = std::max(Samples(program, duration) - 1, 1);
        engine.ScriptQueueNoteOff(*listed, scriptmath::Add(event.time, length));
    }
    // The pointer is null when the caller does not want the id of the new note.
    if (result != nullptr)
        *result = static_cast<int32_t>(listed->id);
    return ScriptStatementOutcome::CONTINUE;
}

// A set bit in the event's mask means that the group is disallowed. The index is checked against
// the program's group count even when there is no current note, so a wrong index is reported in
// other callbacks too.
void AllowGroup(ScriptProgram& program, const ScriptStmtNode& s, bool allow) noexcept
{
    const int32_t group = Arg(program, s, 0);
    EventRecord* current = CurrentNote(program);
    const int32_t groups = program.engine->GetProgramGroupCount(program.programIndex);
    if (group < -1 || group >= groups)
    {
        ScriptWarning(program, allow ? "wrong group index in allow_group!" : "wrong group index in disallow_group!");
        return;
    }
    if (current == nullptr)
        return;
    // -1 stands for all groups. Whole words are written, so bits beyond the program's last group
    // change as well.
    if (group == -1)
    {
        for (uint32_t& word : current->disallowedGroups)
            word = allow ? 0u : ~0u;
        return;
    }
    // The mask has a fixed size, whatever the group count. A valid group beyond it is passed over
    // without a warning, which keeps the index below inside the array.
    if (group >= DISALLOWED_GROUP_WORDS * 32)
        return;
    // Group 37 is bit 37 & 31 = 5 of word 37 >> 5 = 1.
    const uint32_t bit = 1u << (group & 31);
    uint32_t& word = current->disallowedGroups[group >> 5];
    word = allow ? word & ~bit : word | bit;
}

// Numbers 0..127 go out as MIDI control changes (status 0xB0) and 128 as pitch bend (status 0xE0).
// Values out of range are refused, not corrected as in SetMidi, so nothing is sent after a
// warning.
void SetController(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    const int32_t controller = Arg(program, s, 0);
    const int32_t value = Arg(program, s, 1);
    int32_t status = 0xB0;
    if (controller < 0 || controller > 128)
    {
        ScriptWarning(program, "set_controller: invalid parameter (controller)");
        return;
    }
    if (controller == 128)
    {
        status = 0xE0;
        // Bend values are centred on 0 and both ends are allowed; they are passed on signed,
        // without conversion to the 14-bit MIDI form.
        if (value < -8192 || value > 8192)
        {
            ScriptWarning(program, "set_controller: invalid parameter (value)");
            return;
        }
    }
    else if (value < 0 || value > 127)
    {
        ScriptWarning(program, "set_controller: invalid parameter (value)");
        return;
    }
    // The channel comes only from the current event. PlayNote falls back on the slot's channel,
    // but here a callback without an event ends in the warning below.
    const int32_t channel = program.currentEvent != nullptr ? program.currentEvent->channel : -1;
    if (channel < 0 || channel >= MIDI_CHANNELS)
    {
        ScriptWarning(program, "set_controller: the event has no MIDI channel (nothing sent)");
        return;
    }
    program.engine->ScriptSetController(channel, program.programIndex, program.scriptSlot, status, controller,
                                        value, Now(program));
}

// Serves set_rpn and set_nrpn, which differ only in status. Address and value are whole 14-bit
// numbers, up to 127 * 128 + 127 = 16383, and reach the engine unsplit, the address in the place
// of the controller number.
void SetParameterNumber(ScriptProgram& program, const ScriptStmtNode& s, int32_t status) noexcept
{
    const int32_t address = Arg(program, s, 0);
    const int32_t value = Arg(program, s, 1);
    if (address < 0 || address > 16383)
    {
        ScriptWarning(program, "set_rpn / set_nrpn: invalid parameter (controller)");
        return;
    }
    if (value < 0 || value > 16383)
    {
        ScriptWarning(program, "set_rpn / set_nrpn: invalid parameter (value)");
        return;
    }
    const int32_t channel = program.currentEvent != nullptr ? program.currentEvent->channel : -1;
    if (channel < 0 || channel >= MIDI_CHANNELS)
    {
        ScriptWarning(program, "set_rpn / set_nrpn: the event has no MIDI channel (nothing sent)");
        return;
    }
    program.engine->ScriptSetController(channel, program.programIndex, program.scriptSlot, status, address, value,
                                        Now(program));
}

// A data byte of set_midi kept within 0..high, with the texts of its
// number (1 or 2) and of high ("7Fh" or "3FFFh").
int32_t MidiByte(ScriptProgram& program, int32_t value, int32_t which, int32_t high, const char* highText) noexcept
{
    // Below 0 the value becomes 0, above high it becomes high. The text highText is used only in
    // the warning, so a caller that changes high must change the text with it.
    if (value < 0)
    {
        ScriptWarningFormat(program, "set_midi: invalid parameter (byte%d) - using 0 instead", which);
        return 0;
    }
    if (value > high)
    {
        ScriptWarningFormat(program, "set_midi: invalid parameter (byte%d) - using %s instead", which, highText);
        return high;
    }
    return value;
}

// Takes its channel from the script, not from the event, so it can send in callbacks without one;
// the time is then 0. Only a wrong channel stops the message. A wrong command or data byte is
// corrected and the message still goes out.
void SetMidi(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    const int32_t channel = Arg(program, s, 0);
    int32_t command = Arg(program, s, 1);
    int32_t byte1 = Arg(program, s, 2);
    int32_t byte2 = Arg(program, s, 3);
    if (channel < 0 || channel >= MIDI_CHANNELS)
    {
        ScriptWarning(program, "set_midi: invalid parameter (channel)");
        return;
    }
    // These two commands are picked out before the limit of 0..255 is applied, and their data may
    // use 14 bits instead of 7.
    if (command == STATUS_RPN || command == STATUS_NRPN)
    {
        byte1 = MidiByte(program, byte1, 1, 16383, "3FFFh");
        byte2 = MidiByte(program, byte2, 2, 16383, "3FFFh");
    }
    else
    {
        if (command < 0)
        {
            ScriptWarning(program, "set_midi: invalid parameter (command) - using 0 instead");
            command = 0;
        }
        else if (command > 255)
        {
            ScriptWarning(program, "set_midi: invalid parameter (command) - using FFh instead");
            command = 255;
        }
        // A data byte of 200 is sent as 127, with 7Fh named in the warning.
        byte1 = MidiByte(program, byte1, 1, 127, "7Fh");
        byte2 = MidiByte(program, byte2, 2, 127, "7Fh");
    }
    program.engine->ScriptSetMidi(program.scriptSlot, channel, command, byte1, byte2, Now(program));
}

// The path text of a job statement, when the file exists; else message.
bool JobPath(ScriptProgram& program, const ScriptStmtNode& s, ScriptText& path, const char* message) noexcept
{
    // Callers pass a buffer they have not filled, so it is terminated before the evaluation and
    // the file test use it.
    path[0] = '\0';
    ScriptEvalString(program, s.text, path);
    if (program.engine->ScriptFileExists(path.data()))
        return true;
    ScriptWarning(program, message);
    return false;
}

// The path is evaluated and tested before the numeric arguments. When the file is missing, those
// are not evaluated and only the one warning appears. The path buffer lives on this stack frame,
// so the job has to keep its own copy.
void LoadIrSampleM(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    ScriptEngine& engine = *program.engine;
    ScriptText path;
    if (!JobPath(program, s, path, "IR sample not found or not loadable"))
        return;
    const int32_t output = Arg(program, s, 0);
    const int32_t effectSlot = Arg(program, s, 1);
    // Decides how the first argument is read: as an output's id to look up, or directly as an
    // index 0..63.
    const bool byId = Arg(program, s, 2) != 0;
    int32_t index = -1;
    if (byId)
    {
        // Ends at the first output with this id. Without a match index stays -1, as it does for a
        // direct index out of range, and one test below covers both.
        for (int32_t o = 0; o < OUTPUTS && index < 0; ++o)
            if (engine.GetOutputId(o) == output)
                index = o;
    }
    else if (output >= 0 && output < OUTPUTS)
        index = output;
    if (index < 0)
    {
        ScriptWarning(program, "_load_ir_sample_m(): output channel index out of bounds");
        return;
    }
    if (engine.GetOutputChannelCount(index) <= 0)
    {
        ScriptWarning(program, "_load_ir_sample_m(): output channel not active");
        return;
    }
    if (effectSlot < 0 || effectSlot >= SCRIPT_OUTPUT_INSERT_SLOTS)
    {
        ScriptWarning(program, "_load_ir_sample_m(): effect slot index out of bounds");
        return;
    }
    engine.ScriptPostJob(SCRIPT_JOB_LOAD_IR_SAMPLE, JOB_TARGET_OUTPUT + index, path.data(), effectSlot, 0, 0, 0.0f);
}

// Aims at an effect slot of the script's own program, where LoadIrSampleM aims at an output; the
// kind of job is the same and the target tells them apart.
void LoadIrSample(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    ScriptText path;
    if (!JobPath(program, s, path, "IR sample not found or not loadable"))
        return;
    const int32_t effectSlot = Arg(program, s, 0);
    const int32_t insert = Arg(program, s, 1);
    if (effectSlot < 0 || effectSlot >= SCRIPT_PROGRAM_EFFECT_SLOTS)
    {
        ScriptWarning(program, "_load_ir_sample(): effect slot index out of bounds");
        return;
    }
    program.engine->ScriptPostJob(SCRIPT_JOB_LOAD_IR_SAMPLE, program.programIndex, path.data(), effectSlot, insert, 0,
                                  0.0f);
}

void LoadPatch(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    ScriptText path;
    if (!JobPath(program, s, path, "patch file not found or not loadable"))
        return;
    const int32_t slot = Arg(program, s, 0);
    // Here -1 is refused, unlike in SlotJob: a patch is loaded into one slot.
    if (slot < 0 || slot >= SLOTS)
    {
        ScriptWarning(program, "_load_patch(): slot index out of bounds");
        return;
    }
    program.engine->ScriptPostJob(SCRIPT_JOB_LOAD_PATCH, program.programIndex, path.data(), slot, 0, 0, 0.0f);
}

// _reset_engine and _unload_slot: a slot 0..63, or -1 for all of them.
void SlotJob(ScriptProgram& program, const ScriptStmtNode& s, int32_t kind, const char* message) noexcept
{
    // The -1 is not spread over the slots here. One job is posted with -1 in it, and the receiver
    // of the job handles the slots.
    const int32_t slot = Arg(program, s, 0);
    if (slot < -1 || slot >= SLOTS)
    {
        ScriptWarning(program, message);
        return;
    }
    program.engine->ScriptPostJob(kind, program.programIndex, "", slot, 0, 0, 0.0f);
}
} // namespace

// Runs one statement, chosen by its kind. Only play_note writes the result or can answer something
// other than CONTINUE; refused arguments elsewhere end in a warning and the script goes on.
ScriptStatementOutcome ScriptRunEventStatement(ScriptProgram& program, const ScriptStmtNode& s,
                                               int32_t* result) noexcept
{
    // The helpers above use program.engine without a test and rely on this one. Without an engine
    // the arguments are not evaluated either.
    if (program.engine == nullptr)
        return ScriptStatementOutcome::CONTINUE;
    ScriptEngine& engine = *program.engine;
    const int32_t index = program.programIndex;
    switch (s.kind)
    {
    case stmtkind::PLAY_NOTE:
        return PlayNote(program, s, result);
    case stmtkind::NOTE_OFF:
    {
        // The id is read into a local before the call. C++ does not fix the order in which the
        // arguments of a call are evaluated, so the cases below leave at most one Arg inside the
        // engine call to keep the script's order from left to right.
        const int32_t id = Arg(program, s, 0);
        engine.ScriptNoteOff(Selector(id), index, Now(program), program.callbackType == callbacktype::RELEASE,
                             s.flag != 0);
        break;
    }
    case stmtkind::CHANGE_NOTE:
    case stmtkind::CHANGE_VELO:
    {
        // The limits differ at the bottom: note 0 is a valid key, while velocity 0 is raised to 1,
        // as in PlayNote.
        const bool note = s.kind == stmtkind::CHANGE_NOTE;
        const int32_t id = Arg(program, s, 0);
        const int32_t value =
            note ? Clamped(program, Arg(program, s, 1), 0, 127, "change_note: 'note' parameter out of range!")
                 : Clamped(program, Arg(program, s, 1), 1, 127, "change_velo: 'velo' parameter out of range!");
        // Tested after the value has been evaluated and limited, so a call with a bad value and a
        // mark selector gives two warnings and changes nothing.
        if ((Selector(id) & SCRIPT_MARK_SELECTOR) != 0)
        {
            ScriptWarning(program, note ? "change_note: event adressing via marks not allowed!"
                                        : "change_velo: event adressing via marks not allowed!");
            break;
        }
        if (note)
            engine.ScriptChangeNote(Selector(id), index, value);
        else
            engine.ScriptChangeVelocity(Selector(id), index, value);
        break;
    }
    case stmtkind::CHANGE_VOL:
    case stmtkind::CHANGE_TUNE:
    case stmtkind::CHANGE_PAN:
    {
        const int32_t id = Arg(program, s, 0);
        // Held as a double so that the divisions below keep their fractions.
        const double value = Arg(program, s, 1);
        const bool relative = Arg(program, s, 2) != 0;
        // The kind sent to the engine is 0 for volume, 1 for pan and 2 for tune. Pan is the
        // default and is scaled linearly: 1000 becomes 1.0.
        int32_t kind = 1;
        double amount = value / 1000.0;
        if (s.kind == stmtkind::CHANGE_VOL)
        {
            kind = 0;
            // Volume becomes a gain factor that doubles for each 6000: 6000 gives 2.0, 0 gives 1.0
            // and -6000 gives 0.5.
            amount = std::exp2(value / 6000.0);
        }
        else if (s.kind == stmtkind::CHANGE_TUNE)
        {
            kind = 2;
            // Tune becomes a frequency ratio: 1200000 is an octave and gives 2.0, and 100000 is a
            // semitone and gives about 1.059.
            amount = std::exp2(value / 1200000.0);
        }
        engine.ScriptChangeEventParam(Selector(id), index, kind, relative, static_cast<float>(amount));
        break;
    }
    case stmtkind::FADE_IN:
    {
        const int32_t id = Arg(program, s, 0);
        // Scripts give microseconds and the engine takes milliseconds: 2500 becomes 2.5.
        engine.ScriptFadeIn(Selector(id), index, static_cast<float>(Arg(program, s, 1) / 1000.0));
        break;
    }
    case stmtkind::FADE_OUT:
    {
        const int32_t id = Arg(program, s, 0);
        const double ms = Arg(program, s, 1) / 1000.0;
        engine.ScriptFadeOut(Selector(id), index, static_cast<float>(ms), Arg(program, s, 2) != 0);
        break;
    }
    case stmtkind::SET_EVENT_MARK:
    {
        const int32_t id = Arg(program, s, 0);
        engine.ScriptSetEventMark(Selector(id), index, static_cast<uint32_t>(Arg(program, s, 1)));
        break;
    }
    case stmtkind::SET_EVENT_PAR:
    {
        const int32_t id = Arg(program, s, 0);
        const int32_t parameter = Arg(program, s, 1);
        engine.ScriptSetEventPar(Selector(id), index, parameter, Arg(program, s, 2));
        break;
    }
    case stmtkind::SET_KILL_PRIORITY:
    {
        const int32_t id = Arg(program, s, 0);
        // The limit of 1000 also makes the narrowing to 16 bits below lossless.
        const int32_t priority =
            Clamped(program, Arg(program, s, 1), 1, 1000, "kill priority must be between 1 and 1000");
        engine.ScriptSetKillPriority(Selector(id), index, static_cast<int16_t>(priority));
        break;
    }
    case stmtkind::IGNORE_EVENT:
        engine.ScriptIgnoreEvent(Selector(Arg(program, s, 0)), index, program.scriptSlot);
        break;
    case stmtkind::IGNORE_CONTROLLER:
    case stmtkind::IGNORE_MIDI:
        // These statements take no event argument: they mark the current event with this script's
        // slot. PlayNote starts new notes with -1 in the same field.
        if (program.currentEvent != nullptr)
            program.currentEvent->ignoredBy = static_cast<int16_t>(program.scriptSlot);
        break;
    case stmtkind::NO_MACHINE_MODE:
        engine.ScriptDontUseMachineMode(Selector(Arg(program, s, 0)), index);
        break;
    case stmtkind::NEVER_TERMINATE:
        engine.ScriptWillNeverTerminate(Selector(Arg(program, s, 0)), index);
        break;
    case stmtkind::ALLOW_GROUP:
    case stmtkind::DISALLOW_GROUP:
        AllowGroup(program, s, s.kind == stmtkind::ALLOW_GROUP);
        break;
    case stmtkind::SET_CONTROLLER:
        SetController(program, s);
        break;
    case stmtkind::SET_RPN:
        SetParameterNumber(program, s, STATUS_RPN);
        break;
    case stmtkind::SET_NRPN:
        SetParameterNumber(program, s, STATUS_NRPN);
        break;
    case stmtkind::SET_MIDI:
        SetMidi(program, s);
        break;
    case stmtkind::RESET_RELEASE_TRIGGER:
    {
        const int32_t key = Arg(program, s, 0);
        // A wrong key is refused, not moved to the nearest one, which would reset the counter of
        // another key.
        if (key < 0 || key > 127)
            ScriptWarning(program, "wrong note number in _reset_rls_trig_counter()");
        else
            engine.ScriptResetReleaseTriggerCounter(index, key, Now(program));
        break;
    }
    case stmtkind::DELAY_EVENT:
    {
        const int32_t id = Arg(program, s, 0);
        // Tested before the conversion to unsigned, which would turn -1 into 4294967295.
        if (id < 1)
            ScriptWarning(program, "wrong parameter supplied for _delay_event_for_loading_slots()");
        else
            engine.RouteMidiEvent(static_cast<uint32_t>(id));
        break;
    }
    case stmtkind::LOAD_PATCH:
        LoadPatch(program, s);
        break;
    case stmtkind::RESET_ENGINE:
        SlotJob(program, s, SCRIPT_JOB_RESET_ENGINE, "_reset_engine(): slot index out of bounds");
        break;
    case stmtkind::UNLOAD_SLOT:
        SlotJob(program, s, SCRIPT_JOB_UNLOAD_SLOT, "_unload_slot(): slot index out of bounds");
        break;
    case stmtkind::LOAD_IR_SAMPLE:
        LoadIrSample(program, s);
        break;
    case stmtkind::LOAD_IR_SAMPLE_M:
        LoadIrSampleM(program, s);
        break;
    default:
        break;
    }
    return ScriptStatementOutcome::CONTINUE;
}
