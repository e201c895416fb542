#pragma once

// The extended VST 2 effect: opcodes 25 to 76 (the interface up to revision
// 2.3), the extended host queries and the speaker-arrangement helpers. Like
// the base, every default answers "not supported"; a derived class overrides
// what the plug-in supports. See ab/src/VstEffectBase.h for the design note.
//
// Host queries answer a fixed default without a host callback: 0, false or
// null, except where a comment says otherwise.

#include "ab/src/VstEffectBase.h"

#include <cstdint>

class VstEffectExt : public VstEffectBase
{
public:
    VstEffectExt(platform::vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams) noexcept
        : VstEffectBase(hostCallback, numPrograms, numParams)
    {
    }

    // Opcodes 25 to 76; everything else goes to VstEffectBase::Dispatcher.
    intptr_t Dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

    virtual VstEditor* GetEditor() { return editor; }
    // Asks the host for MIDI (audioMasterWantMidi with `filter`).
    virtual void WantEvents(int32_t filter);
    // The host's time record for the current block, filled for the fields
    // that `filter` (kVst...Valid bits) asks for; owned by the host; null
    // when the host has none.
    virtual platform::vst::VstTimeInfo* GetTimeInfo(int32_t filter);
    virtual int32_t TempoAt(int32_t samplePosition);
    // The host's event list for the next process call; answers 1 when taken.
    virtual int32_t ProcessEvents(platform::vst::VstEvents* events);
    virtual int32_t GetNumAutomatableParameters();
    virtual int32_t GetParameterQuantization();
    virtual bool CanParameterBeAutomated(int32_t) { return true; }
    virtual bool StringToParameter(int32_t, char*) { return false; }
    virtual float GetChannelParameter(int32_t, int32_t) { return 0.0f; }
    virtual int32_t GetNumCategories() { return 1; }
    virtual bool GetProgramNameIndexed(int32_t, int32_t, char*) { return false; }
    virtual bool CopyProgram(int32_t) { return false; }
    // Tells the host that the channel counts or the initial delay changed.
    virtual bool IoChanged();
    virtual bool NeedIdle();
    virtual bool SizeWindow(int32_t width, int32_t height);
    // The host's rate; an answer of 1 or more is stored (without SetSampleRate).
    virtual double UpdateSampleRate();
    // The host's block size; an answer of 1 or more is stored (without SetBlockSize).
    virtual int32_t UpdateBlockSize();
    virtual int32_t GetInputLatency();
    virtual int32_t GetOutputLatency();
    virtual platform::vst::AEffect* GetPreviousPlug(int32_t input);
    virtual platform::vst::AEffect* GetNextPlug(int32_t output);
    virtual void InputConnected(int32_t, bool) {}
    virtual void OutputConnected(int32_t, bool) {}
    virtual bool GetInputProperties(int32_t, platform::vst::VstPinProperties*) { return false; }
    virtual bool GetOutputProperties(int32_t, platform::vst::VstPinProperties*) { return false; }
    // kPlugCategSynth when the synth flag is set, else kPlugCategUnknown.
    virtual int32_t GetPlugCategory();
    virtual int32_t WillProcessReplacing();
    // kVstProcessLevel...: 4 while the host renders offline.
    virtual int32_t GetCurrentProcessLevel();
    virtual int32_t GetAutomationState();
    virtual void WantAsyncOperation(bool on) { SetFlag(platform::vst::effFlagsExtIsAsync, on); }
    virtual void HasExternalBuffer(bool on) { SetFlag(platform::vst::effFlagsExtHasBuffer, on); }
    virtual int32_t ReportCurrentPosition() { return 0; }
    virtual float* ReportDestinationBuffer() { return nullptr; }
    virtual bool OfflineRead(platform::vst::VstOfflineTask* task, int32_t option, bool readSource);
    virtual bool OfflineWrite(platform::vst::VstOfflineTask* task, int32_t option);
    virtual bool OfflineStart(platform::vst::VstAudioFile* files, int32_t numFiles, int32_t numNewFiles);
    virtual int32_t OfflineGetCurrentPass();
    virtual int32_t OfflineGetCurrentMetaPass();
    virtual bool OfflineNotify(platform::vst::VstAudioFile*, int32_t, bool) { return false; }
    virtual bool OfflinePrepare(platform::vst::VstOfflineTask*, int32_t) { return false; }
    virtual bool OfflineRun(platform::vst::VstOfflineTask*, int32_t) { return false; }
    virtual int32_t OfflineGetNumPasses() { return 0; }
    virtual int32_t OfflineGetNumMetaPasses() { return 0; }
    virtual void SetOutputSampleRate(float rate);
    virtual platform::vst::VstSpeakerArrangement* GetInputSpeakerArrangement();
    virtual platform::vst::VstSpeakerArrangement* GetOutputSpeakerArrangement();
    virtual bool GetHostVendorString(char* text);
    virtual bool GetHostProductString(char* text);
    virtual int32_t GetHostVendorVersion();
    virtual intptr_t HostVendorSpecific(int32_t a, intptr_t b, void* ptr, float opt);
    // 1 when the host answers yes, else 0.
    virtual int32_t CanHostDo(char* text);
    virtual void IsSynth(bool on) { SetFlag(platform::vst::effFlagsIsSynth, on); }
    virtual void NoTail(bool on) { SetFlag(platform::vst::effFlagsNoSoundInStop, on); }
    virtual int32_t GetHostLanguage();
    virtual void* OpenWindow(platform::vst::VstWindow* window);
    virtual bool CloseWindow(platform::vst::VstWindow* window);
    // The plug-in's folder as the host knows it (a char* owned by the host).
    virtual void* GetDirectory();
    // Asks the host to re-read names and values.
    virtual bool UpdateDisplay();
    virtual bool ProcessVariableIo(platform::vst::VstVariableIo*) { return false; }
    virtual bool SetSpeakerArrangement(platform::vst::VstSpeakerArrangement*, platform::vst::VstSpeakerArrangement*)
    {
        return false;
    }
    // Writes null into both and answers false.
    virtual bool GetSpeakerArrangement(platform::vst::VstSpeakerArrangement** input,
                                       platform::vst::VstSpeakerArrangement** output);
    // Stores both values directly, without SetBlockSize or SetSampleRate.
    virtual void SetBlockSizeAndSampleRate(int32_t size, float rate)
    {
        blockSize = size;
        sampleRate = rate;
    }
    virtual bool SetBypass(bool) { return false; }
    virtual bool GetEffectName(char*) { return false; }
    virtual bool GetErrorText(char*) { return false; }
    virtual bool GetVendorString(char*) { return false; }
    virtual bool GetProductString(char*) { return false; }
    virtual int32_t GetVendorVersion() { return 0; }
    virtual intptr_t VendorSpecific(int32_t, intptr_t, void*, float) { return 0; }
    // 1 yes, -1 no, 0 unknown.
    virtual int32_t CanDo(char*) { return 0; }
    virtual void* GetIcon() { return nullptr; }
    virtual bool SetViewPosition(int32_t, int32_t) { return false; }
    virtual int32_t GetTailSize() { return 0; }
    virtual int32_t FxIdle() { return 0; }
    virtual bool GetParameterProperties(int32_t, platform::vst::VstParameterProperties*) { return false; }
    virtual bool KeysRequired() { return false; }
    virtual int32_t GetVstVersion() { return platform::vst::kVstVersion2300; }
    virtual int32_t GetMidiProgramName(int32_t, platform::vst::MidiProgramName*) { return 0; }
    virtual int32_t GetCurrentMidiProgram(int32_t, platform::vst::MidiProgramName*) { return -1; }
    virtual int32_t GetMidiProgramCategory(int32_t, platform::vst::MidiProgramCategory*) { return 0; }
    virtual bool HasMidiProgramsChanged(int32_t) { return false; }
    virtual bool GetMidiKeyName(int32_t, platform::vst::MidiKeyName*) { return false; }
    virtual bool BeginSetProgram() { return false; }
    virtual bool EndSetProgram() { return false; }
    // A user gesture on a parameter starts and ends (audioMasterBeginEdit/EndEdit).
    virtual bool BeginEdit(int32_t index);
    virtual bool EndEdit(int32_t index);
    // False without a select record.
    virtual bool OpenFileSelector(platform::vst::VstFileSelect* select);
    virtual int32_t SetTotalSampleToProcess(int32_t value) { return value; }
    virtual int32_t GetNextShellPlugin(char*) { return 0; }
    virtual int32_t StartProcess() { return 0; }
    virtual int32_t StopProcess() { return 0; }
    virtual bool SetPanLaw(int32_t, float) { return false; }
    virtual int32_t BeginLoadBank(platform::vst::VstPatchChunkInfo*) { return 0; }
    virtual int32_t BeginLoadProgram(platform::vst::VstPatchChunkInfo*) { return 0; }

    // Speaker arrangements, allocated for exactly their channel count (an
    // 8-byte head and one speaker record per channel, zero-filled). Whatever
    // *arrangement held is freed first. False, with *arrangement null, when
    // the count is negative or the memory cannot be had.
    virtual bool AllocateArrangement(platform::vst::VstSpeakerArrangement** arrangement, int32_t channels);
    // Frees *arrangement (made by AllocateArrangement) and sets it to null.
    virtual bool DeallocateArrangement(platform::vst::VstSpeakerArrangement** arrangement);
    // Copies one speaker record; false when either is null.
    virtual bool CopySpeaker(platform::vst::VstSpeakerProperties* to, const platform::vst::VstSpeakerProperties* from);
    // Rebuilds *to as a copy of `from`; false when `from` is null or a step fails.
    virtual bool MatchArrangement(platform::vst::VstSpeakerArrangement** to,
                                  const platform::vst::VstSpeakerArrangement* from);

    // Sends a list of events to the host (audioMasterProcessEvents); true
    // when the host answers 1. Audio thread or GUI thread.
    bool SendVstEventsToHost(platform::vst::VstEvents* events);
};
