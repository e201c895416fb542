#pragma once

// The plug-in base: the VST 2 effect that answers the host's questions about
// the instrument (parameters, programs, MIDI program names, pins, category,
// names, vendor, capabilities, the state chunk) by asking the engine's
// processor (ab/src/ProcessorBase.h) and translating between the host's
// records and that interface. It keeps no parameter or program data itself.
//
// Reaching the processor: the engine host's processor (the plug-in's
// ProcessorProxy chain) and that processor's GetProcessor, fetched again for
// every call. When either is missing, each operation gives the default its
// comment names and does nothing else.
//
// Ownership: the processor attached to the engine-host part belongs to the
// effect. The destructor detaches it (its host link cleared, so it does not
// reach back) and deletes it, which deletes the engine. The chunk buffer
// handed to the host stays valid until the next chunk call or destruction.
//
// HostInfo records what the host said about itself at construction: its
// product, vendor version, a host code and which capability words it answers.
//
// Threads: chunk, program and parameter-text operations on the host's GUI
// thread; GetParameter and SetParameter on any one thread at a time (the
// host's choice, the audio thread included). Two chunk transfers of one
// instance must not overlap. Nothing here locks.

#include "ab/src/VstEffectAdapter.h"

#include <cstdint>
#include <memory>

class GP_MemoryDataStream;
class ProcessorBase;

struct HostInfo
{
    static constexpr int32_t HOST_UNKNOWN = 0;
    static constexpr int32_t HOST_OVHOST = 1;
    static constexpr int32_t HOST_OV_DXI = 2;
    static constexpr int32_t HOST_CUBASE_OLD = 10;
    static constexpr int32_t HOST_CUBASE = 11;
    static constexpr int32_t HOST_NUENDO = 20;
    static constexpr int32_t HOST_LOGIC = 30;
    static constexpr int32_t HOST_AUDIO_EASE = 40;
    static constexpr int32_t HOST_OTHER = 99;

    int32_t hostId = HOST_UNKNOWN;
    char productString[80] = {};
    int32_t vendorVersion = 0;
    uint32_t canDoBits = 0; // one bit per word of CapabilityWords(), in order

    // Asks the host through the effect; with no effect, clears the record
    // except the capability bits.
    void Detect(VstEffectExt* effect);
    // The sixteen words, bit 0 first.
    static const char* const* CapabilityWords(int32_t& count) noexcept;
};

class PluginBase : public VstEffectAdapter
{
public:
    // Chunk buffer: initial size and growth step in bytes.
    static constexpr uint32_t CHUNK_STEP = 262144;

    // Negative counts take the product's (PluginDescriptor). Detects the host.
    PluginBase(platform::vst::AudioMasterCallback hostCallback, int32_t numPrograms, int32_t numParams);
    // Detaches and deletes the processor (and with it the engine).
    ~PluginBase() override;

    const HostInfo& GetHostInfo() const noexcept { return hostInfo; }
    // The engine's processor, or null.
    ProcessorBase* GetEngineProcessor() const;
    int32_t GetNumInputs() const noexcept { return effect.numInputs; }
    // Whether index is one of the host parameters, 0 to numParams - 1.
    bool HasParameter(int32_t index) const noexcept { return index >= 0 && index < GetNumParams(); }
    int32_t GetNumOutputs() const noexcept { return effect.numOutputs; }

    // Parameters (host index mapped to id and part). Indexes outside 0 to
    // numParams - 1 read as 0 and are not set; values are kept to 0..1 (not
    // a number as 0). Default 0.0 / nothing.
    float GetParameter(int32_t index) override;
    void SetParameter(int32_t index, float value) override;
    // The engine host's close step (CloseInstance).
    void Close() override;
    // Programs, for the instrument as a whole. Default 0 / nothing.
    int32_t GetProgram() override;
    void SetProgram(int32_t program) override;
    void SetProgramName(char* name) override;
    void GetProgramName(char* name) override;
    // Texts; buffers unchanged without a processor or for an index outside
    // 0 to numParams - 1.
    void GetParameterLabel(int32_t index, char* label) override;
    void GetParameterDisplay(int32_t index, char* text) override;
    void GetParameterName(int32_t index, char* text) override;
    // The state chunk: exactly what the processor's SaveState writes.
    // *data receives a buffer owned by the effect; answers its size, or 0
    // (and null) when there is no processor or the buffer cannot be had.
    int32_t GetChunk(void** data, bool isPreset) override;
    // Reads the host's bytes (never written); answers the bytes consumed, or
    // 0 when the processor refuses them as no state it wrote.
    int32_t SetChunk(void* data, int32_t byteSize, bool isPreset) override;
    bool StringToParameter(int32_t index, char* text) override;
    bool GetProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    bool CopyProgram(int32_t destination) override;
    bool GetInputProperties(int32_t index, platform::vst::VstPinProperties* properties) override;
    bool GetOutputProperties(int32_t index, platform::vst::VstPinProperties* properties) override;
    int32_t GetPlugCategory() override;
    bool GetEffectName(char* text) override;
    bool GetVendorString(char* text) override;
    bool GetProductString(char* text) override;
    int32_t GetVendorVersion() override;
    // The processor's answer; -1 without one.
    int32_t CanDo(char* text) override;
    bool GetParameterProperties(int32_t index, platform::vst::VstParameterProperties* properties) override;
    int32_t GetMidiProgramName(int32_t channel, platform::vst::MidiProgramName* name) override;
    int32_t GetCurrentMidiProgram(int32_t channel, platform::vst::MidiProgramName* name) override;
    int32_t GetMidiProgramCategory(int32_t, platform::vst::MidiProgramCategory*) override { return 0; }
    bool HasMidiProgramsChanged(int32_t) override { return false; }
    bool GetMidiKeyName(int32_t channel, platform::vst::MidiKeyName* key) override;

    // Engine-host notifications: program and display updates for the host.
    void NotifyChange1(intptr_t) override;
    void NotifyChange2(intptr_t, intptr_t) override;
    void NotifyChange3(intptr_t) override;
    void NotifyChange4(intptr_t index, intptr_t, intptr_t) override;

private:
    HostInfo hostInfo;
    // The stream of the last chunk handed out or taken in.
    std::unique_ptr<GP_MemoryDataStream> chunkStream;
};
