/*
 * Binds an external control to an engine parameter and moves that binding to and from patch data.
 * An incoming value runs through ApplyValue, which lets TakeValue map it and decide on soft
 * takeover before the engine sees it. The two readers fill the same fields from different sets of
 * names, while WriteValues produces pairs that ReadXml understands. Modes and parameter tags
 * travel as words, so both directions depend on the same lookup functions.
 */
#include "engine/model/AutObj.h"

#include "engine/model/ModelServices.h"
#include "engine/model/ParameterList.h"
#include "engine/params/ParamPatchNames.h"

#include <cstring>

namespace
{
bool Is(const char* name, const char* key)
{
    return std::strcmp(name, key) == 0;
}

// Searches the words that GetAutomationModeWord gives out, so reading accepts exactly what writing
// produces. A new mode must lie within the loop's bounds to be found.
int32_t ModeByWord(const char* word)
{
    for (int32_t mode = AutObj::MODE_UNKNOWN; mode <= AutObj::MODE_HOST_PARAMETER; ++mode)
        if (Is(word, GetAutomationModeWord(mode)))
            return mode;
    return -1;
}

// The send effect an older assignment addresses, by its parameter name:
// the return levels name their send directly.
int32_t SendOfReturnName(const char* name)
{
    // The position in this table is the send index, so the order matters.
    static const char* const RETURNS[] = {"dl_return", "ch_return", "fl_return", "ph_return", "rv_return"};
    for (int32_t i = 0; i < 5; ++i)
        if (Is(name, RETURNS[i]))
            return i;
    return -1;
}

// The send effect an older assignment addresses, by its tag; -1 for a tag of
// no send parameter.
int32_t SendOfTag(int32_t tag)
{
    struct Span
    {
        int32_t first, last, send;
    };
    // The spans do not overlap, so at most one matches: tag 101 gives send 2, while 105 falls in a
    // gap and gives -1.
    static constexpr Span SPANS[] = {{79, 86, 7}, {95, 97, 1}, {100, 104, 2}, {107, 110, 3}, {116, 120, 4}, {123, 126, 0}};
    int32_t send = -1;
    for (const Span& span : SPANS)
        if (tag >= span.first && tag <= span.last)
            send = span.send;
    return send;
}
} // namespace

const char* GetAutomationModeWord(int32_t mode) noexcept
{
    switch (mode)
    {
    case AutObj::MODE_UNKNOWN:
        return "unknown";
    case AutObj::MODE_MIDI_CONTROLLER:
        return "midi_ctrl";
    case AutObj::MODE_HOST_PARAMETER:
        return "host_par";
    default:
        return nullptr;
    }
}

// On false, value is left untouched. The takeover state carries over between calls, so the answer
// depends on the values that came before.
bool AutObj::TakeValue(float x, float& value) noexcept
{
    // A range of 0.2 to 0.6 turns x = 0.5 into 0.4. rangeFrom may be the larger end, which inverts
    // the control.
    const float v = rangeFrom + (rangeTo - rangeFrom) * x;
    if (softTakeOver != 0)
    {
        switch (takeoverState)
        {
        case TAKEOVER_UNDECIDED:
            // With currentValue 0.5, a first value of 0.8 is held back and only records the side.
            // An equal value skips the waiting and passes at once.
            if (currentValue < v)
            {
                takeoverState = TAKEOVER_FROM_ABOVE;
                return false;
            }
            if (currentValue > v)
            {
                takeoverState = TAKEOVER_FROM_BELOW;
                return false;
            }
            takeoverState = TAKEOVER_CAUGHT;
            break;
        case TAKEOVER_FROM_ABOVE:
            // A one-sided test, so a fast control that jumps past the parameter still catches it:
            // coming from above to 0.5, both 0.5005 and 0.2 pass, but 0.6 does not. The negated
            // comparison also holds back a NaN.
            if (!(v <= currentValue + TAKEOVER_WINDOW))
                return false;
            takeoverState = TAKEOVER_CAUGHT;
            break;
        case TAKEOVER_FROM_BELOW:
            if (!(v >= currentValue - TAKEOVER_WINDOW))
                return false;
            takeoverState = TAKEOVER_CAUGHT;
            break;
        default:
            break;
        }
    }
    value = v;
    return true;
}

void AutObj::ApplyValue(float x)
{
    float value = 0.0f;
    if (!TakeValue(x, value))
        return;
    // Set even when no engine is bound, but not for a value that soft takeover held back.
    applied = 1;
    if (engine != nullptr)
        engine->WriteAutomationValue(*this, value);
}

int32_t AutObj::ReadXml(int32_t programIndexOfOwner, int32_t groupIndexOfOwner, const ParameterSource& entries)
{
    programIndex = programIndexOfOwner;
    groupIndex = groupIndexOfOwner;
    // The lambda answers false for a pair it does not know, which keeps that pair out of the
    // returned count. Fields without a pair keep their present values.
    return ApplyParameters(entries, [this](const char* name, const char* value) {
        if (Is(name, "version"))
            version = ParseParameterInt(value);
        else if (Is(name, "adressMode"))
        {
            const int32_t mode = ModeByWord(value);
            // An unknown word leaves the present mode in place.
            if (mode < 0)
                return false;
            adressMode = static_cast<uint8_t>(mode);
        }
        else if (Is(name, "softTakeOver"))
            softTakeOver = ParseParameterFlag(value) ? 1 : 0;
        else if (Is(name, "programSendFXIsInInsertChain"))
            programSendFXIsInInsertChain = ParseParameterFlag(value) ? 1 : 0;
        else if (Is(name, "adress"))
            adress = static_cast<uint16_t>(ParseParameterInt(value));
        else if (Is(name, "parTag"))
            parTag = GetEngineParamTagByPatchName(value);
        else if (Is(name, "objIdx"))
            objIdx = ParseParameterInt(value);
        else if (Is(name, "rangeFrom"))
            rangeFrom = ParseParameterFloat(value);
        else if (Is(name, "rangeTo"))
            rangeTo = ParseParameterFloat(value);
        else
            return false;
        return true;
    });
}

// Takes the group index before the program index, the reverse of ReadXml; both are int32_t, so the
// compiler will not notice a swap. The value range has no pair here and stays as it was.
int32_t AutObj::ReadLegacyAssignment(const ParameterSource& entries, int32_t groupIndexOfOwner,
                                     int32_t programIndexOfOwner)
{
    programIndex = programIndexOfOwner;
    groupIndex = groupIndexOfOwner;
    // Stands when the record has no type pair or one with an unknown word.
    adressMode = MODE_MIDI_CONTROLLER;
    int32_t send = -1;
    int32_t module = -1;
    const int32_t recognised = ApplyParameters(entries, [&](const char* name, const char* value) {
        if (Is(name, "type"))
        {
            if (Is(value, "midiController"))
                adressMode = MODE_MIDI_CONTROLLER;
            else if (Is(value, "hostAutomation"))
                adressMode = MODE_HOST_PARAMETER;
            else
                return false;
        }
        else if (Is(name, "targetTag"))
        {
            parTag = GetEngineParamTagByPatchName(value);
            if (const int32_t byName = SendOfReturnName(value); byName >= 0)
                send = byName;
            // Runs after the lookup by name, so a send found by tag wins over one found by name.
            if (const int32_t byTag = SendOfTag(parTag); byTag >= 0)
                send = byTag;
        }
        else if (Is(name, "midiCC"))
            adress = static_cast<uint16_t>(ParseParameterInt(value));
        else if (Is(name, "modIdx"))
            module = ParseParameterInt(value);
        else if (Is(name, "softTakeOver"))
            softTakeOver = ParseParameterFlag(value) ? 1 : 0;
        else if (!Is(name, "delayMS"))
            return false;
        return true;
    });
    // Decided only after the last pair, so targetTag and modIdx may come in either order. A send
    // takes precedence: tag 101 with modIdx 3 gives objIdx 2.
    objIdx = send >= 0 ? send : module;
    return recognised;
}

bool AutObj::IsWritable() const noexcept
{
    return GetEngineParamPatchName(parTag) != nullptr;
}

// The program and group indexes are not written, since ReadXml receives them from its caller.
void AutObj::WriteValues(ParameterSink& sink) const
{
    const char* tagName = GetEngineParamPatchName(parTag);
    if (tagName == nullptr)
        return;
    // A mode without a word omits the pair, and a fresh object reading the values then keeps
    // MODE_UNKNOWN.
    if (const char* mode = GetAutomationModeWord(adressMode))
        sink.Write("adressMode", mode);
    sink.WriteFlag("softTakeOver", softTakeOver != 0);
    sink.WriteFlag("programSendFXIsInInsertChain", programSendFXIsInInsertChain != 0);
    sink.WriteInt("adress", adress);
    sink.Write("parTag", tagName);
    sink.WriteInt("objIdx", objIdx);
    sink.WriteFloat("rangeFrom", rangeFrom);
    sink.WriteFloat("rangeTo", rangeTo);
}
