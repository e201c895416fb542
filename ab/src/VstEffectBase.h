#pragma once

// The VST 2 effect object: owner of the AEffect record that the host receives
// and the place where every host call becomes a virtual operation.
//
// Design note. The host sees one AEffect record per instance and calls the
// five entry points stored in it (dispatcher, accumulating process,
// replacing process, set parameter, get parameter). Each entry finds this
// object through the record's `object` field and makes one virtual call. The
// dispatcher of this class handles opcodes 0 to 24 (the basic interface);
// VstEffectExt (ab/src/VstEffectExt.h) handles 25 to 76. The defaults answer
// "not supported"; the classes above give the plug-in its behaviour:
//   VstEffectBase -> VstEffectExt -> VstEffectAdapter (audio, events, rate,
//   block size, switch on/off) -> the plug-in library's PluginBase and shell.
//
// Rules at the boundary:
//   - `value` and the dispatcher's answer are pointer-sized: pointers travel
//     in them (speaker arrangements, the host's answers to time and window
//     requests).
//   - No exception ever reaches the host: the entry points catch everything
//     and answer a failure (0, silence for the replacing call).
//   - A null text or record pointer from the host is answered as a failure
//     instead of being written through.
//   - effClose runs Close(), deletes the object and answers 1; the record is
//     dead afterwards.
//
// Threads: the dispatcher runs on the host's GUI thread (effProcessEvents and
// effMainsChanged where the host chooses), the process entries on its audio
// thread. This class holds no lock; the engine host serialises the audio
// path against configuration.

#include "platform/vst/PF_Vst2.h"

#include <cstdint>

class VstEditor;

class VstEffectBase
{
public:
    // Characters that the value-to-text operations write, before the NUL.
    static constexpr int32_t VALUE_TEXT_CHARS = 8;

    // Fills the AEffect record: magic 'VstP', the five entry points, the two
    // counts, 1 input, 2 outputs, no flags, ioRatio 1, object = this, id
    // 'NoEf', version 1, everything else zero. `hostCallback` may be null:
    // every host query then answers its documented default.
    VstEffectBase(platform::vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams) noexcept;
    // Deletes the editor when one is set.
    virtual ~VstEffectBase();
    VstEffectBase(const VstEffectBase&) = delete;
    VstEffectBase& operator=(const VstEffectBase&) = delete;

    // Parameters: values 0 to 1. Defaults do nothing and answer 0.
    virtual void SetParameter(int32_t index, float value);
    virtual float GetParameter(int32_t index);
    // SetParameter, then tells the host (audioMasterAutomate).
    virtual void SetParameterAutomated(int32_t index, float value);

    // Accumulating process: adds into the outputs. Audio thread.
    virtual void Process(float** inputs, float** outputs, int32_t frames) = 0;
    // Replacing process: overwrites the outputs. Audio thread. Default: nothing.
    virtual void ProcessReplacing(float** inputs, float** outputs, int32_t frames);

    // Opcodes 0 to 24; every other opcode answers 0.
    virtual intptr_t Dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    virtual void Open() {}
    virtual void Close() {}

    virtual int32_t GetProgram() { return curProgram; }
    virtual void SetProgram(int32_t program) { curProgram = program; }
    // Texts: the host's buffers; defaults write an empty string.
    virtual void SetProgramName(char* name);
    virtual void GetProgramName(char* name);
    virtual void GetParameterLabel(int32_t index, char* label);
    virtual void GetParameterDisplay(int32_t index, char* text);
    virtual void GetParameterName(int32_t index, char* text);
    virtual float GetVu() { return 0.0f; }
    // State chunk: *data receives a pointer owned by the effect; answers its
    // size in bytes. Defaults: 0.
    virtual int32_t GetChunk(void** data, bool isPreset);
    virtual int32_t SetChunk(void* data, int32_t byteSize, bool isPreset);

    virtual void SetSampleRate(float rate) { sampleRate = rate; }
    virtual void SetBlockSize(int32_t size) { blockSize = size; }
    // Switched off (effMainsChanged 0) and on (effMainsChanged 1).
    virtual void Suspend() {}
    virtual void Resume() {}

    virtual void SetUniqueId(int32_t id) { effect.uniqueID = id; }
    virtual void SetNumInputs(int32_t n) { effect.numInputs = n; }
    virtual void SetNumOutputs(int32_t n) { effect.numOutputs = n; }
    virtual void HasVu(bool on) { SetFlag(platform::vst::effFlagsHasVu, on); }
    virtual void HasClip(bool on) { SetFlag(platform::vst::effFlagsHasClip, on); }
    virtual void CanMono(bool on) { SetFlag(platform::vst::effFlagsCanMono, on); }
    virtual void CanProcessReplacing(bool on) { SetFlag(platform::vst::effFlagsCanReplacing, on); }
    virtual void ProgramsAreChunks(bool on) { SetFlag(platform::vst::effFlagsProgramChunks, on); }
    virtual void SetRealtimeQualities(int32_t q) { effect.realQualities = q; }
    virtual void SetOfflineQualities(int32_t q) { effect.offQualities = q; }
    // Latency in host frames, reported to the host through the record.
    virtual void SetInitialDelay(int32_t frames) { effect.initialDelay = frames; }

    virtual float GetSampleRate() { return sampleRate; }
    virtual int32_t GetBlockSize() { return blockSize; }

    // Host queries of the basic interface.
    // The host's interface version; 1 without a host or for an answer of 0.
    virtual int32_t GetMasterVersion();
    virtual int32_t GetCurrentUniqueId();
    virtual void MasterIdle();
    // True when the host answers 0 to audioMasterPinConnected, or without a host.
    virtual bool IsInputConnected(int32_t index);
    virtual bool IsOutputConnected(int32_t index);

    // Value-to-text: VALUE_TEXT_CHARS characters and a NUL into `text`. They
    // call each other through the object, so overriding FloatToString or
    // GetSampleRate changes the others.
    // "-oo" for 0 and below, else FloatToString(20 log10 value).
    virtual void DbToString(float value, char* text);
    // Frequency of a period of `samples` frames at the current rate.
    virtual void HzToString(float samples, char* text);
    // Duration of `samples` frames in milliseconds.
    virtual void MsToString(float samples, char* text);
    // Exactly 8 characters: sign, integer digits, point, then fraction digits
    // (0.5 -> "0.500000", 100 -> "100.0000", -0.25 -> "-0.25000"). Numbers
    // whose integer part does not fit ("10000000" and up, "-1000000" and
    // down) write "Huge!"; NaN writes "NaN".
    virtual void FloatToString(float value, char* text);
    // "%7d" ("     42"); "Huge!" when the number needs more than 8 characters.
    virtual void LongToString(int32_t value, char* text);

    // The record handed to the host; its address never changes.
    platform::vst::AEffect* GetAEffect() noexcept { return &effect; }
    platform::vst::AudioMasterCallback GetHostCallback() const noexcept { return hostCallback; }
    // Registers the instance's editor (owned from now on); null unregisters
    // without deleting.
    void SetEditor(VstEditor* newEditor) noexcept { editor = newEditor; }
    int32_t GetNumPrograms() const noexcept { return numPrograms; }
    int32_t GetNumParams() const noexcept { return numParams; }

    // The object behind a record filled by this class, or null.
    static VstEffectBase* FromAEffect(platform::vst::AEffect* record) noexcept;

    // The five entry points stored in the record.
    static intptr_t DispatcherEntry(platform::vst::AEffect* record, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt) noexcept;
    // Audio thread.
    static void ProcessEntry(platform::vst::AEffect* record, float** inputs, float** outputs,
                             int32_t frames) noexcept;
    // Audio thread.
    static void ProcessReplacingEntry(platform::vst::AEffect* record, float** inputs, float** outputs,
                                      int32_t frames) noexcept;
    static void SetParameterEntry(platform::vst::AEffect* record, int32_t index, float value) noexcept;
    static float GetParameterEntry(platform::vst::AEffect* record, int32_t index) noexcept;

protected:
    // One call of the host callback; 0 without a host.
    intptr_t CallHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    bool HasHost() const noexcept { return hostCallback != nullptr; }
    void SetFlag(int32_t bit, bool on) noexcept;

    float sampleRate = 44100.0f;
    VstEditor* editor = nullptr; // owned
    platform::vst::AudioMasterCallback hostCallback;
    int32_t numPrograms;
    int32_t numParams;
    int32_t curProgram = 0;
    int32_t blockSize = 1024;
    platform::vst::AEffect effect;
};
