/*
 * Turns the C-style calls a host makes through an AEffect record into virtual methods, and
 * supplies neutral defaults for them. The constructor fills the record; from then on a host call
 * enters a static entry point, FromAEffect recovers the object, and either one virtual method or
 * Dispatcher takes over. Calls in the other direction go through CallHost, which passes the same
 * record back. The text converters build on FloatToString and the stored sample rate. An effClose
 * call ends the object's life, and the record goes with it because it is a member.
 */
#include "ab/src/VstEffectBase.h"

#include "ab/src/VstEditor.h"
#include "platform/rt/PF_Realtime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vst = platform::vst;

namespace
{
constexpr int32_t EFFECT_ID_DEFAULT = vst::FourCharCode("NoEf");

// No buffer size is passed, so `text` must have room for the string and its NUL. The longest text
// sent through here is the 8 characters plus NUL of LongToString.
void Copy(char* text, const char* from)
{
    std::strcpy(text, from);
}

// Truncation towards zero that cannot overflow: NaN and values outside the
// int32 range become 0 or the nearest limit.
int32_t ToInt32(double value)
{
    // NaN is the one value that differs from itself. It has to be caught first, because it would
    // fail both range tests below and reach the cast, which is undefined for it.
    if (!(value == value))
        return 0;
    // The limits are exact in a double, so the comparison is sharp: 3e9 gives INT32_MAX, while
    // 2147483646.5 passes on and is cut to 2147483646.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
} // namespace

VstEffectBase::VstEffectBase(vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams) noexcept
    : hostCallback(hostCallback), numPrograms(numPrograms), numParams(numParams)
{
    // Must come before the assignments below. It gives fields not set here, such as initialDelay
    // and the two quality values, a defined 0 before the host can read them.
    std::memset(&effect, 0, sizeof(effect));
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = &DispatcherEntry;
    effect.process = &ProcessEntry;
    effect.setParameter = &SetParameterEntry;
    effect.getParameter = &GetParameterEntry;
    effect.processReplacing = &ProcessReplacingEntry;
    effect.numPrograms = numPrograms;
    effect.numParams = numParams;
    effect.numInputs = 1;
    effect.numOutputs = 2;
    effect.flags = 0;
    effect.ioRatio = 1.0f;
    // Stored as a VstEffectBase pointer, the same type that FromAEffect casts back to. Storing a
    // derived pointer instead could give a wrong address if a subclass had several bases.
    effect.object = this;
    effect.user = nullptr;
    effect.uniqueID = EFFECT_ID_DEFAULT;
    effect.version = 1;
}

VstEffectBase::~VstEffectBase()
{
    // Derived parts are already destroyed when this runs, so the editor's destructor must not
    // reach into them. A subclass that wants the editor gone earlier has to delete it itself and
    // then call SetEditor(nullptr), otherwise it would be deleted twice.
    delete editor;
}

void VstEffectBase::SetParameter(int32_t, float) {}

float VstEffectBase::GetParameter(int32_t)
{
    return 0.0f;
}

void VstEffectBase::SetParameterAutomated(int32_t index, float value)
{
    // The value is applied before the host is told, so a host that reads the parameter back from
    // inside the callback finds SetParameter already done.
    SetParameter(index, value);
    if (HasHost())
        CallHost(vst::audioMasterAutomate, index, 0, nullptr, value);
}

void VstEffectBase::ProcessReplacing(float**, float**, int32_t) {}

void VstEffectBase::SetProgramName(char* name)
{
    Copy(name, "");
}

void VstEffectBase::GetProgramName(char* name)
{
    Copy(name, "");
}

void VstEffectBase::GetParameterLabel(int32_t, char* label)
{
    Copy(label, "");
}

void VstEffectBase::GetParameterDisplay(int32_t, char* text)
{
    Copy(text, "");
}

void VstEffectBase::GetParameterName(int32_t, char* text)
{
    Copy(text, "");
}

// `*data` is left untouched; the size of 0 tells the caller that there is nothing to read.
int32_t VstEffectBase::GetChunk(void**, bool)
{
    return 0;
}

int32_t VstEffectBase::SetChunk(void*, int32_t, bool)
{
    return 0;
}

// `bit` is a mask, not a bit number, and the other flags are kept: with flags 5, switching mask 4
// off leaves 1.
void VstEffectBase::SetFlag(int32_t bit, bool on) noexcept
{
    if (on)
        effect.flags |= bit;
    else
        effect.flags &= ~bit;
}

intptr_t VstEffectBase::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    if (hostCallback == nullptr)
        return 0;
    // The callback type takes a mutable record, hence the cast in this const method. Passing the
    // instance's own record lets the host tell which effect is calling.
    return hostCallback(const_cast<vst::AEffect*>(&effect), opcode, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------
// Host queries.

int32_t VstEffectBase::GetMasterVersion()
{
    if (!HasHost())
        return 1;
    const auto version = static_cast<int32_t>(CallHost(vst::audioMasterVersion));
    return version == 0 ? 1 : version;
}

int32_t VstEffectBase::GetCurrentUniqueId()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterCurrentId));
}

void VstEffectBase::MasterIdle()
{
    CallHost(vst::audioMasterIdle);
}

bool VstEffectBase::IsInputConnected(int32_t index)
{
    if (!HasHost())
        return true;
    // The value argument selects the side: 0 asks about an input pin, 1 in IsOutputConnected about
    // an output pin. An answer of 0 means connected.
    return CallHost(vst::audioMasterPinConnected, index, 0) == 0;
}

bool VstEffectBase::IsOutputConnected(int32_t index)
{
    if (!HasHost())
        return true;
    return CallHost(vst::audioMasterPinConnected, index, 1) == 0;
}

// ---------------------------------------------------------------------------
// Value to text.

void VstEffectBase::FloatToString(float value, char* text)
{
    double v = value;
    if (std::isnan(v))
    {
        Copy(text, "NaN");
        return;
    }
    // Taken before `v` is made positive, so the digit code below works on magnitudes and the sign
    // is put back last.
    const bool negative = v < 0.0;
    int32_t count = 0;
    if (negative)
    {
        v = -v;
        count = 1;
    }
    // The sign, every integer digit and the point must fit the 8 places.
    if (v >= (negative ? 1000000.0 : 10000000.0))
    {
        // Infinity ends here too, which keeps the uint32_t cast below within range.
        Copy(text, "Huge!");
        return;
    }

    // Integer part, built backwards: point first, then the digits.
    char scratch[VALUE_TEXT_CHARS + 1];
    // Filling from the end avoids counting digits first: 3.75 places '.' and then '3', leaving
    // `start` at 6 and `count` at 2.
    int32_t start = VALUE_TEXT_CHARS;
    scratch[start] = '\0';
    scratch[--start] = '.';
    auto whole = static_cast<uint32_t>(std::floor(v));
    // A do-while, so that a whole part of 0 still yields one digit, as in "0.500000".
    do
    {
        scratch[--start] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative)
        scratch[--start] = '-';
    count = VALUE_TEXT_CHARS - start;

    int32_t length = 0;
    for (int32_t i = start; i < VALUE_TEXT_CHARS; ++i)
        text[length++] = scratch[i];

    // Fraction digits fill the remaining places, from the last one backwards.
    const int32_t places = VALUE_TEXT_CHARS - count;
    // Scales the fraction so that its wanted digits form a whole number. For 3.75 there are 6
    // places left, `m` is 750000, and the loop peels off 0, 0, 0, 0, 5, 7 from the right, giving
    // "3.750000". Further digits are cut, not rounded. With 0 places, as for 9999999, the loop
    // does not run and the text ends in the point.
    double m = std::fmod(v, 1.0) * std::pow(10.0, places);
    for (int32_t i = places - 1; i >= 0; --i)
    {
        if (m > 0.0)
        {
            text[length + i] = static_cast<char>('0' + static_cast<int32_t>(std::fmod(m, 10.0)));
            m *= 0.1;
        }
        else
        {
            text[length + i] = '0';
        }
    }
    text[length + places] = '\0';
}

void VstEffectBase::LongToString(int32_t value, char* text)
{
    // "-9999999" is the widest number that fits the 8 places.
    if (value >= 100000000 || value <= -10000000)
    {
        Copy(text, "Huge!");
        return;
    }
    char formatted[16];
    std::snprintf(formatted, sizeof(formatted), "%7d", value);
    formatted[VALUE_TEXT_CHARS] = '\0';
    Copy(text, formatted);
}

void VstEffectBase::DbToString(float value, char* text)
{
    // The logarithm has no finite result at 0 and none below it. NaN fails this test and comes out
    // as "NaN" through FloatToString. A gain of 1 gives "0.000000".
    if (value <= 0.0f)
        Copy(text, "-oo");
    else
        FloatToString(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text);
}

void VstEffectBase::HzToString(float samples, char* text)
{
    // Avoids dividing by a zero period. At 44100, a period of 100 frames gives "441.0000".
    if (samples == 0.0f)
        FloatToString(0.0f, text);
    else
        FloatToString(GetSampleRate() / samples, text);
}

void VstEffectBase::MsToString(float samples, char* text)
{
    // At 44100, 441 frames give 10 ms, written "10.00000".
    FloatToString(static_cast<float>(1000.0 * samples / GetSampleRate()), text);
}

// ---------------------------------------------------------------------------
// Dispatcher, opcodes 0 to 24.

intptr_t VstEffectBase::Dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case vst::effOpen:
        Open();
        return 0;
    case vst::effClose:
        Close();
        return 0;
    case vst::effSetProgram:
        if (value < numPrograms)
            SetProgram(static_cast<int32_t>(value));
        return 0;
    case vst::effGetProgram:
        return GetProgram();
    case vst::effSetProgramName:
        if (text != nullptr)
            SetProgramName(text);
        return 0;
    case vst::effGetProgramName:
        if (text != nullptr)
            GetProgramName(text);
        return 0;
    case vst::effGetParamLabel:
        if (text != nullptr)
            GetParameterLabel(index, text);
        return 0;
    case vst::effGetParamDisplay:
        if (text != nullptr)
            GetParameterDisplay(index, text);
        return 0;
    case vst::effGetParamName:
        if (text != nullptr)
            GetParameterName(index, text);
        return 0;
    case vst::effGetVu:
        // Scales a level of 1.0 to 32767; 0.5 becomes 16383. ToInt32 keeps an override that
        // returns NaN or a huge level from causing an undefined cast.
        return ToInt32(static_cast<double>(GetVu()) * 32767.0);
    case vst::effSetSampleRate:
        SetSampleRate(opt);
        return 0;
    case vst::effSetBlockSize:
        SetBlockSize(static_cast<int32_t>(value));
        return 0;
    case vst::effMainsChanged:
        if (value == 0)
            Suspend();
        else
            Resume();
        return 0;
    case vst::effEditGetRect:
        if (editor == nullptr || ptr == nullptr)
            return 0;
        return editor->GetRect(static_cast<vst::ERect**>(ptr));
    case vst::effEditOpen:
        return editor != nullptr ? editor->Open(ptr) : 0;
    case vst::effEditClose:
        if (editor != nullptr)
            editor->Close();
        return 0;
    case vst::effEditIdle:
        if (editor != nullptr)
            editor->Idle();
        return 0;
    case vst::effIdentify:
        return vst::kEffectIdentity;
    case vst::effGetChunk:
        if (ptr == nullptr)
            return 0;
        // A nonzero index asks for a single preset, 0 for the whole bank; effSetChunk uses the
        // same convention.
        return GetChunk(static_cast<void**>(ptr), index != 0);
    case vst::effSetChunk:
        // The size is checked at pointer width before it is narrowed; otherwise a 64-bit value of
        // 4294967296 would arrive in SetChunk as 0.
        if (ptr == nullptr || value < 0 || value > INT32_MAX)
            return 0;
        return SetChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Entry points.

VstEffectBase* VstEffectBase::FromAEffect(vst::AEffect* record) noexcept
{
    // The magic is compared before `object` is used, so a record of another kind gives null and
    // the entry points answer their failure value.
    if (record == nullptr || record->magic != vst::kEffectMagic)
        return nullptr;
    return static_cast<VstEffectBase*>(record->object);
}

intptr_t VstEffectBase::DispatcherEntry(vst::AEffect* record, int32_t opcode, int32_t index, intptr_t value,
                                        void* ptr, float opt) noexcept
{
    VstEffectBase* self = FromAEffect(record);
    if (self == nullptr)
        return 0;
    // Close() runs through the virtual Dispatcher while the derived object is still whole, and an
    // exception from it does not stop the deletion. The object must have been created with new.
    // After the delete neither `self` nor `record` may be touched, so the answer is a constant.
    if (opcode == vst::effClose)
    {
        try
        {
            self->Dispatcher(opcode, index, value, ptr, opt);
        }
        catch (...)
        {
        }
        delete self;
        return 1;
    }
    try
    {
        return self->Dispatcher(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

void VstEffectBase::ProcessEntry(vst::AEffect* record, float** inputs, float** outputs, int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    VstEffectBase* self = FromAEffect(record);
    // Blocks of zero or negative length are dropped here, so Process implementations can count on
    // at least one frame.
    if (self == nullptr || frames <= 0)
        return;
    try
    {
        self->Process(inputs, outputs, frames);
    }
    catch (...)
    {
        // What was added so far stays; nothing more is added.
    }
}

// On an exception the channel count is taken from the record, so numOutputs must match the number
// of pointers the host supplies. Null channels are skipped. The test for positive `frames` also
// keeps the size_t conversion in the clearing code from wrapping to a huge length.
void VstEffectBase::ProcessReplacingEntry(vst::AEffect* record, float** inputs, float** outputs,
                                          int32_t frames) noexcept
{
    platform::RealtimeScope realtime;
    VstEffectBase* self = FromAEffect(record);
    if (self == nullptr || frames <= 0)
        return;
    try
    {
        self->ProcessReplacing(inputs, outputs, frames);
    }
    catch (...)
    {
        // A failed block is silent rather than half written.
        if (outputs != nullptr)
            for (int32_t n = 0; n < self->effect.numOutputs; ++n)
                if (outputs[n] != nullptr)
                    std::memset(outputs[n], 0, sizeof(float) * static_cast<size_t>(frames));
    }
}

void VstEffectBase::SetParameterEntry(vst::AEffect* record, int32_t index, float value) noexcept
{
    VstEffectBase* self = FromAEffect(record);
    if (self == nullptr)
        return;
    try
    {
        self->SetParameter(index, value);
    }
    catch (...)
    {
    }
}

float VstEffectBase::GetParameterEntry(vst::AEffect* record, int32_t index) noexcept
{
    VstEffectBase* self = FromAEffect(record);
    if (self == nullptr)
        return 0.0f;
    try
    {
        return self->GetParameter(index);
    }
    catch (...)
    {
        return 0.0f;
    }
}
