#pragma once

// Automation objects: one external control (a MIDI controller or a host
// parameter) bound to one tagged engine parameter, with a value range and
// optional soft takeover; and the list of them that every instrument slot,
// program and group owns.
//
// The control side is an address mode and an address (controller 0..127 or
// host parameter 0..1023); the parameter side is a tag with its addressing:
// the global program index, the group (-1 for program and slot parameters)
// and the module index inside its chain (-1 matches any). An incoming
// normalised value x becomes rangeFrom + (rangeTo - rangeFrom) * x and goes
// to the engine's parameter setter in normalised form, through the model's
// services (ModelServices::WriteAutomationValue), since the model sits below
// the engine.
//
// Soft takeover holds values back until the control has met the parameter's
// current value (currentValue, learned from the engine): the first value
// after a reset only decides from which side the control comes, and once it
// reaches the parameter (within 0.001) every later value passes until the
// engine resets the state.
//
// The engine's controller and host maps point at the objects inside these
// lists, so a list that changes must be followed by a rebuild of the maps
// of its slot (Engine::RebuildAutomationMaps) before MIDI or the host walks
// them again.
//
// Threads: the lists change on the control thread under the engine lock;
// ApplyValue runs where the engine's entry points run it (the audio thread
// for MIDI, under the engine lock for host parameters).

#include <cstddef>
#include <cstdint>
#include <vector>

class ModelServices;
class ParameterSink;
class ParameterSource;

class AutObj
{
public:
    static constexpr uint16_t VERSION = 0x60;

    // adressMode.
    static constexpr uint8_t MODE_UNKNOWN = 0;
    static constexpr uint8_t MODE_MIDI_CONTROLLER = 1;
    static constexpr uint8_t MODE_HOST_PARAMETER = 2;

    // takeoverState.
    static constexpr uint8_t TAKEOVER_UNDECIDED = 0;
    static constexpr uint8_t TAKEOVER_FROM_ABOVE = 1;
    static constexpr uint8_t TAKEOVER_FROM_BELOW = 2;
    static constexpr uint8_t TAKEOVER_CAUGHT = 3;
    // How close the control must come to the parameter to catch it.
    static constexpr float TAKEOVER_WINDOW = 0.001f;

    // Maps x (normalised, not clamped) into the range, runs soft takeover
    // and, when the value passes, sets applied and hands it to the engine.
    void ApplyValue(float x);
    // The range mapping and soft-takeover decision of ApplyValue alone:
    // true with the mapped value in value when it is to be written.
    bool TakeValue(float x, float& value) noexcept;

    // An AutObj element's values: stores the two indexes, then applies the
    // pairs it knows (version, adressMode, softTakeOver,
    // programSendFXIsInInsertChain, adress, parTag, objIdx, rangeFrom,
    // rangeTo); answers how many it recognised. An unknown parameter name
    // leaves parTag 0.
    int32_t ReadXml(int32_t programIndexOfOwner, int32_t groupIndexOfOwner, const ParameterSource& entries);
    // An assignment record of the older text patches (a MIDI controller or
    // host automation bound to a named parameter, with a module index or a
    // send derived from the name); answers how many pairs it recognised.
    int32_t ReadLegacyAssignment(const ParameterSource& entries, int32_t groupIndexOfOwner,
                                 int32_t programIndexOfOwner);
    // Whether the object can be written: its tag has a patch name, so that
    // it reads back as the same parameter.
    bool IsWritable() const noexcept;
    // The element's values in written order (adressMode as a word, when it
    // is one of the three; the flags; adress; parTag by its patch name;
    // objIdx; the range). Nothing for an object that is not writable.
    void WriteValues(ParameterSink& sink) const;

    uint8_t applied = 0;
    uint8_t adressMode = MODE_UNKNOWN;
    uint8_t softTakeOver = 0;
    uint8_t programSendFXIsInInsertChain = 0;
    uint16_t adress = 0;
    int32_t parTag = 0;
    int32_t programIndex = -1;
    int32_t groupIndex = -1;
    int32_t objIdx = -1;
    ModelServices* engine = nullptr; // set by the loaders; null writes nothing
    float rangeFrom = 0.0f;
    float rangeTo = 1.0f;
    float currentValue = 0.0f;
    uint8_t takeoverState = TAKEOVER_UNDECIDED;
    int32_t version = VERSION;
};

// The address mode word of the patch format; null for other modes.
const char* GetAutomationModeWord(int32_t mode) noexcept;

// An ordered list of automation objects (a slot's, a program's or a group's).
class AutomationList
{
public:
    int32_t Count() const noexcept { return static_cast<int32_t>(objects.size()); }
    bool IsEmpty() const noexcept { return objects.empty(); }
    AutObj& At(int32_t i) { return objects[static_cast<size_t>(i)]; }
    const AutObj& At(int32_t i) const { return objects[static_cast<size_t>(i)]; }
    // A fresh object (the defaults) at the end.
    AutObj& Append() { return objects.emplace_back(); }
    void RemoveAt(int32_t i) { objects.erase(objects.begin() + i); }
    // Fresh objects fill a list that grows.
    void Resize(int32_t count) { objects.resize(static_cast<size_t>(count < 0 ? 0 : count)); }
    void Clear() noexcept { objects.clear(); }

    std::vector<AutObj>::iterator begin() noexcept { return objects.begin(); }
    std::vector<AutObj>::iterator end() noexcept { return objects.end(); }
    std::vector<AutObj>::const_iterator begin() const noexcept { return objects.begin(); }
    std::vector<AutObj>::const_iterator end() const noexcept { return objects.end(); }

private:
    std::vector<AutObj> objects;
};
