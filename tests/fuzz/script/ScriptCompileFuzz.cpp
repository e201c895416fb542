// Script texts come from patch files and users. Compiles any bytes as an
// instrument script and as a multi script, through one scanner as an engine
// does, and checks that every compile ends with nothing pending: no name
// text on the scanner's list, no node in the register, callbacks only of
// the eight kinds. Then runs what compiled against the fake engine.
// AddressSanitizer and LeakSanitizer catch nodes freed twice or never,
// UndefinedBehaviorSanitizer overflowing arithmetic, and a deep expression
// that the nesting cap let through would show as a stack overflow.
#include "engine/base/EventRecords.h"
#include "engine/script/ScriptProgram.h"
#include "tests/engine/script/ScriptTestEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    static scripttest::TestScriptEngine engine;
    const std::string text(reinterpret_cast<const char*>(data), size); // an embedded NUL ends the script
    for (const bool instrument : {true, false})
    {
        // The note's record is the engine's: it outlives the program, whose
        // parked runs still hold it until the program goes.
        EventRecord note;
        std::vector<String> conditions{String("A")};
        ScriptProgram program;
        program.Bind(&engine, instrument ? 0 : -1, 0, instrument ? &conditions : nullptr);
        program.Clear();
        const int32_t result = program.ScriptCompile(text.c_str());
        Require(result == (text.c_str()[0] == '\0' ? -1 : 0));
        Require(engine.scanner.PendingTextCount() == 0);
        Require(program.nodeRegister.empty());
        Require(program.callbackType == callbacktype::NONE || !program.errorText.IsEmpty());
        for (const ScriptCallbackNode* c = program.callbacks; c != nullptr; c = c->next)
            Require(c->kind >= callbacktype::NOTE && c->kind <= callbacktype::NRPN);
        // Runs against the fake engine: the init callback, a note, and every
        // run the note parked, resumed once (their event is still alive).
        engine.waits.clear();
        engine.runtime.calls.clear();
        program.RunCallback(callbacktype::INIT, nullptr);
        note.note = 60;
        note.velocity = 100;
        note.channel = 0;
        note.polySlot = 1;
        program.RunCallback(callbacktype::NOTE, &note);
        const std::vector<ScriptWaitRecord> parked = engine.waits;
        for (const ScriptWaitRecord& wait : parked)
            program.ScriptResume(wait);
        engine.runtime.calls.clear();
    }
    return 0;
}
