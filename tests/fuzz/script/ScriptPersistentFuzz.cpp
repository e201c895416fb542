// Persistent-value lines come from patch files. Applies any bytes, split
// into lines, to a compiled script that holds a variable of every type
// (integers, arrays, strings, constants, polyphonic variables and every UI
// control), then writes the persistent lines back and reads them into a
// second copy, which must write the same lines again. Then runs the
// script's callbacks that read control values. AddressSanitizer catches
// reads and writes outside arrays and texts, UndefinedBehaviorSanitizer
// overflowing number conversion.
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
const char* const SCRIPT = "on init\n"
                           "declare $i\ndeclare %a[7]\ndeclare @s\ndeclare !t[3]\ndeclare const $c := 4\n"
                           "declare polyphonic $p\ndeclare ui_button $b\ndeclare ui_menu $m\n"
                           "add_menu_item($m, \"one\", 1)\nadd_menu_item($m, \"two\", 2)\n"
                           "declare ui_knob $k(-10, 10, 1)\ndeclare ui_value_edit $v(0, 99, 1)\n"
                           "declare ui_label $l(2, 2)\ndeclare ui_table %tb[5](2, 2, -20)\n"
                           "make_persistent($i)\nmake_persistent(%a)\nmake_persistent(@s)\n"
                           "make_persistent($b)\nmake_persistent($m)\nmake_persistent($k)\n"
                           "make_persistent($v)\nmake_persistent($l)\nmake_persistent(%tb)\n"
                           "_read_persistent_var($m)\n"
                           "end on\n"
                           "on note\ninc($m)\n$m := 2\ninc($k)\ndec($v)\n%tb[%a[0]] := $i\n"
                           "add_text_line($l, @s)\nend on\n";

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string> Written(const ScriptProgram& program)
{
    std::vector<String> lines;
    program.WritePersistentVariables(lines);
    std::vector<std::string> out;
    for (const String& line : lines)
        out.emplace_back(line.CStr());
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 14)
        return 0;
    static scripttest::TestScriptEngine engine;
    engine.useLibraryRuntime = true;

    std::vector<String> lines;
    std::string line;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == '\n')
        {
            lines.emplace_back(line.c_str()); // an embedded NUL ends the line
            line.clear();
        }
        else
            line += static_cast<char>(data[i]);

    std::vector<String> conditions;
    ScriptProgram program;
    program.Bind(&engine, 0, 0, &conditions);
    program.Clear();
    program.ScriptCompile(SCRIPT);
    Require(program.errorText.IsEmpty());
    // Half the lines wait for the init callback, the others come after it.
    program.pendingPersistentValues.assign(lines.begin(),
                                           lines.begin() + static_cast<std::ptrdiff_t>(lines.size() / 2));
    program.RunCallback(callbacktype::INIT, nullptr);
    for (size_t i = lines.size() / 2; i < lines.size(); ++i)
        program.RestorePersistentValue(lines[i]);
    const std::vector<std::string> first = Written(program);

    ScriptProgram copy;
    copy.Bind(&engine, 0, 0, &conditions);
    copy.Clear();
    copy.ScriptCompile(SCRIPT);
    copy.RunCallback(callbacktype::INIT, nullptr);
    for (const std::string& text : first)
        copy.RestorePersistentValue(String(text.c_str()));
    Require(Written(copy) == first);

    EventRecord note;
    note.note = 60;
    note.velocity = 100;
    note.polySlot = 0;
    note.id = 1;
    program.RunCallback(callbacktype::NOTE, &note);
    engine.waits.clear();
    engine.TakeMessage();
    return 0;
}
