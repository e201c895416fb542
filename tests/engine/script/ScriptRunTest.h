#pragma once

// Compile-and-run helpers of the compiler and interpreter tests: a script
// bound to the test engine, compiled, its init callback run, then callbacks
// run on events the test builds; variables read back by name.

#include "ScriptTestEngine.h"
#include "engine/base/EventRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace scripttest
{

// Whether the test engine runs the library's statements (UI controls,
// saved values) or only records what the script hands it.
enum class Statements
{
    RECORDED,
    LIBRARY,
};

struct ScriptRun
{
    explicit ScriptRun(const std::string& text, bool instrument = true, Statements statements = Statements::RECORDED)
        : b(instrument)
    {
        b.engine.useLibraryRuntime = statements == Statements::LIBRARY;
        error = b.Compile(text);
        b.program.RunCallback(callbacktype::INIT, nullptr);
    }

    // Runs the note callback on a note event (event slot 0, channel 0).
    int32_t Note(int32_t key = 60, int32_t velocity = 100)
    {
        note.note = static_cast<int16_t>(key);
        note.velocity = static_cast<int16_t>(velocity);
        note.channel = 0;
        note.polySlot = 0;
        note.id = 77;
        return b.program.RunCallback(callbacktype::NOTE, &note);
    }

    int32_t Value(const char* name, int32_t element = 0)
    {
        const int32_t index = b.program.ResolveName(name);
        EXPECT_GE(index, USER_VARIABLE_BASE) << name;
        return b.program.ReadVariable(index, element, 0);
    }
    void Set(const char* name, int32_t value)
    {
        ScriptVariable* v = b.program.GetVariable(b.program.ResolveName(name));
        ASSERT_NE(v, nullptr) << name;
        static_cast<ScriptIntVariable*>(v)->value = value;
    }
    std::string Text(const char* name)
    {
        const ScriptVariable* v = b.program.GetVariable(b.program.ResolveName(name));
        return v != nullptr && v->type == vartype::STRING ? static_cast<const ScriptStringVariable*>(v)->text.data()
                                                          : "";
    }
    std::string Message() { return b.engine.TakeMessage(); }

    BoundProgram b;
    std::string error;
    EventRecord note;
};

// "on init" with the body, then the rest.
inline std::string Init(const std::string& body, const std::string& rest = "")
{
    return "on init\n" + body + "end on\n" + rest;
}

} // namespace scripttest
