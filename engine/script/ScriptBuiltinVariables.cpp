/*
 * Decides at compile time where a script may name a built-in variable and computes at run time
 * what that variable reads. The compile-time side is a table lookup by number that yields an error
 * format or null. A read turns the program's current event into a typed view, then switches on the
 * number and takes the value from that view, the program's own state, or the engine and its clock.
 * Reads do not repeat the compile-time rule; a missing event or engine gives a neutral value
 * instead. Array elements come from one silent function, in front of which the general read puts
 * its warnings.
 */
#include "engine/script/ScriptBuiltinVariables.h"

#include "engine/base/EventRecords.h"
#include "engine/script/ScriptArithmetic.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptProgram.h"

namespace
{
// Where an expression may name a built-in; BuiltinVariableRule turns each value into a test and an
// error text. ANYWHERE has to stay first, since its value 0 is what an entry of RULES without an
// initializer would get.
enum class Rule : uint8_t
{
    ANYWHERE,
    NOT_INIT,
    CONTROLLER,
    NOTE_RELEASE_MIDI,
    MIDI_IN,
    RPN_NRPN,
    MULTI_SCRIPT,
    INSTRUMENT_SCRIPT,
};

// Indexed by variable number, so the order must follow the builtinvar constants: RULES[30], for
// example, belongs to SLOT_TYPE = 30. One initializer too many fails to compile, but one too few
// silently leaves the last entry at ANYWHERE, and a swapped pair goes unnoticed.
constexpr Rule RULES[builtinvar::COUNT] = {
    Rule::NOT_INIT,          // %CC
    Rule::CONTROLLER,        // %CC_TOUCHED
    Rule::NOTE_RELEASE_MIDI, // $EVENT_NOTE
    Rule::NOTE_RELEASE_MIDI, // $EVENT_VELOCITY
    Rule::CONTROLLER,        // $CC_NUM
    Rule::NOTE_RELEASE_MIDI, // $EVENT_ID
    Rule::NOTE_RELEASE_MIDI, // %EVENT_PAR
    Rule::ANYWHERE,          // %GROUPS_AFFECTED
    Rule::ANYWHERE,          // %SLOTS_AFFECTED
    Rule::NOTE_RELEASE_MIDI, // $NOTE_HELD
    Rule::ANYWHERE,          // %KEY_DOWN
    Rule::NOTE_RELEASE_MIDI, // %KEY_DOWN_OCT
    Rule::ANYWHERE,          // %NOTE_DURATION
    Rule::ANYWHERE,          // $DISTANCE_BAR_START
    Rule::ANYWHERE,          // $DURATION_BAR
    Rule::ANYWHERE,          // $SIGNATURE_NUM
    Rule::ANYWHERE,          // $SIGNATURE_DENOM
    Rule::ANYWHERE,          // $DURATION_QUARTER
    Rule::ANYWHERE,          // $DURATION_EIGHTH
    Rule::ANYWHERE,          // $DURATION_SIXTEENTH
    Rule::ANYWHERE,          // $DURATION_QUARTER_TRIPLET
    Rule::ANYWHERE,          // $DURATION_EIGHTH_TRIPLET
    Rule::ANYWHERE,          // $DURATION_SIXTEENTH_TRIPLET
    Rule::ANYWHERE,          // $ENGINE_UPTIME
    Rule::MIDI_IN,           // $MIDI_CHANNEL
    Rule::MIDI_IN,           // $MIDI_COMMAND
    Rule::MIDI_IN,           // $MIDI_BYTE_1
    Rule::MIDI_IN,           // $MIDI_BYTE_2
    Rule::RPN_NRPN,          // $RPN_ADDRESS
    Rule::RPN_NRPN,          // $RPN_VALUE
    Rule::MULTI_SCRIPT,      // %SLOT_TYPE
    Rule::INSTRUMENT_SCRIPT, // $NUM_GROUPS
    Rule::INSTRUMENT_SCRIPT, // $NUM_ZONES
    Rule::ANYWHERE,          // $PLAYED_VOICES_TOTAL
    Rule::INSTRUMENT_SCRIPT, // $PLAYED_VOICES_INST
};

constexpr int32_t CONTROLLER_ELEMENTS = 129; // controllers 0..127 and the pitch bend
// The element after the last controller in %CC and %CC_TOUCHED, and also what $CC_NUM reads when
// the event is no control change.
constexpr int32_t PITCH_BEND_ELEMENT = 128;
constexpr int32_t EVENT_PARAMETERS = 4;
constexpr int32_t KEYS = 128;
constexpr int32_t PITCH_CLASSES = 12;
constexpr int32_t SLOTS = 64;
constexpr int32_t ENGINE_CHANNELS = 64;

// The fields of the current event that the built-ins read, by the record
// kind of the running callback; all neutral without an event.
struct EventView
{
    const EventHeader* header = nullptr;
    const EventRecord* note = nullptr;             // note and release
    const ControllerRecord* controller = nullptr;  // controller, rpn, nrpn
    const MidiEventRecord* midi = nullptr;         // midi_in
};

// The record type is deduced from callbackType alone, so callbackType and currentEvent must be set
// as a pair: with a mismatch the static_cast would read one record through the layout of another.
EventView ViewOf(const ScriptProgram& program) noexcept
{
    EventView view;
    view.header = program.currentEvent;
    if (view.header == nullptr)
        return view;
    switch (program.callbackType)
    {
    case callbacktype::NOTE:
    case callbacktype::RELEASE:
        view.note = static_cast<const EventRecord*>(view.header);
        break;
    case callbacktype::CONTROLLER:
    case callbacktype::RPN:
    case callbacktype::NRPN:
        view.controller = static_cast<const ControllerRecord*>(view.header);
        break;
    case callbacktype::MIDI_IN:
        view.midi = static_cast<const MidiEventRecord*>(view.header);
        break;
    // Here just the header stays set, so id, channel and time can still be read while the typed
    // fields give 0.
    default:
        break;
    }
    return view;
}

// The first and second data field of the event.
int32_t Data1(const EventView& e) noexcept
{
    // ViewOf sets at most one of the three record pointers, so the order of these tests does not
    // affect the result.
    if (e.note != nullptr)
        return e.note->note;
    if (e.controller != nullptr)
        return e.controller->data1;
    return e.midi != nullptr ? e.midi->data1 : 0;
}

int32_t Data2(const EventView& e) noexcept
{
    if (e.note != nullptr)
        return e.note->velocity;
    if (e.controller != nullptr)
        return e.controller->data2;
    return e.midi != nullptr ? e.midi->data2 : 0;
}

// The event's channel when it is an engine channel, else -1 (init,
// ui_control and omni events have none).
int32_t ChannelOf(const EventView& e) noexcept
{
    const int32_t channel = e.header != nullptr ? e.header->channel : -1;
    // Channel 63 passes, while 64 and -1 both become -1, so a caller needs to test only for a
    // negative result.
    return channel >= 0 && channel < ENGINE_CHANNELS ? channel : -1;
}

// The event's offset into the block in samples.
double OffsetOf(const EventView& e) noexcept
{
    // A negative time counts as the start of the block, so the offset can move a clock position
    // forward but not back.
    return e.header != nullptr && e.header->time > 0 ? static_cast<double>(e.header->time) : 0.0;
}

// The clock is returned by value: a reading that needs several fields takes one copy and computes
// from that. Without an engine the fields are those of a default ScriptClock.
ScriptClock ClockOf(const ScriptProgram& program) noexcept
{
    return program.engine != nullptr ? program.engine->GetScriptClock() : ScriptClock{};
}

// samples in microseconds (unit 1000000) or milliseconds (1000).
int32_t SamplesTo(double samples, double unit, float sampleRate) noexcept
{
    // Written as a negation so that a NaN rate is refused together with zero and negative ones
    // before the division.
    if (!(sampleRate > 0.0f))
        return 0;
    // At 48000 Hz, 24000 samples give 500000 with unit 1000000 and 500 with unit 1000. In
    // microseconds the int32_t range ends after about 2147 seconds; longer times stay at the
    // limit.
    return scriptmath::SaturateToInt32(samples / sampleRate * unit);
}

// A note length of beatsTimesMillion / tempo microseconds.
int32_t TempoDuration(double numerator, float tempo) noexcept
{
    // A NaN tempo fails the comparison as well and takes 120. For a numerator of 60000000 that
    // gives 60000000 / 120 = 500000 microseconds.
    const double bpm = tempo >= 0.1f ? tempo : 120.0;
    return scriptmath::SaturateToInt32(numerator / bpm);
}

bool InRange(int32_t i, int32_t count) noexcept
{
    return i >= 0 && i < count;
}
} // namespace

const char* BuiltinVariableRule(int32_t number, int32_t callbackType, bool multiScript) noexcept
{
    // Guards the table index. Null means "allowed", so a number without an entry raises no error
    // here.
    if (number < 0 || number >= builtinvar::COUNT)
        return nullptr;
    using namespace callbacktype;
    // The bare names compared below, such as CONTROLLER and MIDI_IN, are callback types; the rules
    // with the same names need the Rule:: prefix because that enum is scoped.
    switch (RULES[number])
    {
    case Rule::ANYWHERE:
        return nullptr;
    case Rule::NOT_INIT:
        return callbackType != INIT ? nullptr : "variable \"%s\" may not be used in an init callback!";
    case Rule::CONTROLLER:
        return callbackType == CONTROLLER ? nullptr : "variable \"%s\" may only be used in a controller callback!";
    case Rule::NOTE_RELEASE_MIDI:
        // midi_in passes too: there Data1 and Data2 supply the data bytes of the message, while
        // readings that need a note record, such as %EVENT_PAR, give 0.
        return callbackType == NOTE || callbackType == RELEASE || callbackType == MIDI_IN
                   ? nullptr
                   : "variable \"%s\" may only be used in a note or release callback!";
    case Rule::MIDI_IN:
        return callbackType == MIDI_IN ? nullptr : "variable \"%s\" may only be used in a midi_in callback!";
    case Rule::RPN_NRPN:
        return callbackType == RPN || callbackType == NRPN
                   ? nullptr
                   : "variable \"%s\" may only be used in a rpn / nrpn callback!";
    case Rule::MULTI_SCRIPT:
        return multiScript ? nullptr : "variable \"%s\" may only be used in a multi script!";
    case Rule::INSTRUMENT_SCRIPT:
        return !multiScript ? nullptr : "variable \"%s\" may only be used in an instrument script!";
    }
    return nullptr;
}

int32_t ScriptBuiltinArraySize(const ScriptProgram& program, int32_t number) noexcept
{
    // These sizes are the bounds ScriptBuiltinElement checks against, so an array without a case
    // here would read 0 at every index.
    switch (number)
    {
    case builtinvar::CC:
    case builtinvar::CC_TOUCHED:
        return CONTROLLER_ELEMENTS;
    case builtinvar::EVENT_PAR:
        return EVENT_PARAMETERS;
    case builtinvar::GROUPS_AFFECTED:
        // A null list counts as empty, so the range test in ScriptBuiltinElement refuses every
        // index before groupsAffected is dereferenced.
        return program.groupsAffected != nullptr ? program.groupsAffectedCount : 0;
    case builtinvar::SLOTS_AFFECTED:
        return program.slotsAffectedCount;
    case builtinvar::KEY_DOWN:
    case builtinvar::NOTE_DURATION:
        return KEYS;
    case builtinvar::KEY_DOWN_OCT:
        return PITCH_CLASSES;
    case builtinvar::SLOT_TYPE:
        return SLOTS;
    default:
        return -1;
    }
}

int32_t ScriptBuiltinElement(const ScriptProgram& program, int32_t number, int32_t i) noexcept
{
    // A scalar has size -1, so no index passes and it reads 0. The cases below rely on this test
    // and use i without checking it again.
    if (!InRange(i, ScriptBuiltinArraySize(program, number)))
        return 0;
    const ScriptEngine* engine = program.engine;
    const EventView e = ViewOf(program);
    switch (number)
    {
    case builtinvar::CC:
    case builtinvar::CC_TOUCHED:
    {
        // The script names just the controller; the channel is that of the current event. Without
        // an engine channel there is no controller state to pick, and the element reads 0.
        const int32_t channel = ChannelOf(e);
        if (channel < 0 || engine == nullptr)
            return 0;
        if (number == builtinvar::CC)
            return engine->GetControllerValue(channel, i);
        return engine->IsControllerTouched(channel, i) ? 1 : 0;
    }
    case builtinvar::EVENT_PAR:
        return e.note != nullptr ? e.note->eventPar[i] : 0;
    case builtinvar::GROUPS_AFFECTED:
        return program.groupsAffected[i];
    case builtinvar::SLOTS_AFFECTED:
        return program.slotsAffected[i];
    case builtinvar::KEY_DOWN:
        return program.IsKeyDown(i) ? 1 : 0;
    case builtinvar::KEY_DOWN_OCT:
        // Visits each octave of pitch class i: for i = 0 the keys 0, 12, ... 120, for i = 8 the
        // keys 8, 20, ... 116, as 128 is no key. One held key is enough.
        for (int32_t key = i; key < KEYS; key += PITCH_CLASSES)
            if (program.IsKeyDown(key))
                return 1;
        return 0;
    case builtinvar::NOTE_DURATION:
    {
        const float sampleRate = ClockOf(program).sampleRate;
        if (engine == nullptr || !(sampleRate > 0.0f))
            return 0;
        // The added 0.5 rounds to the nearest microsecond, since the conversion truncates: 200
        // samples at 48000 Hz are 4166.67, which becomes 4167 rather than 4166.
        return scriptmath::SaturateToInt32(engine->GetKeyDurationSamples(i) * 1000000.0 / sampleRate + 0.5);
    }
    case builtinvar::SLOT_TYPE:
        return engine != nullptr ? engine->GetSlotType(i) : 0;
    default:
        return 0;
    }
}

int32_t ScriptReadBuiltin(ScriptProgram& program, int32_t number, int32_t element) noexcept
{
    const EventView e = ViewOf(program);
    const ScriptEngine* engine = program.engine;
    switch (number)
    {
    // Arrays: an element outside is 0; some warn.
    case builtinvar::EVENT_PAR:
        // Tested here for the sake of the warning; ScriptBuiltinElement would return 0 for the
        // same index without a word. The script goes on with 0 in either case.
        if (!InRange(element, EVENT_PARAMETERS))
        {
            ScriptWarning(program, "index out of range for %EVENT_PAR");
            return 0;
        }
        return ScriptBuiltinElement(program, number, element);
    case builtinvar::GROUPS_AFFECTED:
    case builtinvar::SLOTS_AFFECTED:
        if (!InRange(element, ScriptBuiltinArraySize(program, number)))
        {
            ScriptWarning(program, "index out of bounds");
            return 0;
        }
        return ScriptBuiltinElement(program, number, element);
    case builtinvar::KEY_DOWN:
        if (!InRange(element, KEYS))
        {
            ScriptWarning(program, "index out of range for %KEY_DOWN");
            return 0;
        }
        return ScriptBuiltinElement(program, number, element);
    case builtinvar::KEY_DOWN_OCT:
        if (!InRange(element, PITCH_CLASSES))
        {
            ScriptWarning(program, "index out of range for %KEY_DOWN_OCT");
            return 0;
        }
        return ScriptBuiltinElement(program, number, element);
    // These four give no warning: the range test in ScriptBuiltinElement alone turns a bad index
    // into 0.
    case builtinvar::CC:
    case builtinvar::CC_TOUCHED:
    case builtinvar::NOTE_DURATION:
    case builtinvar::SLOT_TYPE:
        return ScriptBuiltinElement(program, number, element);

    // Scalars of the event.
    case builtinvar::EVENT_NOTE:
        return Data1(e);
    case builtinvar::EVENT_VELOCITY:
        return Data2(e);
    case builtinvar::CC_NUM:
        if (e.controller == nullptr)
            return 0;
        // 0xB0 is the MIDI control change status with the channel bits clear. Any other status in
        // a controller record is reported as element 128, which can be used directly as an index
        // into %CC.
        return e.controller->status == 0xB0 ? e.controller->data1 : PITCH_BEND_ELEMENT;
    case builtinvar::EVENT_ID:
        return e.header != nullptr ? static_cast<int32_t>(e.header->id) : 0;
    case builtinvar::NOTE_HELD:
        // Just a note or release record carries this flag, so in midi_in, where the rule also
        // admits the variable, it reads 0.
        return e.note != nullptr && (e.note->flags & EVENT_HELD) != 0 ? 1 : 0;
    case builtinvar::MIDI_CHANNEL:
        // The raw channel of the header, not passed through ChannelOf, so values outside 0..63
        // reach the script unchanged.
        return e.header != nullptr ? e.header->channel : 0;
    case builtinvar::MIDI_COMMAND:
        return e.midi != nullptr ? e.midi->status : 0;
    case builtinvar::MIDI_BYTE_1:
        return e.midi != nullptr ? e.midi->data1 : 0;
    case builtinvar::MIDI_BYTE_2:
        return e.midi != nullptr ? e.midi->data2 : 0;
    case builtinvar::RPN_ADDRESS:
        return e.controller != nullptr ? e.controller->data1 : 0;
    case builtinvar::RPN_VALUE:
        return e.controller != nullptr ? e.controller->data2 : 0;

    // Transport, tempo and clock.
    case builtinvar::DISTANCE_BAR_START:
    {
        const ScriptClock clock = ClockOf(program);
        // The offset moves the position from the block to the event, which may lie past the next
        // bar line. With a bar of 96000 samples, 95900 + 200 = 96100 wraps to 100.
        double samples = static_cast<double>(clock.samplesSinceBarStart) + OffsetOf(e);
        if (samples >= clock.barLengthSamples)
            samples -= clock.barLengthSamples;
        return SamplesTo(samples, 1000000.0, clock.sampleRate);
    }
    case builtinvar::DURATION_BAR:
    {
        const ScriptClock clock = ClockOf(program);
        return SamplesTo(clock.barLengthSamples, 1000000.0, clock.sampleRate);
    }
    case builtinvar::SIGNATURE_NUM:
        return ClockOf(program).signatureNumerator;
    case builtinvar::SIGNATURE_DENOM:
        return ClockOf(program).signatureDenominator;
    case builtinvar::DURATION_QUARTER:
        return TempoDuration(60000000.0, ClockOf(program).tempo);
    case builtinvar::DURATION_EIGHTH:
        return TempoDuration(30000000.0, ClockOf(program).tempo);
    case builtinvar::DURATION_SIXTEENTH:
        return TempoDuration(15000000.0, ClockOf(program).tempo);
    case builtinvar::DURATION_QUARTER_TRIPLET:
        return TempoDuration(90000000.0, ClockOf(program).tempo);
    case builtinvar::DURATION_EIGHTH_TRIPLET:
        return TempoDuration(45000000.0, ClockOf(program).tempo);
    case builtinvar::DURATION_SIXTEENTH_TRIPLET:
        return TempoDuration(22500000.0, ClockOf(program).tempo);
    case builtinvar::ENGINE_UPTIME:
    {
        const ScriptClock clock = ClockOf(program);
        // In milliseconds, so the int32_t limit is reached after about 24.8 days, not after 36
        // minutes as with microseconds.
        return SamplesTo(static_cast<double>(clock.runningSamples) + OffsetOf(e), 1000.0, clock.sampleRate);
    }

    // Counts of the engine and the program.
    case builtinvar::NUM_GROUPS:
        return engine != nullptr ? engine->GetProgramGroupCount(program.programIndex) : 0;
    case builtinvar::NUM_ZONES:
        return engine != nullptr ? engine->GetProgramZoneCount(program.programIndex) : 0;
    case builtinvar::PLAYED_VOICES_TOTAL:
        return engine != nullptr ? static_cast<int32_t>(engine->GetActiveVoiceCount(-1, false)) : 0;
    case builtinvar::PLAYED_VOICES_INST:
        // The total above passes -1 as the program index, so a program without a valid index must
        // not hand its own negative value to the same call; it reads 0.
        return engine != nullptr && program.programIndex >= 0
                   ? static_cast<int32_t>(engine->GetActiveVoiceCount(program.programIndex, true))
                   : 0;
    default:
        return 0;
    }
}
