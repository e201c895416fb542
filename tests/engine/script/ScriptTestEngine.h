#pragma once

// A stand-in engine for the script library's tests: its own source scanner,
// name scanner and message text, and group and slot lists that the tests
// set for the callbacks' refills.

#include "engine/script/BuiltinNameScanner.h"
#include "engine/script/ScriptEngine.h"
#include "engine/script/ScriptMessageText.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptScanner.h"

#include <algorithm>
#include <string>
#include <vector>

namespace scripttest
{

class TestScriptEngine : public ScriptEngine
{
public:
    ScriptScanner& GetSourceScanner() noexcept override { return scanner; }
    const BuiltinNameScanner& GetBuiltinNameScanner() const noexcept override { return names; }
    ScriptMessageText& GetScriptMessageText() noexcept override { return message; }
    void FillNoteCallbackEvent(int32_t, int32_t, int32_t note, int32_t, int16_t& count, int16_t* buffer,
                               int32_t capacity) noexcept override
    {
        lastNote = note;
        count =
            static_cast<int16_t>(std::min<size_t>(groups.size(), static_cast<size_t>(std::max(capacity, 0))));
        std::copy_n(groups.begin(), count, buffer);
    }
    void FillMidiCallbackEvent(int32_t channel, int16_t& count, int16_t* buffer,
                               int32_t capacity) noexcept override
    {
        lastChannel = channel;
        count =
            static_cast<int16_t>(std::min<size_t>(slots.size(), static_cast<size_t>(std::max(capacity, 0))));
        std::copy_n(slots.begin(), count, buffer);
    }

    ScriptScanner scanner;
    BuiltinNameScanner names;
    ScriptMessageText message;
    std::vector<int16_t> groups; // what a note refill finds
    std::vector<int16_t> slots;  // what a midi_in refill finds
    int32_t lastNote = -1000;
    int32_t lastChannel = -1000;
};

// A program bound to a test engine, as an instrument script (program index
// 0, slot 0) with a condition list, or as a multi script without one.
struct BoundProgram
{
    explicit BoundProgram(bool withConditions = true)
    {
        program.Bind(&engine, withConditions ? 0 : -1, 0, withConditions ? &conditions : nullptr);
    }
    // Clear and compile; the error text afterwards.
    std::string Compile(const std::string& text)
    {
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

    TestScriptEngine engine;
    std::vector<String> conditions;
    ScriptProgram program;
};

} // namespace scripttest
