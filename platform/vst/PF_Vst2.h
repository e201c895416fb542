#pragma once

// The VST 2 binary interface between a host and a plug-in, as our own
// definitions.
//
// Design note. A host loads a plug-in (a shared object), calls its entry point
// with the host's callback and receives one AEffect record per instance. From
// then on the two sides talk only through function pointers:
//   - host -> plug-in: the five entry points stored in the AEffect record
//     (dispatcher, accumulating process, replacing process, set parameter,
//     get parameter); the dispatcher takes an opcode (eff...) and answers a
//     pointer-sized integer;
//   - plug-in -> host: the host callback, with audioMaster... opcodes and the
//     same argument list as the dispatcher.
// Records that travel through these calls (events, time information, pin and
// parameter properties, MIDI program names, speaker arrangements) have fixed
// layouts that both sides rely on, so every record whose layout we define is
// pinned below with static_asserts on its x86_64 size and field offsets.
//
// Rules for both sides:
//   - `value` and the answer of the dispatcher and of the host callback are
//     pointer-sized (intptr_t): pointers travel in them (speaker arrangements
//     in effSetSpeakerArrangement and effGetSpeakerArrangement; the host's
//     answers to audioMasterGetTime, audioMasterGetPreviousPlug,
//     audioMasterGetNextPlug, audioMasterGetOutputSpeakerArrangement,
//     audioMasterOpenWindow, audioMasterGetDirectory and
//     audioMasterGetInputSpeakerArrangement).
//   - Text passed by pointer is a caller-owned char buffer; the callee writes a
//     NUL-terminated string no longer than the limit of that opcode (the
//     kVstMax... constants count the NUL). A careful host passes larger buffers
//     and terminates them itself.
//   - Four-character constants are 32-bit values with the first character in
//     the most significant byte ('VstP' = 0x56737450).
//   - A Linux plug-in exports `VSTPluginMain` (hosts look for it first) and
//     `main`, both of type VstPluginEntry. In C++ the second one has to be
//     given its symbol name with an asm label, for example
//       extern "C" __attribute__((visibility("default")))
//       AEffect* PluginMainEntry(AudioMasterCallback) __asm__("main");
//   - Hosts look for plug-ins in the folders named by VST_PATH and LXVST_PATH
//     (colon-separated), else in ~/.vst, /usr/local/lib/vst and /usr/lib/vst.
//   - On Linux, effEditOpen passes an X11 window id in ptr.
//
// Records that the interface names but that this system only passes through
// by pointer (offline tasks and files, windows, variable I/O, file selectors)
// are declared without a body: nothing here reads or writes them.

#include <cstddef>
#include <cstdint>

namespace platform::vst
{

struct AEffect;
struct VstEvents;

// A four-character constant: 'VstP' -> 0x56737450.
constexpr int32_t FourCharCode(const char (&text)[5]) noexcept
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(text[3])));
}

// ---------------------------------------------------------------------------
// Function types.

// Host callback: (effect, opcode, index, value, ptr, opt) -> answer. The
// effect may be null while the entry point runs, before the record exists.
using AudioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt);

// Plug-in dispatcher, same argument list as the host callback.
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt);

// Process calls: `process` adds into the outputs, `processReplacing`
// overwrites them. `frames` is at most the block size set by effSetBlockSize.
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);

// Double-precision process entry of newer hosts; this system keeps the slot
// null and never sets a flag that announces it.
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t frames);

using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// The exported entry point: builds one instance and returns its record, or
// null when it cannot.
using VstPluginEntry = AEffect* (*)(AudioMasterCallback hostCallback);

// Names of the entry point, in the order hosts look for them.
inline constexpr const char* kEntryNameVstPluginMain = "VSTPluginMain";
inline constexpr const char* kEntryNameMain = "main";

// ---------------------------------------------------------------------------
// The effect record.

inline constexpr int32_t kEffectMagic = FourCharCode("VstP");

struct AEffect
{
    int32_t magic; // kEffectMagic
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags; // effFlags... bits
    intptr_t resvd1; // 0
    intptr_t resvd2; // 0
    int32_t initialDelay; // latency in frames at the host's rate
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    void* object; // the plug-in's own object
    void* user; // free for the host's use
    int32_t uniqueID; // four-character id of the plug-in
    int32_t version; // the plug-in's own version number
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing; // always null in this system
    char future[56]; // zero
};

// effFlags...: bits of AEffect::flags.
inline constexpr int32_t effFlagsHasEditor = 1 << 0;
inline constexpr int32_t effFlagsHasClip = 1 << 1;
inline constexpr int32_t effFlagsHasVu = 1 << 2;
inline constexpr int32_t effFlagsCanMono = 1 << 3;
inline constexpr int32_t effFlagsCanReplacing = 1 << 4;
inline constexpr int32_t effFlagsProgramChunks = 1 << 5;
inline constexpr int32_t effFlagsIsSynth = 1 << 8;
inline constexpr int32_t effFlagsNoSoundInStop = 1 << 9;
inline constexpr int32_t effFlagsExtIsAsync = 1 << 10;
inline constexpr int32_t effFlagsExtHasBuffer = 1 << 11;

// ---------------------------------------------------------------------------
// Dispatcher opcodes (host -> plug-in). Comments give (index, value, ptr, opt)
// where they carry something, and the answer.

inline constexpr int32_t effOpen = 0;
inline constexpr int32_t effClose = 1; // the plug-in deletes the instance; the record is dead afterwards
inline constexpr int32_t effSetProgram = 2; // value = program
inline constexpr int32_t effGetProgram = 3; // answer = program
inline constexpr int32_t effSetProgramName = 4; // ptr = text (kVstMaxProgNameLen)
inline constexpr int32_t effGetProgramName = 5; // ptr = text out (kVstMaxProgNameLen)
inline constexpr int32_t effGetParamLabel = 6; // index, ptr = unit text out (kVstMaxParamStrLen)
inline constexpr int32_t effGetParamDisplay = 7; // index, ptr = value text out (kVstMaxParamStrLen)
inline constexpr int32_t effGetParamName = 8; // index, ptr = name text out (kVstMaxParamStrLen)
inline constexpr int32_t effGetVu = 9; // answer = VU level × 32767
inline constexpr int32_t effSetSampleRate = 10; // opt = rate in Hz
inline constexpr int32_t effSetBlockSize = 11; // value = largest frame count per process call
inline constexpr int32_t effMainsChanged = 12; // value 0 = switch off (suspend), 1 = switch on (resume)
inline constexpr int32_t effEditGetRect = 13; // ptr = ERect** out
inline constexpr int32_t effEditOpen = 14; // ptr = parent window (an X11 window id on Linux)
inline constexpr int32_t effEditClose = 15;
inline constexpr int32_t effEditDraw = 16;
inline constexpr int32_t effEditMouse = 17;
inline constexpr int32_t effEditKey = 18;
inline constexpr int32_t effEditIdle = 19;
inline constexpr int32_t effEditTop = 20;
inline constexpr int32_t effEditSleep = 21;
inline constexpr int32_t effIdentify = 22; // answer = 'NvEf'
inline constexpr int32_t effGetChunk = 23; // index = 1 for one program, ptr = void** out; answer = byte count
inline constexpr int32_t effSetChunk = 24; // index = 1 for one program, value = byte count, ptr = data
inline constexpr int32_t effProcessEvents = 25; // ptr = VstEvents*, valid until the end of the next process call
inline constexpr int32_t effCanBeAutomated = 26; // index = parameter; answer 1 or 0
inline constexpr int32_t effString2Parameter = 27; // index, ptr = text
inline constexpr int32_t effGetNumProgramCategories = 28;
inline constexpr int32_t effGetProgramNameIndexed = 29; // index = program, value = category, ptr = text out
inline constexpr int32_t effCopyProgram = 30; // index = destination
inline constexpr int32_t effConnectInput = 31; // index, value = connected
inline constexpr int32_t effConnectOutput = 32; // index, value = connected
inline constexpr int32_t effGetInputProperties = 33; // index, ptr = VstPinProperties*
inline constexpr int32_t effGetOutputProperties = 34; // index, ptr = VstPinProperties*
inline constexpr int32_t effGetPlugCategory = 35; // answer = kPlugCateg...
inline constexpr int32_t effGetCurrentPosition = 36;
inline constexpr int32_t effGetDestinationBuffer = 37;
inline constexpr int32_t effOfflineNotify = 38; // ptr = VstAudioFile*, value = count, index = start
inline constexpr int32_t effOfflinePrepare = 39; // ptr = VstOfflineTask*, value = count
inline constexpr int32_t effOfflineRun = 40; // ptr = VstOfflineTask*, value = count
inline constexpr int32_t effProcessVarIo = 41; // ptr = VstVariableIo*
inline constexpr int32_t effSetSpeakerArrangement = 42; // value = input VstSpeakerArrangement*, ptr = output one
inline constexpr int32_t effSetBlockSizeAndSampleRate = 43; // value = block size, opt = rate
inline constexpr int32_t effSetBypass = 44; // value = on
inline constexpr int32_t effGetEffectName = 45; // ptr = text out (kVstMaxEffectNameLen)
inline constexpr int32_t effGetErrorText = 46; // ptr = text out
inline constexpr int32_t effGetVendorString = 47; // ptr = text out (kVstMaxVendorStrLen)
inline constexpr int32_t effGetProductString = 48; // ptr = text out (kVstMaxProductStrLen)
inline constexpr int32_t effGetVendorVersion = 49;
inline constexpr int32_t effVendorSpecific = 50; // index, value, ptr, opt: meaning agreed by both sides
inline constexpr int32_t effCanDo = 51; // ptr = capability word; answer 1 yes, -1 no, 0 unknown
inline constexpr int32_t effGetTailSize = 52;
inline constexpr int32_t effIdle = 53;
inline constexpr int32_t effGetIcon = 54;
inline constexpr int32_t effSetViewPosition = 55; // index = x, value = y
inline constexpr int32_t effGetParameterProperties = 56; // index, ptr = VstParameterProperties*
inline constexpr int32_t effKeysRequired = 57; // answer 0 when the editor needs the keys, 1 when not
inline constexpr int32_t effGetVstVersion = 58; // answer = interface version (2300 = revision 2.3)
inline constexpr int32_t effEditKeyDown = 59; // index = character, value = virtual key, opt = modifiers
inline constexpr int32_t effEditKeyUp = 60; // as effEditKeyDown
inline constexpr int32_t effSetEditKnobMode = 61; // value = mode
inline constexpr int32_t effGetMidiProgramName = 62; // index = channel, ptr = MidiProgramName*
inline constexpr int32_t effGetCurrentMidiProgram = 63; // index = channel, ptr = MidiProgramName*
inline constexpr int32_t effGetMidiProgramCategory = 64; // index = channel, ptr = MidiProgramCategory*
inline constexpr int32_t effHasMidiProgramsChanged = 65; // index = channel
inline constexpr int32_t effGetMidiKeyName = 66; // index = channel, ptr = MidiKeyName*
inline constexpr int32_t effBeginSetProgram = 67;
inline constexpr int32_t effEndSetProgram = 68;
inline constexpr int32_t effGetSpeakerArrangement = 69; // value = VstSpeakerArrangement** (input), ptr = ** (output)
inline constexpr int32_t effShellGetNextPlugin = 70; // ptr = name out; answer = next id or 0
inline constexpr int32_t effStartProcess = 71;
inline constexpr int32_t effStopProcess = 72;
inline constexpr int32_t effSetTotalSampleToProcess = 73; // value = frames
inline constexpr int32_t effSetPanLaw = 74; // value = type, opt = gain
inline constexpr int32_t effBeginLoadBank = 75; // ptr = VstPatchChunkInfo*
inline constexpr int32_t effBeginLoadProgram = 76; // ptr = VstPatchChunkInfo*

// The highest dispatcher opcode of the interface revision this system speaks.
inline constexpr int32_t kLastEffectOpcode = effBeginLoadProgram;

// Answer of effIdentify.
inline constexpr int32_t kEffectIdentity = FourCharCode("NvEf");

// ---------------------------------------------------------------------------
// Host callback opcodes (plug-in -> host).

inline constexpr int32_t audioMasterAutomate = 0; // index = parameter, opt = new value
inline constexpr int32_t audioMasterVersion = 1; // answer = host's interface version (2400 = 2.4)
inline constexpr int32_t audioMasterCurrentId = 2; // answer = id of the plug-in being loaded (shells)
inline constexpr int32_t audioMasterIdle = 3;
inline constexpr int32_t audioMasterPinConnected = 4; // index = pin, value 0 input / 1 output; answer 0 = connected
inline constexpr int32_t audioMasterWantMidi = 6; // value = filter; the plug-in wants MIDI events
inline constexpr int32_t audioMasterGetTime = 7; // value = kVst... request flags; answer = VstTimeInfo* or 0
inline constexpr int32_t audioMasterProcessEvents = 8; // ptr = VstEvents* sent by the plug-in; answer 1 = taken
inline constexpr int32_t audioMasterSetTime = 9;
inline constexpr int32_t audioMasterTempoAt = 10; // value = sample position; answer = tempo in bpm × 10000
inline constexpr int32_t audioMasterGetNumAutomatableParameters = 11;
inline constexpr int32_t audioMasterGetParameterQuantization = 12;
inline constexpr int32_t audioMasterIOChanged = 13; // numInputs/numOutputs/initialDelay changed; answer 1 = accepted
inline constexpr int32_t audioMasterNeedIdle = 14;
inline constexpr int32_t audioMasterSizeWindow = 15; // index = width, value = height; answer 1 = resized
inline constexpr int32_t audioMasterGetSampleRate = 16; // answer = rate in Hz
inline constexpr int32_t audioMasterGetBlockSize = 17; // answer = block size
inline constexpr int32_t audioMasterGetInputLatency = 18;
inline constexpr int32_t audioMasterGetOutputLatency = 19;
inline constexpr int32_t audioMasterGetPreviousPlug = 20; // answer = AEffect* or 0
inline constexpr int32_t audioMasterGetNextPlug = 21; // answer = AEffect* or 0
inline constexpr int32_t audioMasterWillReplaceOrAccumulate = 22; // answer 0 unknown, 1 replacing, 2 accumulating
inline constexpr int32_t audioMasterGetCurrentProcessLevel = 23; // answer = kVstProcessLevel...
inline constexpr int32_t audioMasterGetAutomationState = 24; // answer = kVstAutomation...
inline constexpr int32_t audioMasterOfflineStart = 25;
inline constexpr int32_t audioMasterOfflineRead = 26;
inline constexpr int32_t audioMasterOfflineWrite = 27;
inline constexpr int32_t audioMasterOfflineGetCurrentPass = 28;
inline constexpr int32_t audioMasterOfflineGetCurrentMetaPass = 29;
inline constexpr int32_t audioMasterSetOutputSampleRate = 30; // opt = rate
inline constexpr int32_t audioMasterGetOutputSpeakerArrangement = 31; // answer = VstSpeakerArrangement* or 0
inline constexpr int32_t audioMasterGetVendorString = 32; // ptr = text out (kVstMaxVendorStrLen)
inline constexpr int32_t audioMasterGetProductString = 33; // ptr = text out (kVstMaxProductStrLen)
inline constexpr int32_t audioMasterGetVendorVersion = 34;
inline constexpr int32_t audioMasterVendorSpecific = 35;
inline constexpr int32_t audioMasterSetIcon = 36;
inline constexpr int32_t audioMasterCanDo = 37; // ptr = capability word; answer 1 yes, 0 no or unknown
inline constexpr int32_t audioMasterGetLanguage = 38; // answer = kVstLang...
inline constexpr int32_t audioMasterOpenWindow = 39; // ptr = VstWindow*; answer = pointer
inline constexpr int32_t audioMasterCloseWindow = 40; // ptr = VstWindow*
inline constexpr int32_t audioMasterGetDirectory = 41; // answer = char* folder of the plug-in
inline constexpr int32_t audioMasterUpdateDisplay = 42; // names or values changed; answer 1 = noted
inline constexpr int32_t audioMasterBeginEdit = 43; // index = parameter; a user gesture starts
inline constexpr int32_t audioMasterEndEdit = 44; // index = parameter; the gesture ends
inline constexpr int32_t audioMasterOpenFileSelector = 45; // ptr = VstFileSelect*
inline constexpr int32_t audioMasterCloseFileSelector = 46; // ptr = VstFileSelect*
inline constexpr int32_t audioMasterEditFile = 47;
inline constexpr int32_t audioMasterGetChunkFile = 48;
inline constexpr int32_t audioMasterGetInputSpeakerArrangement = 49; // answer = VstSpeakerArrangement* or 0

// Interface versions as numbers: 2300 = revision 2.3 (what this system's
// plug-in implements), 2400 = revision 2.4 (what its host reports).
inline constexpr int32_t kVstVersion2300 = 2300;
inline constexpr int32_t kVstVersion2400 = 2400;

// Answers of audioMasterGetCurrentProcessLevel.
inline constexpr int32_t kVstProcessLevelUnknown = 0;
inline constexpr int32_t kVstProcessLevelUser = 1; // a user-interface thread
inline constexpr int32_t kVstProcessLevelRealtime = 2; // the audio thread, in real time
inline constexpr int32_t kVstProcessLevelPrefetch = 3; // a worker rendering ahead
inline constexpr int32_t kVstProcessLevelOffline = 4; // rendering faster or slower than real time

// Answers of audioMasterGetAutomationState.
inline constexpr int32_t kVstAutomationUnsupported = 0;
inline constexpr int32_t kVstAutomationOff = 1;
inline constexpr int32_t kVstAutomationRead = 2;
inline constexpr int32_t kVstAutomationWrite = 3;
inline constexpr int32_t kVstAutomationReadWrite = 4;

// Answers of audioMasterWillReplaceOrAccumulate.
inline constexpr int32_t kVstHostWillUnknown = 0;
inline constexpr int32_t kVstHostWillReplace = 1;
inline constexpr int32_t kVstHostWillAccumulate = 2;

// Answers of audioMasterGetLanguage.
inline constexpr int32_t kVstLangEnglish = 1;
inline constexpr int32_t kVstLangGerman = 2;
inline constexpr int32_t kVstLangFrench = 3;
inline constexpr int32_t kVstLangItalian = 4;
inline constexpr int32_t kVstLangSpanish = 5;
inline constexpr int32_t kVstLangJapanese = 6;

// Answers of effGetPlugCategory.
inline constexpr int32_t kPlugCategUnknown = 0;
inline constexpr int32_t kPlugCategEffect = 1;
inline constexpr int32_t kPlugCategSynth = 2;
inline constexpr int32_t kPlugCategAnalysis = 3;
inline constexpr int32_t kPlugCategMastering = 4;
inline constexpr int32_t kPlugCategSpacializer = 5;
inline constexpr int32_t kPlugCategRoomFx = 6;
inline constexpr int32_t kPlugCategSurroundFx = 7;
inline constexpr int32_t kPlugCategRestoration = 8;
inline constexpr int32_t kPlugCategOfflineProcess = 9;
inline constexpr int32_t kPlugCategShell = 10;
inline constexpr int32_t kPlugCategGenerator = 11;

// Text limits, in bytes including the terminating NUL.
inline constexpr int32_t kVstMaxProgNameLen = 24;
inline constexpr int32_t kVstMaxParamStrLen = 8;
inline constexpr int32_t kVstMaxVendorStrLen = 64;
inline constexpr int32_t kVstMaxProductStrLen = 64;
inline constexpr int32_t kVstMaxEffectNameLen = 32;
inline constexpr int32_t kVstMaxNameLen = 64;
inline constexpr int32_t kVstMaxLabelLen = 64;
inline constexpr int32_t kVstMaxShortLabelLen = 8;
inline constexpr int32_t kVstMaxCategLabelLen = 24;
inline constexpr int32_t kVstMaxFileNameLen = 100;

// ---------------------------------------------------------------------------
// Events.

inline constexpr int32_t kVstMidiType = 1;
inline constexpr int32_t kVstSysExType = 6;

// VstMidiEvent::flags: the event was played live (not from a sequencer track).
inline constexpr int32_t kVstMidiEventIsRealtime = 1;

// The common head of every event; `byteSize` counts the bytes after the first
// two fields (24 for a MIDI event).
struct VstEvent
{
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames; // frame offset inside the current block
    int32_t flags;
    char data[16];
};

struct VstMidiEvent
{
    int32_t type; // kVstMidiType
    int32_t byteSize; // 24
    int32_t deltaFrames; // frame offset inside the current block
    int32_t flags; // kVstMidiEventIsRealtime
    int32_t noteLength; // frames, 0 when unknown
    int32_t noteOffset; // frames into the note, 0 when the note starts here
    char midiData[4]; // status, data 1, data 2, 0
    int8_t detune; // cents, -64 to +63
    uint8_t noteOffVelocity;
    char reserved1;
    char reserved2;
};

// A system-exclusive message; the dump stays owned by the sender.
struct VstMidiSysexEvent
{
    int32_t type; // kVstSysExType
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags; // 0
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

// A list of events for one block. The array is as long as numEvents; the
// declared two entries are only its start, so read and write it through
// EventSlots(), which indexes a plain pointer rather than the declared array.
struct VstEvents
{
    int32_t numEvents;
    intptr_t reserved; // 0
    VstEvent* events[2];
};

inline VstEvent** EventSlots(VstEvents& list) noexcept
{
    return list.events;
}

inline VstEvent* const* EventSlots(const VstEvents& list) noexcept
{
    return list.events;
}

// Bytes needed for a VstEvents list of `count` entries (at least the declared
// size).
constexpr size_t VstEventsBytes(size_t count) noexcept
{
    size_t bytes = offsetof(VstEvents, events) + count * sizeof(VstEvent*);
    return bytes < sizeof(VstEvents) ? sizeof(VstEvents) : bytes;
}

// ---------------------------------------------------------------------------
// Time information (answer of audioMasterGetTime).

// VstTimeInfo::flags. The first group describes the transport; the `...Valid`
// bits say which fields hold a value, and a plug-in sets them in the request
// (the callback's `value`) to ask for those fields.
inline constexpr int32_t kVstTransportChanged = 1 << 0;
inline constexpr int32_t kVstTransportPlaying = 1 << 1;
inline constexpr int32_t kVstTransportCycleActive = 1 << 2;
inline constexpr int32_t kVstTransportRecording = 1 << 3;
inline constexpr int32_t kVstAutomationWriting = 1 << 6;
inline constexpr int32_t kVstAutomationReading = 1 << 7;
inline constexpr int32_t kVstNanosValid = 1 << 8;
inline constexpr int32_t kVstPpqPosValid = 1 << 9;
inline constexpr int32_t kVstTempoValid = 1 << 10;
inline constexpr int32_t kVstBarsValid = 1 << 11;
inline constexpr int32_t kVstCyclePosValid = 1 << 12;
inline constexpr int32_t kVstTimeSigValid = 1 << 13;
inline constexpr int32_t kVstSmpteValid = 1 << 14;
inline constexpr int32_t kVstClockValid = 1 << 15;

// VstTimeInfo::smpteFrameRate.
inline constexpr int32_t kVstSmpte24fps = 0;
inline constexpr int32_t kVstSmpte25fps = 1;
inline constexpr int32_t kVstSmpte2997fps = 2;
inline constexpr int32_t kVstSmpte30fps = 3;
inline constexpr int32_t kVstSmpte2997dfps = 4;
inline constexpr int32_t kVstSmpte30dfps = 5;

struct VstTimeInfo
{
    double samplePos; // frames since the song start, at the block's first frame
    double sampleRate; // Hz
    double nanoSeconds; // system time (kVstNanosValid)
    double ppqPos; // song position in quarter notes (kVstPpqPosValid)
    double tempo; // beats per minute (kVstTempoValid)
    double barStartPos; // quarter-note position of the current bar's start (kVstBarsValid)
    double cycleStartPos; // loop start in quarter notes (kVstCyclePosValid)
    double cycleEndPos; // loop end in quarter notes (kVstCyclePosValid)
    int32_t timeSigNumerator; // (kVstTimeSigValid)
    int32_t timeSigDenominator;
    int32_t smpteOffset; // in 1/80 of a frame (kVstSmpteValid)
    int32_t smpteFrameRate; // kVstSmpte...
    int32_t samplesToNextClock; // frames to the nearest MIDI clock (24 per quarter), may be negative (kVstClockValid)
    int32_t flags; // kVst... bits
};

// ---------------------------------------------------------------------------
// Editor.

struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// VstKeyCode::modifier bits.
inline constexpr uint8_t MODIFIER_SHIFT = 1 << 0;
inline constexpr uint8_t MODIFIER_ALTERNATE = 1 << 1;
inline constexpr uint8_t MODIFIER_COMMAND = 1 << 2;
inline constexpr uint8_t MODIFIER_CONTROL = 1 << 3;

// VstKeyCode::virt: the keys without a character of their own.
inline constexpr uint8_t VKEY_BACK = 1;
inline constexpr uint8_t VKEY_TAB = 2;
inline constexpr uint8_t VKEY_CLEAR = 3;
inline constexpr uint8_t VKEY_RETURN = 4;
inline constexpr uint8_t VKEY_PAUSE = 5;
inline constexpr uint8_t VKEY_ESCAPE = 6;
inline constexpr uint8_t VKEY_SPACE = 7;
inline constexpr uint8_t VKEY_NEXT = 8;
inline constexpr uint8_t VKEY_END = 9;
inline constexpr uint8_t VKEY_HOME = 10;
inline constexpr uint8_t VKEY_LEFT = 11;
inline constexpr uint8_t VKEY_UP = 12;
inline constexpr uint8_t VKEY_RIGHT = 13;
inline constexpr uint8_t VKEY_DOWN = 14;
inline constexpr uint8_t VKEY_PAGEUP = 15;
inline constexpr uint8_t VKEY_PAGEDOWN = 16;
inline constexpr uint8_t VKEY_SELECT = 17;
inline constexpr uint8_t VKEY_PRINT = 18;
inline constexpr uint8_t VKEY_ENTER = 19; // the keypad's Enter
inline constexpr uint8_t VKEY_SNAPSHOT = 20;
inline constexpr uint8_t VKEY_INSERT = 21;
inline constexpr uint8_t VKEY_DELETE = 22;
inline constexpr uint8_t VKEY_HELP = 23;
inline constexpr uint8_t VKEY_NUMPAD0 = 24; // to VKEY_NUMPAD9 = 33
inline constexpr uint8_t VKEY_MULTIPLY = 34;
inline constexpr uint8_t VKEY_ADD = 35;
inline constexpr uint8_t VKEY_SEPARATOR = 36;
inline constexpr uint8_t VKEY_SUBTRACT = 37;
inline constexpr uint8_t VKEY_DECIMAL = 38;
inline constexpr uint8_t VKEY_DIVIDE = 39;
inline constexpr uint8_t VKEY_F1 = 40; // to VKEY_F12 = 51
inline constexpr uint8_t VKEY_NUMLOCK = 52;
inline constexpr uint8_t VKEY_SCROLL = 53;
inline constexpr uint8_t VKEY_SHIFT = 54;
inline constexpr uint8_t VKEY_CONTROL = 55;
inline constexpr uint8_t VKEY_ALT = 56;
inline constexpr uint8_t VKEY_EQUALS = 57;

// A key event of effEditKeyDown and effEditKeyUp.
struct VstKeyCode
{
    int32_t character; // ASCII character, 0 when the key has none
    uint8_t virt; // virtual key code
    uint8_t modifier; // MODIFIER_... bits
};

// ---------------------------------------------------------------------------
// Pins and parameters.

// VstPinProperties::flags.
inline constexpr int32_t kVstPinIsActive = 1 << 0;
inline constexpr int32_t kVstPinIsStereo = 1 << 1; // first of a stereo pair
inline constexpr int32_t kVstPinUseSpeaker = 1 << 2; // arrangementType is valid

struct VstPinProperties
{
    char label[kVstMaxLabelLen];
    int32_t flags; // kVstPin... bits
    int32_t arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// VstParameterProperties::flags.
inline constexpr int32_t kVstParameterIsSwitch = 1 << 0;
inline constexpr int32_t kVstParameterUsesIntegerMinMax = 1 << 1;
inline constexpr int32_t kVstParameterUsesFloatStep = 1 << 2;
inline constexpr int32_t kVstParameterUsesIntStep = 1 << 3;
inline constexpr int32_t kVstParameterSupportsDisplayIndex = 1 << 4;
inline constexpr int32_t kVstParameterSupportsDisplayCategory = 1 << 5;
inline constexpr int32_t kVstParameterCanRamp = 1 << 6;

struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    int32_t flags; // kVstParameter... bits
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};

// ---------------------------------------------------------------------------
// MIDI program names.

// MidiProgramName::flags and MidiProgramCategory::flags.
inline constexpr int32_t kMidiIsOmni = 1;

struct MidiProgramName
{
    int32_t thisProgramIndex; // set by the host
    char name[kVstMaxNameLen];
    int8_t midiProgram; // -1 when not a MIDI program
    int8_t midiBankMsb; // -1 when unused
    int8_t midiBankLsb; // -1 when unused
    int8_t reserved;
    int32_t parentCategoryIndex; // -1 when none
    int32_t flags; // kMidiIsOmni
};

struct MidiProgramCategory
{
    int32_t thisCategoryIndex; // set by the host
    char name[kVstMaxNameLen];
    int32_t parentCategoryIndex;
    int32_t flags;
};

struct MidiKeyName
{
    int32_t thisProgramIndex; // set by the host
    int32_t thisKeyNumber; // set by the host
    char keyName[kVstMaxNameLen];
    int32_t reserved;
    int32_t flags;
};

// ---------------------------------------------------------------------------
// Speakers.

struct VstSpeakerProperties
{
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[kVstMaxNameLen];
    int32_t type;
    char future[28];
};

// An arrangement is allocated for exactly numChannels speakers: an 8-byte head
// followed by that many VstSpeakerProperties. The declared eight speakers are
// the usual allocation; index beyond them only through SpeakerSlots().
struct VstSpeakerArrangement
{
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};

inline VstSpeakerProperties* SpeakerSlots(VstSpeakerArrangement& arrangement) noexcept
{
    return arrangement.speakers;
}

inline const VstSpeakerProperties* SpeakerSlots(const VstSpeakerArrangement& arrangement) noexcept
{
    return arrangement.speakers;
}

// Bytes of an arrangement with `channels` speakers.
constexpr size_t VstSpeakerArrangementBytes(size_t channels) noexcept
{
    return offsetof(VstSpeakerArrangement, speakers) + channels * sizeof(VstSpeakerProperties);
}

// ---------------------------------------------------------------------------
// Bank and program loading (effBeginLoadBank, effBeginLoadProgram).

struct VstPatchChunkInfo
{
    int32_t version;
    int32_t pluginUniqueID;
    int32_t pluginVersion;
    int32_t numElements; // programs in a bank, parameters in a program
    char future[48];
};

// Records passed through by pointer only.
struct VstOfflineTask;
struct VstAudioFile;
struct VstWindow;
struct VstVariableIo;
struct VstFileSelect;

// ---------------------------------------------------------------------------
// The x86_64 layout that hosts and plug-ins share.

#if defined(__x86_64__) || defined(_M_X64)
static_assert(sizeof(void*) == 8 && sizeof(intptr_t) == 8);

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstEvent, data) == 16);

static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(sizeof(VstMidiEvent) == 32);

static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, resvd1) == 24);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(sizeof(VstMidiSysexEvent) == 48);

static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);
static_assert(sizeof(VstEvents) == 32);

static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

static_assert(sizeof(ERect) == 8 && offsetof(ERect, right) == 6);
static_assert(sizeof(VstKeyCode) == 8 && offsetof(VstKeyCode, modifier) == 5);

static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(sizeof(VstParameterProperties) == 152);

static_assert(offsetof(MidiProgramName, midiProgram) == 68);
static_assert(offsetof(MidiProgramName, parentCategoryIndex) == 72);
static_assert(sizeof(MidiProgramName) == 80);
static_assert(sizeof(MidiProgramCategory) == 76);
static_assert(offsetof(MidiKeyName, keyName) == 8);
static_assert(sizeof(MidiKeyName) == 80);

static_assert(offsetof(VstSpeakerProperties, name) == 16);
static_assert(offsetof(VstSpeakerProperties, type) == 80);
static_assert(sizeof(VstSpeakerProperties) == 112);
static_assert(offsetof(VstSpeakerArrangement, speakers) == 8);
static_assert(VstSpeakerArrangementBytes(3) == 8 + 3 * 112);

static_assert(sizeof(VstPatchChunkInfo) == 64);
#endif

} // namespace platform::vst
