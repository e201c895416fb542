/*
 * Gives script tests an engine whose state they set by hand before a run and inspect after it.
 * BoundProgram ties a script program to a TestScriptEngine; the program then reaches the scanner,
 * the message text and the engine state through the virtual methods. Statements go to a
 * RecordingRuntime, which notes each one and answers a preset outcome, or to the library's own
 * runtime if useLibraryRuntime is set. Queued waits stay in a vector until they are purged or a
 * test takes them out.
 */
#pragma once

// A stand-in engine for the script library's tests: its own source scanner,
// name scanner and message text; engine state the tests set (controllers,
// keys, clock, slots, groups, slices, folders, events); a wait queue and a
// statement runtime that record what the scripts hand them.

#include "engine/base/EventRecords.h"
#include "engine/script/BuiltinNameScanner.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptMessageText.h"
#include "engine/script/ScriptNode.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptScanner.h"
#include "engine/script/ScriptStatementRuntime.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace scripttest
{

// The statements a script hands to the runtime, in order. Execute answers
// `outcome` and writes `result` into a result slot it is given.
class RecordingRuntime : public ScriptStatementRuntime
{
public:
    // One entry for each call. withResult tells whether the caller passed a slot, that is, whether
    // it wanted the statement's value.
    struct Call
    {
        int32_t kind = 0;
        int32_t line = 0;  // the statement's line as messages show it
        bool control = false; // an assignment to a control
        bool withResult = false;
    };

    ScriptStatementOutcome Execute(ScriptProgram& program, const ScriptStmtNode& statement,
                                   int32_t* slot) noexcept override
    {
        calls.push_back({statement.kind, program.runLine, false, slot != nullptr});
        if (slot != nullptr)
            *slot = result;
        return outcome;
    }
    // Assignments to controls have an outcome of their own, so a test can let other statements go
    // on and stop just here. The variable is not written.
    ScriptStatementOutcome AssignControl(ScriptProgram& program, const ScriptStmtNode& statement,
                                         ScriptVariable&) noexcept override
    {
        calls.push_back({statement.kind, program.runLine, true, false});
        return controlOutcome;
    }
    // The kinds alone in call order, so that a test can compare a whole run with one list.
    std::vector<int32_t> Kinds() const
    {
        std::vector<int32_t> kinds;
        for (const Call& c : calls)
            kinds.push_back(c.kind);
        return kinds;
    }

    std::vector<Call> calls;
    ScriptStatementOutcome outcome = ScriptStatementOutcome::CONTINUE;
    ScriptStatementOutcome controlOutcome = ScriptStatementOutcome::CONTINUE;
    int32_t result = 0;
};

// Answers the engine's queries from public fields. Indexes outside an array get a neutral 0, false
// or null, and parameters left without a name have no influence on the answer.
class TestScriptEngine : public ScriptEngine
{
public:
    // The reserve equals the default waitCapacity, so push_back stays within storage already
    // there. A test that raises waitCapacity above 64 loses that.
    TestScriptEngine() { waits.reserve(64); }

    ScriptScanner& GetSourceScanner() noexcept override { return scanner; }
    const BuiltinNameScanner& GetBuiltinNameScanner() const noexcept override { return names; }
    ScriptMessageText& GetScriptMessageText() noexcept override { return message; }
    ScriptStatementRuntime& GetStatementRuntime() noexcept override
    {
        return useLibraryRuntime ? DefaultScriptStatementRuntime() : runtime;
    }
    // Copies as many groups as fit and sets count to match: five groups with a capacity of 4 give
    // 4. A negative capacity counts as 0, so nothing is written. The note is stored first, which
    // shows that a refill was asked for even if no group fits.
    void FillNoteCallbackEvent(int32_t, int32_t, int32_t note, int32_t, int16_t& count, int16_t* buffer,
                               int32_t capacity) noexcept override
    {
        lastNote = note;
        count =
            static_cast<int16_t>(std::min<size_t>(groups.size(), static_cast<size_t>(std::max(capacity, 0))));
        std::copy_n(groups.begin(), count, buffer);
    }
    // Works like the note refill, but copies slots and remembers the channel in place of the note.
    void FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                               int32_t capacity) noexcept override
    {
        lastChannel = channel;
        count =
            static_cast<int16_t>(std::min<size_t>(slots.size(), static_cast<size_t>(std::max(capacity, 0))));
        std::copy_n(slots.begin(), count, buffer);
    }
    ScriptClock GetScriptClock() const noexcept override { return clock; }
    // Only controllerChannel has controllers; other channels read 0. Valid indexes run from 0 to
    // 128, one more than the 128 controllers of MIDI.
    int32_t GetControllerValue(int32_t channel, int32_t controller) const noexcept override
    {
        return channel == controllerChannel && controller >= 0 && controller < 129 ? controllers[controller] : 0;
    }
    bool IsControllerTouched(int32_t channel, int32_t controller) const noexcept override
    {
        return channel == controllerChannel && controller >= 0 && controller < 129 && touched[controller];
    }
    uint32_t GetKeyDurationSamples(int32_t key) const noexcept override
    {
        return key >= 0 && key < 128 ? keySamples[key] : 0;
    }
    int32_t GetSlotType(int32_t slot) const noexcept override
    {
        return slot >= 0 && slot < 64 ? slotTypes[slot] : 0;
    }
    int32_t GetProgramGroupCount(int32_t) const noexcept override { return groupCount; }
    int32_t GetProgramZoneCount(int32_t) const noexcept override { return zoneCount; }
    // A negative index asks for the total. Any other index gets programVoices when counting by
    // program and 0 otherwise.
    uint32_t GetActiveVoiceCount(int32_t index, bool byProgram) const noexcept override
    {
        return index < 0 ? totalVoices : (byProgram ? programVoices : 0);
    }
    // An id that the test did not enter in eventKinds has the kind 0.
    int32_t GetEventKind(int32_t id) const noexcept override
    {
        const auto it = eventKinds.find(id);
        return it != eventKinds.end() ? it->second : 0;
    }
    // Refuses with false once waitCapacity records are queued, so a test can lower the capacity to
    // see how a script copes with a full queue. The record is copied, but its event pointer still
    // refers to the caller's event, which must outlive it.
    bool ScriptQueueWait(const ScriptWaitRecord& wait) noexcept override
    {
        if (waits.size() >= waitCapacity)
            return false;
        waits.push_back(wait);
        return true;
    }
    // Drops the waits of one program and keeps the others in order. A dropped wait will not be
    // resumed, so its hold on the event is given back here, though not below 0. erase returns the
    // following element, which is why the iterator steps on only when nothing was removed.
    void PurgeScriptWaits(const ScriptProgram& program) noexcept override
    {
        for (auto it = waits.begin(); it != waits.end();)
            if (it->script == &program)
            {
                if (it->event != nullptr && it->event->holdCount > 0)
                    --it->event->holdCount;
                it = waits.erase(it);
            }
            else
                ++it;
    }
    // out is set in either case. For pitchedEvent a time of 500 becomes 1000 and the answer is
    // true; for other events the time comes back unchanged with false.
    bool ScriptChangeTimeWithPitch(int32_t id, int32_t, int32_t time, int32_t& out) noexcept override
    {
        out = time;
        if (id != pitchedEvent)
            return false;
        out = time * 2;
        return true;
    }
    // The match is exact, including case. Of several groups with the same name the first one is
    // found, and -1 means none.
    int32_t FindGroupByName(int32_t, const char* name) const noexcept override
    {
        for (size_t g = 0; g < groupNames.size(); ++g)
            if (groupNames[g] == name)
                return static_cast<int32_t>(g);
        return -1;
    }
    // snprintf cuts a name that is too long for capacity and still ends it with a zero byte.
    void CopyGroupName(int32_t, int32_t group, char* out, size_t capacity) const noexcept override
    {
        const char* name = group >= 0 && static_cast<size_t>(group) < groupNames.size()
                               ? groupNames[static_cast<size_t>(group)].c_str()
                               : "<non-existing group>";
        std::snprintf(out, capacity, "%s", name);
    }
    // Only group 0 is sliced, into four slices of 1000 each, so slice 2 starts at 2000.
    int32_t GetNumSlices(int32_t, int32_t group) const noexcept override { return group == 0 ? 4 : 0; }
    int32_t GetSliceStart(int32_t, int32_t group, int32_t slice) const noexcept override
    {
        return group == 0 ? slice * 1000 : 0;
    }
    int32_t GetSliceLength(int32_t, int32_t group, int32_t) const noexcept override { return group == 0 ? 1000 : 0; }
    // Gives out a pointer into loops, so what a script writes through it is there for the test to
    // read. As the method is const, loops has to be mutable.
    ZoneLoop* GetZoneLoopRecord(int32_t, int32_t group, int32_t loop) const noexcept override
    {
        return group == 0 && loop >= 0 && loop < 2 ? &loops[loop] : nullptr;
    }
    void CopyFolderText(int32_t which, int32_t, char* out, size_t capacity) const noexcept override
    {
        const char* folders[] = {"/install/", "/content/", "/patches/piano/"};
        std::snprintf(out, capacity, "%s", which >= 0 && which < 3 ? folders[which] : "");
    }

    // The message text, taken (the changed flag lowered); "" when unchanged.
    std::string TakeMessage()
    {
        char text[ScriptMessageText::CAPACITY] = {};
        return message.Take(text) ? std::string(text) : std::string();
    }

    ScriptScanner scanner;
    BuiltinNameScanner names;
    ScriptMessageText message;
    RecordingRuntime runtime;
    bool useLibraryRuntime = false; // run the library's statements instead of recording them
    std::vector<int16_t> groups; // what a note refill finds
    std::vector<int16_t> slots;  // what a midi_in refill finds
    int32_t lastNote = -1000;
    int32_t lastChannel = -1000;

    ScriptClock clock{44100.0f, 120.0f, 0, 88200, 4, 4, 0};
    int32_t controllerChannel = 0;
    int32_t controllers[129] = {};
    bool touched[129] = {};
    uint32_t keySamples[128] = {};
    int32_t slotTypes[64] = {};
    int32_t groupCount = 0;
    int32_t zoneCount = 0;
    uint32_t totalVoices = 0;
    uint32_t programVoices = 0;
    std::map<int32_t, int32_t> eventKinds;
    std::vector<ScriptWaitRecord> waits; // reserved: the queue never allocates on the run's thread
    size_t waitCapacity = 64;
    int32_t pitchedEvent = -1; // the event that sounds at twice the pitch
    std::vector<std::string> groupNames;
    mutable ZoneLoop loops[2];
};

// A program bound to a test engine, as an instrument script (program index
// 0, slot 0) with a condition list, or as a multi script without one.
struct BoundProgram
{
    // Bind gets the addresses of this object's own engine and condition list, so a BoundProgram
    // must not be copied or moved once it is built.
    explicit BoundProgram(bool withConditions = true)
    {
        program.Bind(&engine, withConditions ? 0 : -1, 0, withConditions ? &conditions : nullptr);
    }
    // Clear and compile; the error text afterwards.
    std::string Compile(const std::string& text)
    {
        // Clearing first removes what earlier compiles left, including their error. The result of
        // ScriptCompile is not needed, as a syntax error shows in errorText and an empty text
        // means success.
        program.Clear();
        program.ScriptCompile(text.c_str());
        return program.errorText.CStr();
    }
    int32_t CallbackCount() const
    {
        int32_t n = 0;
        for (const ScriptCallbackNode* c = program.callbacks; c != nullptr; c = c->next)
            ++n;
        return n;
    }
    // The body of the first callback of a type.
    const ScriptStmtNode* Body(int32_t type) const
    {
        for (const ScriptCallbackNode* c = program.callbacks; c != nullptr; c = c->next)
            if (c->kind == type)
                return c->body;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the engine and the conditions must stand before
    // the program that points to them.
    TestScriptEngine engine;
    std::vector<String> conditions;
    ScriptProgram program;
};

} // namespace scripttest
