#pragma once

// The processor base: an instrument or effect as the plug-in base sees it.
//
// The plug-in base (plugin/PluginBase.h) answers the host's program,
// parameter, pin, capability and chunk requests through this interface; the
// engine's EngineProcessor (engine/core/EngineProcessor.h) implements it. The
// defaults here answer "nothing special": capability words of a MIDI
// instrument, pins named after the product, one part, parameters 0..1 shown
// with three decimals, no state.
//
// Parts and host indices. A processor may offer its parameters per part (MIDI
// channel). With multiPartParameters set, Open builds two tables that map
// between the host's flat parameter index and (parameter, part) pairs: a
// parameter whose info says part -1 exists once per part and takes G host
// indices (G = the number of parts), every other parameter one. Without it,
// the host index is the parameter and the part is 0.
//
// Counts (parameters, programs, parts) and the product name come from the
// process-wide PluginDescriptor that the product fills at static
// initialisation.
//
// Threads: the host's GUI thread (or whichever thread asks); nothing here
// locks. Subclasses say what their operations lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class GP_DataStream;

// The product's description: filled once by the product's static
// initialisation (plugin/ProductInfo.cpp) before any processor exists and
// read-only afterwards. Until then a processor has no parameters, one
// program and one part.
struct PluginDescriptor
{
    const char* productName = "";
    int32_t vendorVersion = 0;
    int32_t parameterCount = 0;
    int32_t programCount = 1;
    int32_t midiChannelCount = 1; // parts that parameters and programs are kept for
};

// The process-wide record (constructed on first use, so static
// initialisation of any module may fill it).
PluginDescriptor& GetPluginDescriptor() noexcept;

// A pin (input or output channel) as the host sees it.
struct PinInfo
{
    static constexpr int32_t NAME_CAPACITY = 64; // bytes, terminator included
    static constexpr uint32_t FLAG_ACTIVE = 1;
    static constexpr uint32_t FLAG_STEREO = 2;
    static constexpr uint32_t FLAG_SPEAKER = 4;

    int32_t maxNameLength = 0; // characters the caller wants; at most NAME_CAPACITY - 1 are kept
    char name[NAME_CAPACITY] = {};
    uint32_t flags = 0;
};

// A parameter's description. The caller sets maxNameLength (0: no name
// wanted) and the fields it wants to see defaulted; GetParameterInfo fills the
// rest. Fields the processor base does not read keep what the caller put
// there unless a row below says otherwise.
struct ParameterInfo
{
    int32_t maxNameLength = 0;
    std::string name;
    std::string unit;
    int32_t word = 0; // untouched by the base
    bool flag = false; // set true by the base
    uint8_t flagBytes[2] = {};
    int32_t part = 0; // -1: the parameter exists once for every part
    int32_t group = 0; // negative: group 0, with the ordinal as number
    int32_t number = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.5f;
    int32_t stepCount = 0; // 2: a switch; above 2: that many integer steps; below 2: continuous
    int32_t reserved[3] = {};
    int32_t reservedWord = -1;
    int32_t id = 0;
};

class ProcessorBase
{
public:
    ProcessorBase() = default;
    virtual ~ProcessorBase() = default;
    ProcessorBase(const ProcessorBase&) = delete;
    ProcessorBase& operator=(const ProcessorBase&) = delete;

    // Builds the parameter maps (BuildParameterMap); true.
    virtual bool Open();
    // 1 yes, -1 no, 0 unknown.
    virtual int32_t CanDo(const char* word);
    // Name: the product name, cut to or padded with zero bytes to the
    // record's maximum name length; flags active and stereo.
    virtual void GetInputPinInfo(int32_t index, PinInfo& info);
    virtual void GetOutputPinInfo(int32_t index, PinInfo& info);

    virtual int32_t GetNumParts();
    // "MIDI-Chan. %2d" with the part, into text (capacity bytes, terminated).
    virtual void GetPartName(int32_t part, char* text, size_t capacity);

    virtual int32_t GetNumPrograms();
    // A part of -1 means the instrument as a whole, a program of -1 its
    // current program. Program names are written as a terminated text of at
    // most maxLength bytes, terminator included.
    virtual int32_t GetProgram(int32_t part) = 0;
    virtual void SetProgram(int32_t part, int32_t program) = 0;
    virtual bool CopyProgram(int32_t, int32_t) { return false; }
    virtual void GetProgramName(int32_t part, int32_t program, int32_t maxLength, char* text) = 0;
    virtual void SetProgramName(int32_t part, int32_t program, const char* text) = 0;

    // The description's parameter count for part 0, none for other parts.
    virtual int32_t GetNumParameters(int32_t part);
    virtual void GetParameterInfo(int32_t id, ParameterInfo& info);
    // SetParameterValue(a3, a4, a2, a1); true. The last two are not used.
    virtual bool SetParameterValueEx(int32_t a1, int32_t a2, int32_t a3, float a4, int32_t a5, int32_t a6);
    // GetParameterValue(id, part) as "%1.3f" into text (capacity bytes).
    virtual void GetParameterDisplay(int32_t id, int32_t part, char* text, size_t capacity);
    // minimum + normalized × (maximum - minimum) of the parameter's info, "%1.3f".
    virtual void GetParameterValueText(int32_t id, float normalized, char* text, size_t capacity);
    // Reads a number from text; false (out untouched) when none can be read,
    // else out = the number normalised into the parameter's range.
    virtual bool StringToParameter(int32_t id, const char* text, float& out);
    virtual float GetParameterValue(int32_t id, int32_t part) = 0;
    virtual void SetParameterValue(int32_t id, float value, int32_t part, int32_t flag) = 0;
    // The name as a terminated text of at most maxLength bytes into text.
    virtual void GetParameterName(int32_t id, int32_t maxLength, char* text) = 0;

    // State: size in bytes, -1 for "no state"; save and load through the
    // framework's typed data stream.
    virtual int32_t GetStateSize() { return -1; }
    virtual bool SaveState(GP_DataStream&, bool) { return false; }
    virtual bool LoadState(GP_DataStream&, bool) { return false; }
    // A key's name into name (capacity bytes); 0 when the key has none.
    virtual int32_t GetMidiKeyName(int32_t, int32_t, int32_t, char*, size_t) { return 0; }
    // The editor closed.
    virtual void OnEditorClosed() {}

    // Host index -> (parameter, part).
    virtual void MapParameter(int32_t hostIndex, int32_t& parameter, int32_t& part);
    // (parameter, part) -> host index.
    virtual int32_t UnmapParameter(int32_t parameter, int32_t part);

    bool GetMultiPartParameters() const noexcept { return multiPartParameters; }

protected:
    // Rebuilds both tables when multiPartParameters is set; nothing otherwise.
    void BuildParameterMap();
    void SetMultiPartParameters(bool on) noexcept { multiPartParameters = on; }

private:
    // The group and number a parameter's per-part keys use.
    void KeyOf(int32_t ordinal, const ParameterInfo& info, int32_t& group, int32_t& number) const;
    int32_t PartCount();

    std::vector<std::map<int32_t, int32_t>> partMaps; // per group: key -> host index
    std::vector<int32_t> hostParameterTable; // host index -> parts × parameter + part
    bool multiPartParameters = false;
};
