// _set_engine_par, _get_engine_par and their multi forms: the checks of
// tag, group, slot and output, the scaling between the script's integers
// (0..1000000) and the engine's normalised values, and the hand-over to the
// engine's parameter access or, for the convolution parameters, to its
// background worker (ScriptEngine.h).
//
// Threads: the thread that runs the script. Nothing here allocates.

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptEvaluator.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptRuntimeStatements.h"

#include <cmath>

namespace
{
// Runs the four engine parameter statements: ScriptRunEngineParStatement picks a handler by the
// node's kind and passes a value read back through result. Each handler evaluates its operands in
// order before any check, then narrows down tag and target, and stops with a warning at the first
// test that fails. What passes ends in Read, in Write or in a posted job, except master volume,
// master tune and the slot MIDI channel, which have engine calls of their own. The target is one
// address: the program index in the single forms, slot * 128 or OUTPUT_ADDRESS + output in the
// multi forms.
constexpr int32_t OUTPUT_ADDRESS = 0x2000;
// Slots are addressed in steps of 128, so 64 of them fill exactly the range below OUTPUT_ADDRESS
// (64 * 128 = 0x2000). A larger count would run into the output addresses.
constexpr int32_t SLOTS = 64;
constexpr int32_t OUTPUTS = 64;
constexpr int32_t TAG_VOLUME = 138;
constexpr int32_t TAG_PAN = 139;
constexpr int32_t TAG_TUNE = 140;
constexpr int32_t TAG_BANK_VOLUME = 142;
constexpr int32_t TAG_BANK_PAN = 143;
constexpr int32_t TAG_MIDI_CHANNEL = 197;
constexpr int32_t SLOT_HOLDS_BANK = 2;

// These tags go to the worker through ScriptPostJob when they are set; reading them takes the
// direct way through Read.
bool IsConvolutionTag(int32_t tag) noexcept
{
    return tag >= 128 && tag <= 136;
}

bool IsAuxLevelTag(int32_t tag) noexcept
{
    return tag >= 144 && tag <= 147;
}

// On/off parameters: any nonzero script value becomes 1.0, and reading gives back 0 or 1 instead
// of a scaled number.
bool IsSwitchTag(int32_t tag) noexcept
{
    return tag == 250 || tag == 277 || tag == 296;
}

// Parameters whose engine value is already a whole number, so FromEngine leaves out the factor of
// 1000000. The setters refuse them; they can only be read.
bool IsTypeTag(int32_t tag) noexcept
{
    return tag == 248 || tag == 249 || tag == 294 || tag == 295;
}

// The tags an output answers to; reading also knows the effect type tags.
bool IsOutputTag(int32_t tag, bool reading) noexcept
{
    return (tag >= 11 && tag <= 87) || (tag >= 90 && tag <= 136) || tag == 250 || tag == 277 ||
           (reading && (tag == 248 || tag == 249));
}

// A slot that holds a bank has its own volume and pan tags.
int32_t SlotTag(int32_t tag, int32_t slotType) noexcept
{
    if (slotType != SLOT_HOLDS_BANK)
        return tag;
    return tag == TAG_VOLUME ? TAG_BANK_VOLUME : tag == TAG_PAN ? TAG_BANK_PAN : tag;
}

// 250000 becomes 0.25. The value is not clamped, so a script value outside 0..1000000 gives a
// result outside 0..1.
float ToEngine(int32_t tag, int32_t value) noexcept
{
    if (IsSwitchTag(tag))
        return value != 0 ? 1.0f : 0.0f;
    return static_cast<float>(value) * 0.000001f;
}

// Converting a double that does not fit into int32_t is undefined in C++, so both ends are clamped
// first. The comparisons are negated on purpose: NaN fails each comparison and so ends as
// INT32_MIN instead of reaching the cast.
int32_t Truncated(double value) noexcept
{
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (!(value < 2147483647.0))
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

int32_t FromEngine(int32_t tag, float value) noexcept
{
    if (IsSwitchTag(tag))
        return value != 0.0f ? 1 : 0;
    if (IsTypeTag(tag))
        return Truncated(value);
    // The added 0.5 rounds positive values to the nearest integer, which undoes the float error of
    // ToEngine: 0.7f is about 0.69999999, which plain truncation would turn into 699999 instead of
    // 700000. The product is formed in double because a float cannot hold every step of this
    // range.
    return Truncated(static_cast<double>(value) * 1000000.0 + 0.5);
}

// The master tune factor of a script value: e^x for x = (2v - 1) / 6 x ln 2,
// by its series to the sixth power (exactly 1 for tiny x).
float MasterTuneFactor(int32_t value) noexcept
{
    const float ln2 = 0.6931472f;
    // The middle of the range is neutral: 500000 gives x = 0 and factor 1, while 1000000 gives
    // 2^(1/6), about 1.1225, and 0 gives its inverse. GetEngineParM holds the reverse formula, so
    // the two must change together.
    const float x = (2.0f * static_cast<float>(value) * 0.000001f - 1.0f) / 6.0f * ln2;
    if (std::fabs(x) < 0.00001f)
        return 1.0f;
    return 1.0f + x + x * x / 2.0f + x * x * x / 6.0f + x * x * x * x / 24.0f + x * x * x * x * x / 120.0f +
           x * x * x * x * x * x / 720.0f;
}

// The output record a multi script addresses (by index, or by id when byId
// is set); -1 after reporting outOfBounds or inactive.
int32_t FindOutput(ScriptProgram& program, int32_t index, bool byId, const char* outOfBounds,
                   const char* inactive) noexcept
{
    ScriptEngine& engine = *program.engine;
    int32_t output = -1;
    // The limit applies to ids as well as to indexes. Both callers have dealt with negative values
    // before they come here.
    if (index < OUTPUTS)
    {
        if (!byId)
            output = index;
        else
            for (int32_t o = 0; o < OUTPUTS && output < 0; ++o)
                if (engine.GetOutputId(o) == index)
                    output = o;
    }
    if (output < 0)
    {
        ScriptWarning(program, outOfBounds);
        return -1;
    }
    if (engine.GetOutputChannelCount(output) <= 0)
    {
        ScriptWarning(program, inactive);
        return -1;
    }
    return output;
}

// The engine's answer, converted; -1 when the engine cannot read the tag
// there.
int32_t Read(ScriptProgram& program, int32_t address, int32_t tag, int32_t module, int32_t group,
             int32_t sub) noexcept
{
    float value = 0.0f;
    if (!program.engine->ScriptGetEngineParameter(address, tag, module, group, sub, value))
        return -1;
    return FromEngine(tag, value);
}

// A direct write; a tag the engine cannot reach there is reported.
void Write(ScriptProgram& program, int32_t address, int32_t tag, float value, int32_t module, int32_t group,
           int32_t sub, const char* unsupported) noexcept
{
    // The engine takes module before group, while ScriptPostJob takes group before module. All are
    // plain integers, so the compiler would not notice a swap.
    if (!program.engine->ScriptSetEngineParameter(address, tag, value, module, group, sub))
    {
        ScriptWarning(program, unsupported);
        return;
    }
    // Marked only after the engine has accepted the value; a refused write leaves no change mark.
    program.engine->ScriptMarkParamChanged(address, tag);
}

void SetEnginePar(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    const int32_t tag = ScriptEvalExpression(program, s.args[0]);
    const int32_t value = ScriptEvalExpression(program, s.args[1]);
    const int32_t group = ScriptEvalExpression(program, s.args[2]);
    const int32_t module = ScriptEvalExpression(program, s.args[3]);
    const int32_t sub = ScriptEvalExpression(program, s.args[4]);
    constexpr const char* UNSUPPORTED = "_set_engine_par(): parameter tag not supported!";
    if (IsAuxLevelTag(tag))
    {
        ScriptWarning(program, "_set_engine_par() not allowed with this parameter");
        return;
    }
    // Setting stops at 189, reading only at 190, so tag 189 can be read but not set. The switch
    // tags lie above both limits and are let through by name.
    if (tag >= 189 && !IsSwitchTag(tag))
    {
        ScriptWarning(program, UNSUPPORTED);
        return;
    }
    // This comes before the group test, so a convolution job is posted with whatever group the
    // script gave.
    if (IsConvolutionTag(tag))
    {
        program.engine->ScriptPostJob(tag, program.programIndex, "", group, module, sub, ToEngine(tag, value));
        return;
    }
    // Only the upper end is tested: with 4 groups, 4 is refused, and a negative group is handed on
    // as it is.
    if (group >= program.engine->GetProgramGroupCount(program.programIndex))
    {
        ScriptWarning(program, "_set_engine_par(): non-existent group!");
        return;
    }
    // The node's flag sends an ordinary parameter to the worker as well. Nothing is marked as
    // changed here in that case, since the value has only been queued.
    if (s.flag != 0)
    {
        program.engine->ScriptPostJob(tag, program.programIndex, "", group, module, sub, ToEngine(tag, value));
        return;
    }
    Write(program, program.programIndex, tag, ToEngine(tag, value), module, group, sub, UNSUPPORTED);
}

int32_t GetEnginePar(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    const int32_t tag = ScriptEvalExpression(program, s.args[0]);
    const int32_t group = ScriptEvalExpression(program, s.args[1]);
    const int32_t module = ScriptEvalExpression(program, s.args[2]);
    const int32_t sub = ScriptEvalExpression(program, s.args[3]);
    // The MIDI channel tag is caught here to get the "not allowed" text; the range test below
    // would report it as unsupported.
    if (IsAuxLevelTag(tag) || tag == TAG_MIDI_CHANNEL)
    {
        ScriptWarning(program, "_get_engine_par() not allowed with this parameter");
        return 0;
    }
    if (tag >= 190 && !IsSwitchTag(tag) && !IsTypeTag(tag))
    {
        ScriptWarning(program, "_get_engine_par(): parameter tag not supported!");
        return 0;
    }
    if (group >= program.engine->GetProgramGroupCount(program.programIndex))
    {
        ScriptWarning(program, "_get_engine_par(): non-existent group!");
        return 0;
    }
    return Read(program, program.programIndex, tag, module, group, sub);
}

void SetEngineParM(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    ScriptEngine& engine = *program.engine;
    const int32_t tag = ScriptEvalExpression(program, s.args[0]);
    const int32_t value = ScriptEvalExpression(program, s.args[1]);
    const int32_t index = ScriptEvalExpression(program, s.args[2]);
    const int32_t module = ScriptEvalExpression(program, s.args[3]);
    const int32_t fifth = ScriptEvalExpression(program, s.args[4]);
    constexpr const char* NOT_ALLOWED = "_set_engine_par() not allowed with this parameter";
    // Handled before the master branch, so a negative index is reported as a bad slot and not
    // taken as the master.
    if (tag == TAG_MIDI_CHANNEL)
    {
        if (value < -1 || value > 63)
            ScriptWarning(program, "_set_engine_par_m(): value parameter out of bounds");
        else if (index < 0 || index >= SLOTS)
            ScriptWarning(program, "_set_engine_par_m(): slot index out of bounds");
        else
        {
            // The script counts channels from -1 and the engine from 0: script values -1..63 are
            // stored as 0..64, and GetEngineParM subtracts the 1 again.
            engine.ScriptSetSlotMidiChannel(index, value + 1);
            engine.ScriptMarkParamChanged(program.programIndex, TAG_MIDI_CHANNEL);
        }
        return;
    }
    // A negative index means the master section, which knows only volume and tune.
    if (index < 0)
    {
        if (tag == TAG_VOLUME)
            engine.ScriptSetMasterVolume(static_cast<float>(value) * 0.000001f);
        else if (tag == TAG_TUNE)
            engine.ScriptSetMasterTune(MasterTuneFactor(value));
        else
            ScriptWarning(program, "_set_engine_par_m() not allowed with this parameter");
        return;
    }
    if (tag == TAG_VOLUME || tag == TAG_PAN || IsAuxLevelTag(tag))
    {
        if (index >= SLOTS)
        {
            ScriptWarning(program, "_set_engine_par(): slot index out of bounds");
            return;
        }
        const int32_t type = engine.GetSlotType(index);
        if (type == 0)
        {
            ScriptWarning(program, "_set_engine_par_m(): slot not active");
            return;
        }
        // The tag is exchanged only after the slot is known to be active, because the choice
        // depends on its type. For a bank, volume 138 becomes 142 and pan 139 becomes 143; the aux
        // tags stay as they are.
        const int32_t slotTag = SlotTag(tag, type);
        Write(program, index * 128, slotTag, static_cast<float>(value) * 0.000001f, module, -1, fifth,
              "_set_engine_par(): parameter tag not supported!");
        return;
    }
    if (!IsOutputTag(tag, false))
    {
        ScriptWarning(program, NOT_ALLOWED);
        return;
    }
    // For outputs the fifth operand tells whether index is an id. It is therefore not passed to
    // Write as sub, which gets -1.
    const int32_t output = FindOutput(program, index, fifth != 0, "_set_engine_par_m(): output channel index out of bounds",
                                      "_set_engine_par_m(): output channel not active");
    if (output < 0)
        return;
    if (IsConvolutionTag(tag))
    {
        // The job carries the output index in the place where the single form passes the group.
        engine.ScriptPostJob(tag, OUTPUT_ADDRESS + output, "", output, module, fifth, ToEngine(tag, value));
        return;
    }
    Write(program, OUTPUT_ADDRESS + output, tag, ToEngine(tag, value), module, -1, -1,
          "_set_engine_par(): parameter tag not supported!");
}

int32_t GetEngineParM(ScriptProgram& program, const ScriptStmtNode& s) noexcept
{
    ScriptEngine& engine = *program.engine;
    const int32_t tag = ScriptEvalExpression(program, s.args[0]);
    const int32_t index = ScriptEvalExpression(program, s.args[1]);
    const int32_t module = ScriptEvalExpression(program, s.args[2]);
    const int32_t fourth = ScriptEvalExpression(program, s.args[3]);
    if (index < 0)
    {
        if (tag == TAG_VOLUME)
            return Truncated(static_cast<double>(engine.ScriptGetMasterVolume()) * 1000000.0 + 0.5);
        if (tag == TAG_TUNE)
        {
            const double tune = engine.ScriptGetMasterTune();
            // Inverse of MasterTuneFactor: a factor of 1 has log2 0 and gives 500000, and 2^(1/6)
            // gives 1000000. A factor of 0 makes log2 minus infinity, which Truncated turns into
            // INT32_MIN.
            return Truncated((6.0 * std::log2(tune) + 1.0) * 0.5 * 1000000.0 + 0.5);
        }
        ScriptWarning(program, "_get_engine_par_m() not allowed with this parameter");
        return 0;
    }
    if (tag == TAG_MIDI_CHANNEL)
    {
        // Negative indexes have already returned above, so the upper end is all that is left to
        // test. The failure value is -1 here, not 0 as in the other refusals of this function.
        if (index < SLOTS)
            return engine.GetScriptSlotChannel(index) - 1;
        ScriptWarning(program, "_get_engine_par_m(): slot index out of bounds");
        return -1;
    }
    if (tag == TAG_VOLUME || tag == TAG_PAN || IsAuxLevelTag(tag))
    {
        if (index >= SLOTS)
        {
            ScriptWarning(program, "_get_engine_par_m(): slot index out of bounds");
            return 0;
        }
        const int32_t type = engine.GetSlotType(index);
        if (type == 0)
        {
            ScriptWarning(program, "_get_engine_par_m(): slot not active");
            return 0;
        }
        const int32_t slotTag = SlotTag(tag, type);
        return Read(program, index * 128, slotTag, module, -1, fourth);
    }
    if (!IsOutputTag(tag, true))
    {
        ScriptWarning(program, "_get_engine_par() not allowed with this parameter");
        return 0;
    }
    const int32_t output = FindOutput(program, index, fourth != 0, "_get_engine_par_m(): output channel index out of bounds",
                                      "_get_engine_par(): output channel not active");
    if (output < 0)
        return 0;
    return Read(program, OUTPUT_ADDRESS + output, tag, module, -1, -1);
}
} // namespace

// Without an engine nothing is evaluated and result stays untouched, so the caller must set it
// beforehand, as RunResult does with 0. Otherwise result may be null, which drops the value; the
// set forms store 0.
ScriptStatementOutcome ScriptRunEngineParStatement(ScriptProgram& program, const ScriptStmtNode& s,
                                                   int32_t* result) noexcept
{
    if (program.engine == nullptr)
        return ScriptStatementOutcome::CONTINUE;
    int32_t value = 0;
    switch (s.kind)
    {
    case stmtkind::SET_ENGINE_PAR:
        SetEnginePar(program, s);
        break;
    case stmtkind::SET_ENGINE_PAR_M:
        SetEngineParM(program, s);
        break;
    case stmtkind::GET_ENGINE_PAR:
        value = GetEnginePar(program, s);
        break;
    case stmtkind::GET_ENGINE_PAR_M:
        value = GetEngineParM(program, s);
        break;
    default:
        break;
    }
    if (result != nullptr)
        *result = value;
    return ScriptStatementOutcome::CONTINUE;
}
