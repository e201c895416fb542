// The script side of the event and job statements: what reaches the
// engine's back ends after the checks and conversions, and the warnings.
// The engine here records the calls.

#include "ScriptRunTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace scripttest;

namespace
{
// One recorded call: its name and the arguments the test cares about, held as doubles so that
// integers and floats fit one list.
struct Sent
{
    std::string what;
    std::vector<double> values;
};

// Stands in for the engine's back ends. Played notes land in a single record, most other calls go
// through Record into sent, and the public fields let a test choose the answers: heldId decides
// which event is found, full makes playing fail.
class EventEngine : public TestScriptEngine
{
public:
    EventEngine() { sent.reserve(64); }

    EventRecord* ScriptPlayNote(const EventRecord& prepared) noexcept override
    {
        // A null result is how the script side learns that the event queue has no room.
        if (full)
            return nullptr;
        played = prepared;
        // The fixed id lets a test recognise this note in the script's return value and in the
        // note-off queued for it.
        played.id = 500;
        return &played;
    }
    bool ScriptQueueNoteOff(EventRecord& event, int32_t time) noexcept override
    {
        Record("note-off", {static_cast<double>(event.id), static_cast<double>(time)});
        return true;
    }
    // Answers for one id, heldId, and returns the played record whatever id that record carries. A
    // test uses it to say that an event is still held, not to supply that event's contents.
    const EventRecord* ScriptFindEvent(uint32_t id) const noexcept override
    {
        return id == heldId ? &played : nullptr;
    }
    bool ScriptChangeNote(uint32_t id, int32_t, int32_t note) noexcept override
    {
        Record("note", {static_cast<double>(id), static_cast<double>(note)});
        return true;
    }
    // The second argument is left out of the record, so the values are id, kind, relative as 1 or
    // 0, and the converted value.
    void ScriptChangeEventParam(ScriptEventSelector id, int32_t, int32_t kind, bool relative,
                                float value) noexcept override
    {
        Record("param", {static_cast<double>(id), static_cast<double>(kind), relative ? 1.0 : 0.0, value});
    }
    bool ScriptSetController(int32_t channel, int32_t, int32_t, int32_t status, int32_t number, int32_t value,
                             int32_t) noexcept override
    {
        Record("controller", {static_cast<double>(channel), static_cast<double>(status),
                              static_cast<double>(number), static_cast<double>(value)});
        return true;
    }
    bool ScriptSetMidi(int32_t, int32_t channel, int32_t status, int32_t data1, int32_t data2,
                       int32_t) noexcept override
    {
        Record("midi", {static_cast<double>(channel), static_cast<double>(status), static_cast<double>(data1),
                        static_cast<double>(data2)});
        return true;
    }
    bool ScriptFileExists(const char* path) noexcept override { return std::string(path) == "/found.nki"; }
    // The path, the third number and the float are not recorded. A test sees kind, target, a0 and
    // a1.
    bool ScriptPostJob(int32_t kind, int32_t target, const char*, int32_t a0, int32_t a1, int32_t,
                       float) noexcept override
    {
        Record("job", {static_cast<double>(kind), static_cast<double>(target), static_cast<double>(a0),
                       static_cast<double>(a1)});
        return true;
    }
    // Output 2 is the one active output, with two channels and id 9. The different index and id
    // let the tests tell addressing by index from addressing by id.
    int32_t GetOutputChannelCount(int32_t output) const noexcept override { return output == 2 ? 2 : 0; }
    int32_t GetOutputId(int32_t output) const noexcept override { return output == 2 ? 9 : -1; }

    void Record(const char* what, std::vector<double> values)
    {
        // Calls beyond the 64 reserved entries are dropped, so sent never grows past its first
        // allocation.
        if (sent.size() < sent.capacity())
            sent.push_back({what, std::move(values)});
    }

    EventRecord played;
    uint32_t heldId = 0;
    bool full = false;
    std::vector<Sent> sent;
};

// A script on the recording engine: an instrument script (program 0, slot
// 0) or a multi script.
struct EventRun
{
    explicit EventRun(const std::string& text, bool instrument = true)
    {
        // Program index -1 and null conditions make it a multi script. Binding and the engine
        // settings come before the compile and the init callback, which work against them.
        program.Bind(&engine, instrument ? 0 : -1, 0, instrument ? &conditions : nullptr);
        engine.useLibraryRuntime = true;
        engine.groupCount = 4;
        program.ScriptCompile(text.c_str());
        // The compile error is kept as text for the test to assert on, because a constructor
        // cannot stop the test itself. The init callback runs in either case.
        error = program.errorText.CStr();
        program.RunCallback(callbacktype::INIT, nullptr);
    }
    // Triggers the note callback with a fixed parent: id 77, channel 3, velocity 100. The same
    // record is reused on each call, so anything else a script changed in it carries over.
    int32_t Note(int32_t key = 60, int32_t time = 100)
    {
        note.note = static_cast<int16_t>(key);
        note.velocity = 100;
        note.channel = 3;
        note.polySlot = 0;
        note.id = 77;
        note.time = time;
        return program.RunCallback(callbacktype::NOTE, &note);
    }
    std::string Message() { return engine.TakeMessage(); }

    // The engine and the conditions are declared before the program that is bound to them, so they
    // are destroyed after it.
    EventEngine engine;
    std::vector<String> conditions;
    ScriptProgram program;
    std::string error;
    EventRecord note;
};

// The script asks for note 200, which is clamped to 127, and for duration -1, which stores the
// parent's id 77 in releaseWithId instead of queuing a note-off.
TEST(ScriptPlayNote, ClampsWarnsAndTiesANegativeDurationToTheParent)
{
    EventRun run("on init\ndeclare $id\nend on\non note\n$id := play_note(200, 100, 0, -1)\nend on\n");
    ASSERT_EQ(run.error, "");
    run.engine.heldId = 77; // the parent is still held
    run.Note();
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: play_note: 'note' parameter out of range!");
    EXPECT_EQ(run.engine.played.note, 127);
    EXPECT_EQ(run.engine.played.releaseWithId, 77u) << "tied to the note that triggered the callback";
    EXPECT_EQ(run.engine.played.parentId, 77u);
    EXPECT_EQ(run.engine.played.channel, 3);
    EXPECT_EQ(run.engine.played.time, 100);
    EXPECT_EQ(run.program.ReadVariable(run.program.ResolveName("$id"), 0, 0), 500);
    EXPECT_NE(run.program.runState & runstate::PLAYED_NOTE, 0);

    // Without a held parent the tied note is not played at all.
    run.engine.heldId = 0;
    // A fresh record has note -1, so finding -1 after the run shows that the engine was not asked
    // to play.
    run.engine.played = EventRecord();
    run.Note();
    EXPECT_EQ(run.engine.played.note, -1);
}

// Velocity 0 is raised to 1 with a warning. The 2000 microseconds of offset are 88.2 samples at
// 44100 Hz, cut to 88, and they do not move the note-off: it is expected at 143, which is 43 after
// the parent's time of 100.
TEST(ScriptPlayNote, ADurationQueuesItsNoteOffAndAFullQueueEndsTheRun)
{
    EventRun run("on init\ndeclare $after\nend on\non note\nplay_note(60, 0, 2000, 1000)\n$after := 1\nend on\n");
    ASSERT_EQ(run.error, "");
    run.Note(61, 100);
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: play_note: 'velocity' parameter out of range!");
    EXPECT_EQ(run.engine.played.velocity, 1);
    EXPECT_EQ(run.engine.played.startOffset, 88) << "2000 microseconds at 44100 Hz";
    EXPECT_EQ(run.engine.played.flags & EVENT_ENDING, 0);
    ASSERT_EQ(run.engine.sent.size(), 1u);
    EXPECT_EQ(run.engine.sent[0].values, (std::vector<double>{500, 100 + 43}));

    run.engine.full = true;
    // The first run set $after to 1, so it is put back to 0 before checking that the second run
    // stops at play_note.
    static_cast<ScriptIntVariable*>(run.program.GetVariable(run.program.ResolveName("$after")))->value = 0;
    run.Note();
    // The velocity warning comes up in this run too, but the overflow text is published later and
    // replaces it.
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: event queue overflow!");
    EXPECT_EQ(run.program.ReadVariable(run.program.ResolveName("$after"), 0, 0), 0) << "the run ended";
}

// Each change reaches the engine as a factor or a fraction: volume -6000 becomes 0.5, tune 1200000
// becomes 2.0 and pan 700 becomes 0.7. The last script argument arrives as the relative flag. A
// note change addressed by marks is refused with a warning, so three calls are recorded, not four.
TEST(ScriptEventChanges, ValuesAreConvertedAndMarksCannotAddressANote)
{
    EventRun run("on note\nchange_vol($EVENT_ID, -6000, 1)\nchange_tune($EVENT_ID, 1200000, 0)\n"
                 "change_pan($EVENT_ID, 700, 1)\nchange_note(by_marks($MARK_1), 200)\nend on\n");
    ASSERT_EQ(run.error, "");
    run.Note();
    ASSERT_EQ(run.engine.sent.size(), 3u) << "change_note by marks reaches nothing";
    EXPECT_EQ(run.engine.sent[0].values, (std::vector<double>{77, 0, 1, 0.5}));
    EXPECT_EQ(run.engine.sent[1].values, (std::vector<double>{77, 2, 0, 2.0}));
    // 0.7 has no exact float form, so the value widened to double needs a tolerance, unlike 0.5
    // and 2.0.
    EXPECT_NEAR(run.engine.sent[2].values[3], 0.7, 1e-6);
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: change_note: event adressing via marks not allowed!");
}

TEST(ScriptEventChanges, DisallowingAllThenAllowingOneLeavesOnlyThatGroup)
{
    EventRun run("on note\ndisallow_group(-1)\nallow_group(2)\nallow_group(4)\nend on\n");
    ASSERT_EQ(run.error, "");
    run.Note();
    // The loop runs past the program's 4 groups on purpose: disallow_group(-1) also marks the
    // indices above them. Group 4 stays disallowed because the valid indices are 0 to 3 and
    // allow_group(4) changes nothing.
    for (int32_t g = 0; g < 10; ++g)
        EXPECT_EQ(run.note.IsGroupDisallowed(g), g != 2) << g;
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: wrong group index in allow_group!") << "the program has 4 groups";
}

// Two of the five calls in the note callback pass. Controller 128 takes 8192 but not 8193 and goes
// out with status 0xE0, the MIDI pitch bend. Controller 129 and RPN address 16384, one above the
// 14-bit maximum, are refused. The channel, 3, comes from the triggering note.
TEST(ScriptControllers, RangesAndChannelsAreCheckedBeforeAnythingIsSent)
{
    EventRun run("on init\ndeclare ui_knob $k (0, 10, 1)\nend on\n"
                 "on note\nset_controller(128, 8192)\nset_controller(128, 8193)\nset_controller(129, 0)\n"
                 "set_rpn(16384, 0)\nset_nrpn(5, 16383)\nend on\n"
                 "on ui_control($k)\nset_controller(7, 1)\nend on\n");
    ASSERT_EQ(run.error, "");
    run.Note();
    ASSERT_EQ(run.engine.sent.size(), 2u);
    EXPECT_EQ(run.engine.sent[0].values, (std::vector<double>{3, 0xE0, 128, 8192}));
    EXPECT_EQ(run.engine.sent[1].values, (std::vector<double>{3, STATUS_NRPN, 5, 16383}));

    // A ui_control event has no MIDI channel: nothing is sent, with a warning.
    UiControlRecord ui;
    ui.scriptCallback = nullptr;
    // The records and the pending warning of the note run are cleared, so what follows can only
    // come from the control callback.
    run.engine.sent.clear();
    run.Message();
    // The program keeps its callbacks in a linked list. The control's node is looked up there
    // because the record has to name the callback to run.
    const ScriptCallbackNode* callback = run.program.callbacks;
    while (callback != nullptr && callback->kind != callbacktype::UI_CONTROL)
        callback = callback->next;
    ASSERT_NE(callback, nullptr);
    ui.scriptCallback = callback;
    run.program.RunCallback(callbacktype::UI_CONTROL, &ui);
    EXPECT_TRUE(run.engine.sent.empty());
    EXPECT_EQ(run.Message(), "SCRIPT WARNING: set_controller: the event has no MIDI channel (nothing sent)");
}

// Out-of-range commands and bytes are clamped and still sent, while a bad channel stops the call.
// Command 300 becomes 255, yet 256 passes and widens the byte range to 16383, so 20000 becomes
// 16383 there, whereas 200 under command 144 becomes 127. Where both bytes are wrong, the warning
// for the second is the one left to read.
TEST(ScriptControllers, SetMidiClampsCommandAndBytes)
{
    struct Case
    {
        const char* call;
        std::vector<double> sent; // empty: nothing sent
        const char* warning;
    };
    const Case cases[] = {
        {"set_midi(0, 300, 1, 1)", {0, 255, 1, 1}, "set_midi: invalid parameter (command) - using FFh instead"},
        {"set_midi(2, 256, 20000, -3)", {2, 256, 16383, 0}, "set_midi: invalid parameter (byte2) - using 0 instead"},
        {"set_midi(1, 144, 200, 64)", {1, 144, 127, 64}, "set_midi: invalid parameter (byte1) - using 7Fh instead"},
        {"set_midi(64, 144, 60, 64)", {}, "set_midi: invalid parameter (channel)"},
    };
    for (const Case& c : cases)
    {
        // A multi script is used here, and the channel sent is the one in the call: it differs
        // from the 0 of the incoming event in two of the cases.
        EventRun run(std::string("on midi_in\n") + c.call + "\nend on\n", false);
        ASSERT_EQ(run.error, "") << c.call;
        MidiEventRecord midi;
        midi.channel = 0;
        run.program.RunCallback(callbacktype::MIDI_IN, &midi);
        if (c.sent.empty())
            EXPECT_TRUE(run.engine.sent.empty()) << c.call;
        else
        {
            ASSERT_EQ(run.engine.sent.size(), 1u) << c.call;
            EXPECT_EQ(run.engine.sent[0].values, c.sent) << c.call;
        }
        EXPECT_EQ(run.Message(), std::string("SCRIPT WARNING: ") + c.warning) << c.call;
    }
}

// Each refused call must post nothing and leave its own warning. Slot 64 is out of bounds, while
// -1 is accepted by _unload_slot and passed on unchanged. The existence check compares the path
// alone, so "/found.nki" also serves as the sample file.
TEST(ScriptJobs, FilesSlotsAndOutputsAreCheckedBeforeAJobIsPosted)
{
    struct Case
    {
        const char* call;
        std::vector<double> job; // kind, target, a0, a1; empty: nothing posted
        const char* warning;     // "" none
    };
    // In _load_ir_sample_m a last argument of 1 turns 9 into output 2, the one whose id is 9, and
    // the target becomes 8192 + 2. With 0 the number is the output's index, so 3 is in range but
    // not active.
    const Case cases[] = {
        {"_load_patch(\"/found.nki\", 5)", {215, -1, 5, 0}, ""},
        {"_load_patch(\"/missing.nki\", 5)", {}, "patch file not found or not loadable"},
        {"_load_patch(\"/found.nki\", 70)", {}, "_load_patch(): slot index out of bounds"},
        {"_unload_slot(-1)", {217, -1, -1, 0}, ""},
        {"_unload_slot(64)", {}, "_unload_slot(): slot index out of bounds"},
        {"_reset_engine(3)", {216, -1, 3, 0}, ""},
        {"_load_ir_sample_m(\"/found.nki\", 9, 1, 1)", {291, 8192 + 2, 1, 0}, ""},
        {"_load_ir_sample_m(\"/found.nki\", 70, 1, 0)", {}, "_load_ir_sample_m(): output channel index out of bounds"},
        {"_load_ir_sample_m(\"/found.nki\", 3, 1, 0)", {}, "_load_ir_sample_m(): output channel not active"},
        {"_load_ir_sample_m(\"/found.nki\", 2, 4, 0)", {}, "_load_ir_sample_m(): effect slot index out of bounds"},
        {"_load_ir_sample_m(\"/none.wav\", 2, 1, 0)", {}, "IR sample not found or not loadable"},
    };
    for (const Case& c : cases)
    {
        EventRun run(std::string("on midi_in\n") + c.call + "\nend on\n", false);
        ASSERT_EQ(run.error, "") << c.call;
        MidiEventRecord midi;
        run.program.RunCallback(callbacktype::MIDI_IN, &midi);
        if (c.job.empty())
            EXPECT_TRUE(run.engine.sent.empty()) << c.call;
        else
        {
            ASSERT_EQ(run.engine.sent.size(), 1u) << c.call;
            EXPECT_EQ(run.engine.sent[0].values, c.job) << c.call;
        }
        // Here an empty string means that no message is waiting, so cases without a warning check
        // that too.
        EXPECT_EQ(run.Message(), *c.warning != '\0' ? std::string("SCRIPT WARNING: ") + c.warning : "") << c.call;
    }

    // The instrument form targets its own program, 0. Effect slot 8 is refused and the second call
    // still posts its job, without disturbing the warning left by the first.
    EventRun instrument("on note\n_load_ir_sample(\"/found.nki\", 8, 1)\n_load_ir_sample(\"/found.nki\", 2, 1)\nend on\n");
    ASSERT_EQ(instrument.error, "");
    instrument.Note();
    ASSERT_EQ(instrument.engine.sent.size(), 1u);
    EXPECT_EQ(instrument.engine.sent[0].values, (std::vector<double>{291, 0, 2, 1}));
    EXPECT_EQ(instrument.Message(), "SCRIPT WARNING: _load_ir_sample(): effect slot index out of bounds");
}
} // namespace

namespace
{
// The engine-parameter seam, recorded.
class ParameterEngine : public EventEngine
{
public:
    bool ScriptSetEngineParameter(int32_t address, int32_t tag, float value, int32_t module, int32_t group,
                                  int32_t sub) noexcept override
    {
        Record("set", {static_cast<double>(address), static_cast<double>(tag), value, static_cast<double>(module),
                       static_cast<double>(group), static_cast<double>(sub)});
        return true;
    }
    bool ScriptGetEngineParameter(int32_t, int32_t tag, int32_t, int32_t, int32_t, float& value) noexcept override
    {
        value = stored;
        // Tag 100 is the one read that fails, although value has been written. The script must
        // then get -1, not the scaled value.
        return tag != 100;
    }
    void ScriptSetSlotMidiChannel(int32_t slot, int32_t setting) noexcept override
    {
        Record("channel", {static_cast<double>(slot), static_cast<double>(setting)});
    }
    void ScriptSetMasterTune(float factor) noexcept override { Record("tune", {factor}); }

    float stored = 0.25f;
};

// Runs the given statements inside the init callback, so the constructor has already done the work
// and the test just inspects the results. $r is declared for every script and stays 0 unless a
// statement assigns it.
struct ParameterRun
{
    ParameterRun(const std::string& statements, bool instrument)
    {
        program.Bind(&engine, instrument ? 0 : -1, 0, instrument ? &conditions : nullptr);
        engine.useLibraryRuntime = true;
        engine.groupCount = 4;
        // Makes slot 5 active, while slot 6 serves the "slot not active" case.
        engine.slotTypes[5] = 1;
        program.ScriptCompile(("on init\ndeclare $r\n" + statements + "end on\n").c_str());
        error = program.errorText.CStr();
        program.RunCallback(callbacktype::INIT, nullptr);
    }
    int32_t Result() { return program.ReadVariable(program.ResolveName("$r"), 0, 0); }

    ParameterEngine engine;
    std::vector<String> conditions;
    ScriptProgram program;
    std::string error;
};

TEST(ScriptEngineParameters, TagsGroupsSlotsAndOutputsAreCheckedAndValuesScaled)
{
    struct Case
    {
        bool instrument;
        const char* statement;
        const char* what; // the recorded call, "" none
        std::vector<double> values;
        const char* warning; // "" none
        int32_t result;
    };
    // Script values are scaled by 1000000: 500000 is sent as 0.5, and the stored 0.25 reads back
    // as 250000. Tag 250 is an exception: 7 is sent as 1.0 and 0.25 reads as 1. The script gives
    // group before slot, but the record has module before group, so the arguments 1, 2 appear as
    // 2, 1. In the multi form slot 5 becomes address 640, which is 5 * 128, and tag 197 with value
    // -1 sets the channel to 0.
    const Case cases[] = {
        {true, "_set_engine_par(140, 500000, -1, -1, -1)", "set", {0, 140, 0.5, -1, -1, -1}, "", 0},
        {true, "_set_engine_par(250, 7, 1, 2, -1)", "set", {0, 250, 1.0, 2, 1, -1}, "", 0},
        {true, "_set_engine_par(188, 0, -1, -1, -1)", "set", {0, 188, 0.0, -1, -1, -1}, "", 0},
        {true, "_set_engine_par(189, 0, -1, -1, -1)", "", {}, "_set_engine_par(): parameter tag not supported!", 0},
        {true, "_set_engine_par(145, 0, -1, -1, -1)", "", {}, "_set_engine_par() not allowed with this parameter", 0},
        {true, "_set_engine_par(20, 0, 4, -1, -1)", "", {}, "_set_engine_par(): non-existent group!", 0},
        {true, "_set_engine_par(129, 250000, 2, 1, 0)", "job", {129, 0, 2, 1}, "", 0},
        {true, "$r := _get_engine_par(20, -1, -1, -1)", "", {}, "", 250000},
        {true, "$r := _get_engine_par(250, -1, -1, -1)", "", {}, "", 1},
        {true, "$r := _get_engine_par(100, -1, -1, -1)", "", {}, "", -1},
        {true, "$r := _get_engine_par(197, -1, -1, -1)", "", {}, "_get_engine_par() not allowed with this parameter", 0},
        {false, "$r := _get_engine_par_m(197, 64, 0, 0)", "", {}, "_get_engine_par_m(): slot index out of bounds", -1},
        {false, "$r := _get_engine_par_m(197, -1, 0, 0)", "", {}, "_get_engine_par_m() not allowed with this parameter", 0},
        {false, "_set_engine_par_m(197, -1, 3, 0, 0)", "channel", {3, 0}, "", 0},
        {false, "_set_engine_par_m(197, 64, 3, 0, 0)", "", {}, "_set_engine_par_m(): value parameter out of bounds", 0},
        {false, "_set_engine_par_m(138, 500000, 5, 0, 0)", "set", {640, 138, 0.5, 0, -1, 0}, "", 0},
        {false, "_set_engine_par_m(138, 500000, 6, 0, 0)", "", {}, "_set_engine_par_m(): slot not active", 0},
        {false, "_set_engine_par_m(20, 0, 9, 0, 1)", "set", {0x2000 + 2, 20, 0.0, 0, -1, -1}, "", 0},
        {false, "_set_engine_par_m(20, 0, 8, 0, 1)", "", {}, "_set_engine_par_m(): output channel index out of bounds", 0},
        {false, "_set_engine_par_m(20, 0, 3, 0, 0)", "", {}, "_set_engine_par_m(): output channel not active", 0},
        {false, "_set_engine_par_m(88, 0, 2, 0, 0)", "", {}, "_set_engine_par() not allowed with this parameter", 0},
    };
    for (const Case& c : cases)
    {
        ParameterRun run(std::string(c.statement) + "\n", c.instrument);
        ASSERT_EQ(run.error, "") << c.statement;
        if (*c.what == '\0')
            EXPECT_TRUE(run.engine.sent.empty()) << c.statement;
        else
        {
            ASSERT_EQ(run.engine.sent.size(), 1u) << c.statement;
            EXPECT_EQ(run.engine.sent[0].what, c.what) << c.statement;
            // The sizes must match before the loop indexes both lists.
            ASSERT_EQ(run.engine.sent[0].values.size(), c.values.size()) << c.statement;
            for (size_t i = 0; i < c.values.size(); ++i)
                EXPECT_NEAR(run.engine.sent[0].values[i], c.values[i], 1e-6) << c.statement << " value " << i;
        }
        EXPECT_EQ(run.engine.TakeMessage(), *c.warning != '\0' ? std::string("SCRIPT WARNING: ") + c.warning : "")
            << c.statement;
        EXPECT_EQ(run.Result(), c.result) << c.statement;
    }
}

// Slot -1 sends tag 140 to the master tune instead of a slot. The middle value 500000 leaves the
// pitch alone with factor 1.0, and the ends give 2 to the power of -1/6 and 1/6, about 0.891 and
// 1.122, or two semitones down and up.
TEST(ScriptEngineParameters, TheMasterTuneSpansASixthOfAnOctaveEachWay)
{
    for (const auto& [value, factor] : {std::pair{0, std::exp2(-1.0 / 6.0)}, std::pair{500000, 1.0},
                                        std::pair{1000000, std::exp2(1.0 / 6.0)}})
    {
        ParameterRun run("_set_engine_par_m(140, " + std::to_string(value) + ", -1, 0, 0)\n", false);
        // This also catches a script that failed to compile, since nothing would have been
        // recorded.
        ASSERT_EQ(run.engine.sent.size(), 1u);
        EXPECT_NEAR(run.engine.sent[0].values[0], factor, 1e-5) << value;
    }
}
} // namespace
