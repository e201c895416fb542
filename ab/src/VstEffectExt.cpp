/*
 * Answers the extended host opcodes and gives a plug-in typed calls back to its host. Dispatcher
 * unpacks the untyped arguments of an opcode, calls the matching virtual method and packs the
 * result into a pointer-sized answer; opcodes it does not list go on to VstEffectBase::Dispatcher.
 * The host queries travel the other way through CallHost, whose 0 without a host turns into null,
 * false or 0 in the plain wrappers. The last group of functions manages speaker arrangements,
 * which are heap blocks held through a pointer that is null when empty.
 */
#include "ab/src/VstEffectExt.h"

#include "ab/src/VstEditor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vst = platform::vst;

namespace
{
// Modifier byte of a key opcode: opt truncated towards zero, low byte; NaN
// and out-of-range values give 0.
uint8_t ModifierByte(float opt)
{
    // The comparison is negated so that NaN, which fails it, also returns 0. The float constant
    // rounds to 2147483648, so what passes has a magnitude below that and casts without overflow.
    if (!(std::fabs(opt) < 2147483647.0f))
        return 0;
    // 5.7 gives 5, 258 gives 2 because only the low byte stays, and -1 gives 255.
    return static_cast<uint8_t>(static_cast<int32_t>(opt) & 0xFF);
}
} // namespace

intptr_t VstEffectExt::Dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    // For opcodes whose value is a plain number. Cases that carry a pointer or an opaque value in
    // it must use `value` itself, since this copy loses the upper half on 64-bit.
    const auto value32 = static_cast<int32_t>(value);
    switch (opcode)
    {
    case vst::effProcessEvents:
        if (ptr == nullptr)
            return 0;
        return ProcessEvents(static_cast<vst::VstEvents*>(ptr));
    case vst::effCanBeAutomated:
        return CanParameterBeAutomated(index) ? 1 : 0;
    case vst::effString2Parameter:
        if (text == nullptr)
            return 0;
        return StringToParameter(index, text) ? 1 : 0;
    case vst::effGetNumProgramCategories:
        return GetNumCategories();
    case vst::effGetProgramNameIndexed:
        if (text == nullptr)
            return 0;
        // The arguments swap places: the category comes from the value and the program index from
        // the index.
        return GetProgramNameIndexed(value32, index, text) ? 1 : 0;
    case vst::effCopyProgram:
        return CopyProgram(index) ? 1 : 0;
    case vst::effConnectInput:
        InputConnected(index, value != 0);
        // The answer is 1 whatever InputConnected does; effConnectOutput and
        // effSetBlockSizeAndSampleRate work the same way.
        return 1;
    case vst::effConnectOutput:
        OutputConnected(index, value != 0);
        return 1;
    case vst::effGetInputProperties:
        if (ptr == nullptr)
            return 0;
        return GetInputProperties(index, static_cast<vst::VstPinProperties*>(ptr)) ? 1 : 0;
    case vst::effGetOutputProperties:
        if (ptr == nullptr)
            return 0;
        return GetOutputProperties(index, static_cast<vst::VstPinProperties*>(ptr)) ? 1 : 0;
    case vst::effGetPlugCategory:
        return GetPlugCategory();
    case vst::effGetCurrentPosition:
        return ReportCurrentPosition();
    case vst::effGetDestinationBuffer:
        return reinterpret_cast<intptr_t>(ReportDestinationBuffer());
    case vst::effOfflineNotify:
        // From here to effProcessVarIo the pointer is handed on as it came, so an override has to
        // expect null.
        return OfflineNotify(static_cast<vst::VstAudioFile*>(ptr), value32, index != 0) ? 1 : 0;
    case vst::effOfflinePrepare:
        return OfflinePrepare(static_cast<vst::VstOfflineTask*>(ptr), value32) ? 1 : 0;
    case vst::effOfflineRun:
        return OfflineRun(static_cast<vst::VstOfflineTask*>(ptr), value32) ? 1 : 0;
    case vst::effProcessVarIo:
        return ProcessVariableIo(static_cast<vst::VstVariableIo*>(ptr)) ? 1 : 0;
    case vst::effSetSpeakerArrangement:
        // Both arguments are pointers: the first arrangement travels in the value, the second in
        // `ptr`. Neither is tested here, so an override must cope with null.
        return SetSpeakerArrangement(reinterpret_cast<vst::VstSpeakerArrangement*>(value),
                                     static_cast<vst::VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case vst::effSetBlockSizeAndSampleRate:
        SetBlockSizeAndSampleRate(value32, opt);
        return 1;
    case vst::effSetBypass:
        return SetBypass(value != 0) ? 1 : 0;
    case vst::effGetEffectName:
        // The null test short-circuits, so GetEffectName is not called without a buffer. The next
        // three text cases follow the same pattern.
        return text != nullptr && GetEffectName(text) ? 1 : 0;
    case vst::effGetErrorText:
        return text != nullptr && GetErrorText(text) ? 1 : 0;
    case vst::effGetVendorString:
        return text != nullptr && GetVendorString(text) ? 1 : 0;
    case vst::effGetProductString:
        return text != nullptr && GetProductString(text) ? 1 : 0;
    case vst::effGetVendorVersion:
        return GetVendorVersion();
    case vst::effVendorSpecific:
        // All four arguments go through unchanged and the answer keeps its full width, so a
        // private protocol can carry pointers both ways.
        return VendorSpecific(index, value, ptr, opt);
    case vst::effCanDo:
        // Passed on as a number rather than reduced to 1 or 0, so a negative answer from CanDo
        // reaches the host.
        return text != nullptr ? CanDo(text) : 0;
    case vst::effGetTailSize:
        return GetTailSize();
    case vst::effIdle:
        return FxIdle();
    case vst::effGetIcon:
        return reinterpret_cast<intptr_t>(GetIcon());
    case vst::effSetViewPosition:
        return SetViewPosition(index, value32) ? 1 : 0;
    case vst::effGetParameterProperties:
        if (ptr == nullptr)
            return 0;
        return GetParameterProperties(index, static_cast<vst::VstParameterProperties*>(ptr)) ? 1 : 0;
    case vst::effKeysRequired:
        // Inverted on purpose: the opcode answers 1 when the plug-in does not need keys, while
        // KeysRequired is true when it does.
        return KeysRequired() ? 0 : 1;
    case vst::effGetVstVersion:
        return GetVstVersion();
    case vst::effEditKeyDown:
    case vst::effEditKeyUp:
    {
        if (editor == nullptr)
            return 0;
        // Key-down and key-up share the unpacking: the character comes in the index, the virtual
        // key in the low byte of the value and the modifiers in the float. A value of 257
        // therefore gives virtual key 1.
        vst::VstKeyCode key{};
        key.character = index;
        key.virt = static_cast<uint8_t>(value & 0xFF);
        key.modifier = ModifierByte(opt);
        return opcode == vst::effEditKeyDown ? editor->OnKeyDown(key) : editor->OnKeyUp(key);
    }
    case vst::effSetEditKnobMode:
        return editor != nullptr ? editor->SetKnobMode(value32) : 0;
    case vst::effGetMidiProgramName:
        if (ptr == nullptr)
            return 0;
        return GetMidiProgramName(index, static_cast<vst::MidiProgramName*>(ptr));
    case vst::effGetCurrentMidiProgram:
        if (ptr == nullptr)
            return -1;
        // The null case above answers -1 and not 0, because 0 could be taken for the index of the
        // first program.
        return GetCurrentMidiProgram(index, static_cast<vst::MidiProgramName*>(ptr));
    case vst::effGetMidiProgramCategory:
        if (ptr == nullptr)
            return 0;
        return GetMidiProgramCategory(index, static_cast<vst::MidiProgramCategory*>(ptr));
    case vst::effHasMidiProgramsChanged:
        return HasMidiProgramsChanged(index) ? 1 : 0;
    case vst::effGetMidiKeyName:
        if (ptr == nullptr)
            return 0;
        return GetMidiKeyName(index, static_cast<vst::MidiKeyName*>(ptr)) ? 1 : 0;
    case vst::effBeginSetProgram:
        return BeginSetProgram() ? 1 : 0;
    case vst::effEndSetProgram:
        return EndSetProgram() ? 1 : 0;
    case vst::effGetSpeakerArrangement:
        // Both arguments are addresses of pointers to fill in. They may be null; the default
        // GetSpeakerArrangement tests each one before writing.
        return GetSpeakerArrangement(reinterpret_cast<vst::VstSpeakerArrangement**>(value),
                                     static_cast<vst::VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case vst::effShellGetNextPlugin:
        return text != nullptr ? GetNextShellPlugin(text) : 0;
    case vst::effStartProcess:
        return StartProcess();
    case vst::effStopProcess:
        return StopProcess();
    case vst::effSetTotalSampleToProcess:
        return SetTotalSampleToProcess(value32);
    case vst::effSetPanLaw:
        return SetPanLaw(value32, opt) ? 1 : 0;
    case vst::effBeginLoadBank:
        return BeginLoadBank(static_cast<vst::VstPatchChunkInfo*>(ptr));
    case vst::effBeginLoadProgram:
        return BeginLoadProgram(static_cast<vst::VstPatchChunkInfo*>(ptr));
    default:
        // Opcodes of the basic interface, and unknown ones, end up here. A subclass that overrides
        // Dispatcher has to forward in the same way, or these opcodes go unanswered.
        return VstEffectBase::Dispatcher(opcode, index, value, ptr, opt);
    }
}

// ---------------------------------------------------------------------------
// Host queries.

void VstEffectExt::WantEvents(int32_t filter)
{
    CallHost(vst::audioMasterWantMidi, 0, filter);
}

vst::VstTimeInfo* VstEffectExt::GetTimeInfo(int32_t filter)
{
    // The structure belongs to the host and must not be freed. The result is null without a host
    // or when the host has nothing to give, so test it on each call.
    return reinterpret_cast<vst::VstTimeInfo*>(CallHost(vst::audioMasterGetTime, 0, filter));
}

int32_t VstEffectExt::TempoAt(int32_t samplePosition)
{
    return static_cast<int32_t>(CallHost(vst::audioMasterTempoAt, 0, samplePosition));
}

int32_t VstEffectExt::ProcessEvents(vst::VstEvents*)
{
    return 0;
}

int32_t VstEffectExt::GetNumAutomatableParameters()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetNumAutomatableParameters));
}

int32_t VstEffectExt::GetParameterQuantization()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetParameterQuantization));
}

bool VstEffectExt::IoChanged()
{
    return CallHost(vst::audioMasterIOChanged) != 0;
}

bool VstEffectExt::NeedIdle()
{
    return CallHost(vst::audioMasterNeedIdle) != 0;
}

bool VstEffectExt::SizeWindow(int32_t width, int32_t height)
{
    // Width travels in the index and height in the value. False means the window was not resized,
    // which includes running without a host.
    return CallHost(vst::audioMasterSizeWindow, width, height) != 0;
}

double VstEffectExt::UpdateSampleRate()
{
    if (HasHost())
    {
        const intptr_t answer = CallHost(vst::audioMasterGetSampleRate);
        // An answer below 1 leaves the stored rate alone: with 44100 stored, 0 keeps 44100 and
        // 48000 replaces it. The member is written directly, so an override of SetSampleRate is
        // not told about the change.
        if (answer >= 1)
            sampleRate = static_cast<float>(answer);
    }
    return sampleRate;
}

int32_t VstEffectExt::UpdateBlockSize()
{
    if (HasHost())
    {
        const intptr_t answer = CallHost(vst::audioMasterGetBlockSize);
        // The range is tested before narrowing, so an oversized answer cannot wrap into a wrong
        // block size. As with the rate, SetBlockSize is not called.
        if (answer >= 1 && answer <= INT32_MAX)
            blockSize = static_cast<int32_t>(answer);
    }
    return blockSize;
}

int32_t VstEffectExt::GetInputLatency()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetInputLatency));
}

int32_t VstEffectExt::GetOutputLatency()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetOutputLatency));
}

vst::AEffect* VstEffectExt::GetPreviousPlug(int32_t)
{
    // The index parameter is ignored; the host is asked without one. GetNextPlug does the same.
    return reinterpret_cast<vst::AEffect*>(CallHost(vst::audioMasterGetPreviousPlug));
}

vst::AEffect* VstEffectExt::GetNextPlug(int32_t)
{
    return reinterpret_cast<vst::AEffect*>(CallHost(vst::audioMasterGetNextPlug));
}

int32_t VstEffectExt::GetPlugCategory()
{
    // Derived from the record's flags, so the synth flag has to be set before the host asks for
    // the category.
    return (effect.flags & vst::effFlagsIsSynth) != 0 ? vst::kPlugCategSynth : vst::kPlugCategUnknown;
}

int32_t VstEffectExt::WillProcessReplacing()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterWillReplaceOrAccumulate));
}

int32_t VstEffectExt::GetCurrentProcessLevel()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetCurrentProcessLevel));
}

int32_t VstEffectExt::GetAutomationState()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetAutomationState));
}

bool VstEffectExt::OfflineRead(vst::VstOfflineTask* task, int32_t option, bool readSource)
{
    // The index says which side to read: 1 for the source, 0 otherwise. The option goes in the
    // value and the task in the pointer.
    return CallHost(vst::audioMasterOfflineRead, readSource ? 1 : 0, option, task) != 0;
}

bool VstEffectExt::OfflineWrite(vst::VstOfflineTask* task, int32_t option)
{
    return CallHost(vst::audioMasterOfflineWrite, 0, option, task) != 0;
}

bool VstEffectExt::OfflineStart(vst::VstAudioFile* files, int32_t numFiles, int32_t numNewFiles)
{
    // The two counts change order on the way: numNewFiles becomes the index and numFiles the
    // value.
    return CallHost(vst::audioMasterOfflineStart, numNewFiles, numFiles, files) != 0;
}

int32_t VstEffectExt::OfflineGetCurrentPass()
{
    return CallHost(vst::audioMasterOfflineGetCurrentPass) != 0 ? 1 : 0;
}

int32_t VstEffectExt::OfflineGetCurrentMetaPass()
{
    return CallHost(vst::audioMasterOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}

void VstEffectExt::SetOutputSampleRate(float rate)
{
    // The rate goes in the float argument. This is a request to the host; the effect's own
    // `sampleRate` stays as it is.
    CallHost(vst::audioMasterSetOutputSampleRate, 0, 0, nullptr, rate);
}

vst::VstSpeakerArrangement* VstEffectExt::GetInputSpeakerArrangement()
{
    return reinterpret_cast<vst::VstSpeakerArrangement*>(CallHost(vst::audioMasterGetInputSpeakerArrangement));
}

vst::VstSpeakerArrangement* VstEffectExt::GetOutputSpeakerArrangement()
{
    return reinterpret_cast<vst::VstSpeakerArrangement*>(CallHost(vst::audioMasterGetOutputSpeakerArrangement));
}

bool VstEffectExt::GetHostVendorString(char* text)
{
    // The host writes into `text`. Without a host nothing is written and the result is false, so
    // the buffer must not be read then unless the caller initialised it.
    return CallHost(vst::audioMasterGetVendorString, 0, 0, text) != 0;
}

bool VstEffectExt::GetHostProductString(char* text)
{
    return CallHost(vst::audioMasterGetProductString, 0, 0, text) != 0;
}

int32_t VstEffectExt::GetHostVendorVersion()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetVendorVersion));
}

intptr_t VstEffectExt::HostVendorSpecific(int32_t a, intptr_t b, void* ptr, float opt)
{
    return CallHost(vst::audioMasterVendorSpecific, a, b, ptr, opt);
}

int32_t VstEffectExt::CanHostDo(char* text)
{
    return CallHost(vst::audioMasterCanDo, 0, 0, text) != 0 ? 1 : 0;
}

int32_t VstEffectExt::GetHostLanguage()
{
    return static_cast<int32_t>(CallHost(vst::audioMasterGetLanguage));
}

void* VstEffectExt::OpenWindow(vst::VstWindow* window)
{
    // The host's window handle comes back in the pointer-sized answer; null means that no window
    // was opened.
    return reinterpret_cast<void*>(CallHost(vst::audioMasterOpenWindow, 0, 0, window));
}

bool VstEffectExt::CloseWindow(vst::VstWindow* window)
{
    return CallHost(vst::audioMasterCloseWindow, 0, 0, window) != 0;
}

void* VstEffectExt::GetDirectory()
{
    return reinterpret_cast<void*>(CallHost(vst::audioMasterGetDirectory));
}

bool VstEffectExt::UpdateDisplay()
{
    return CallHost(vst::audioMasterUpdateDisplay) != 0;
}

bool VstEffectExt::GetSpeakerArrangement(vst::VstSpeakerArrangement** input, vst::VstSpeakerArrangement** output)
{
    // Both outputs are cleared before the refusal, so a caller that ignores the false result finds
    // null and not a stale pointer.
    if (input != nullptr)
        *input = nullptr;
    if (output != nullptr)
        *output = nullptr;
    return false;
}

bool VstEffectExt::BeginEdit(int32_t index)
{
    // Starts an edit gesture on one parameter. Call it before the first SetParameterAutomated of
    // the gesture, and EndEdit with the same index after the last.
    return CallHost(vst::audioMasterBeginEdit, index) != 0;
}

bool VstEffectExt::EndEdit(int32_t index)
{
    return CallHost(vst::audioMasterEndEdit, index) != 0;
}

bool VstEffectExt::OpenFileSelector(vst::VstFileSelect* select)
{
    if (select == nullptr)
        return false;
    return CallHost(vst::audioMasterOpenFileSelector, 0, 0, select) != 0;
}

bool VstEffectExt::SendVstEventsToHost(vst::VstEvents* events)
{
    // Only an answer of exactly 1 counts as accepted, unlike the other wrappers here, which take
    // any nonzero value as success.
    return CallHost(vst::audioMasterProcessEvents, 0, 0, events) == 1;
}

// ---------------------------------------------------------------------------
// Speaker arrangements.

bool VstEffectExt::AllocateArrangement(vst::VstSpeakerArrangement** arrangement, int32_t channels)
{
    // `*arrangement` must be null or a block from this function. An uninitialised pointer would be
    // passed to free.
    if (arrangement == nullptr)
        return false;
    if (*arrangement != nullptr)
        DeallocateArrangement(arrangement);
    // The old block is already gone at this point, so a failure from here on leaves the caller
    // with null and not with the former arrangement.
    if (channels < 0)
        return false;
    // calloc zeroes the block, so speaker entries that are not filled in later hold defined
    // values. The size_t cast relies on the test for negative counts above.
    void* block = std::calloc(1, vst::VstSpeakerArrangementBytes(static_cast<size_t>(channels)));
    if (block == nullptr)
        return false;
    *arrangement = static_cast<vst::VstSpeakerArrangement*>(block);
    (*arrangement)->numChannels = channels;
    return true;
}

bool VstEffectExt::DeallocateArrangement(vst::VstSpeakerArrangement** arrangement)
{
    if (arrangement != nullptr && *arrangement != nullptr)
    {
        // Matches the calloc in AllocateArrangement, so delete must not be used on these blocks.
        // Clearing the caller's pointer afterwards makes a second call harmless.
        std::free(*arrangement);
        *arrangement = nullptr;
    }
    return true;
}

bool VstEffectExt::CopySpeaker(vst::VstSpeakerProperties* to, const vst::VstSpeakerProperties* from)
{
    if (to == nullptr || from == nullptr)
        return false;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->reserved = from->reserved;
    // strncpy adds no NUL when the source fills the limit, so the last byte is kept free and set
    // on the next line. A name that is too long is cut.
    std::strncpy(to->name, from->name, sizeof(to->name) - 1);
    to->name[sizeof(to->name) - 1] = '\0';
    to->type = from->type;
    std::memcpy(to->future, from->future, sizeof(to->future));
    return true;
}

bool VstEffectExt::MatchArrangement(vst::VstSpeakerArrangement** to, const vst::VstSpeakerArrangement* from)
{
    if (from == nullptr || to == nullptr)
        return false;
    // `from` must not be the block that `*to` points to, because that block is freed before `from`
    // is read again. A negative channel count in `from` makes the allocation fail and leaves `*to`
    // null.
    if (!DeallocateArrangement(to) || !AllocateArrangement(to, from->numChannels))
        return false;
    (*to)->type = from->type;
    vst::VstSpeakerProperties* target = vst::SpeakerSlots(**to);
    const vst::VstSpeakerProperties* source = vst::SpeakerSlots(*from);
    // Copies one entry per channel into the freshly allocated block, which has the same count.
    // With 0 channels the loop is skipped and only the type is carried over, still a success.
    for (int32_t c = 0; c < from->numChannels; ++c)
        if (!CopySpeaker(target + c, source + c))
            return false;
    return true;
}
