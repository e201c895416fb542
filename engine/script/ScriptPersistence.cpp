// Persistent values: the text lines in which a script's persistent variables
// travel with a patch, written from the variables and restored into them
// by name after (or, through _read_persistent_var, during) the init
// callback.
//
// A line is the variable's name as declared (prefix included), a space and
// the value text: a decimal number, a string's text, or the numbers of an
// array's elements each after a space. Restoring reads what it can and
// ignores the rest: the lines come from patch files.

#include "engine/script/ScriptProgram.h"

#include "engine/script/BuiltinNameScanner.h"
#include "engine/script/ScriptConstants.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptEngine.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace
{
// The decimal number at the start of text (an optional sign, then digits;
// none gives 0), kept within the 32-bit range.
int32_t LeadingNumber(std::string_view text) noexcept
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Calls take(number) for each space-separated number of text, in order,
// while take answers true.
template <typename Take> void ForEachNumber(std::string_view text, Take take) noexcept
{
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at && !take(LeadingNumber(text.substr(at, end - at))))
            return;
        at = end + 1;
    }
}

template <typename Control>
Control* ControlRecord(std::vector<Control>& controls, const ScriptVariable& variable) noexcept
{
    const int32_t record = static_cast<const ScriptIntVariable&>(variable).value;
    return record >= 0 && static_cast<size_t>(record) < controls.size()
               ? &controls[static_cast<size_t>(record)]
               : nullptr;
}

template <typename Control>
const Control* ControlRecord(const std::vector<Control>& controls, const ScriptVariable& variable) noexcept
{
    return ControlRecord(const_cast<std::vector<Control>&>(controls), variable);
}

// The record holding the value of a button, menu, knob or value edit; null
// for other variables and for a record index outside its list.
template <typename Program> auto ValueControl(Program& program, const ScriptVariable& v) noexcept
{
    using Control = std::conditional_t<std::is_const_v<Program>, const ScriptUiControl, ScriptUiControl>;
    switch (v.type)
    {
    case vartype::BUTTON:
        return static_cast<Control*>(ControlRecord(program.buttons, v));
    case vartype::MENU:
        return static_cast<Control*>(ControlRecord(program.menus, v));
    case vartype::KNOB:
        return static_cast<Control*>(ControlRecord(program.knobs, v));
    case vartype::VALUE_EDIT:
        return static_cast<Control*>(ControlRecord(program.valueEdits, v));
    default:
        return static_cast<Control*>(nullptr);
    }
}

// The name part of a line: the characters before the first space.
std::string_view NamePart(const String& line) noexcept
{
    const std::string_view text(line.CStr());
    return text.substr(0, std::min(text.find(' '), text.size()));
}
} // namespace

void ScriptProgram::WritePersistentVariables(std::vector<String>& lines) const
{
    lines.clear();
    String line;
    const auto number = [&line](int32_t value)
    {
        String part;
        part.Format(" %d", value);
        line.Append(part);
    };
    for (const std::unique_ptr<ScriptVariable>& v : variables)
    {
        if (!v->persistent)
            continue;
        line = v->name;
        bool written = true;
        switch (v->type)
        {
        case vartype::INTEGER:
            number(static_cast<const ScriptIntVariable&>(*v).value);
            break;
        case vartype::INT_ARRAY:
        {
            const std::vector<int32_t>& cells = static_cast<const ScriptIntArrayVariable&>(*v).cells;
            if (cells.empty())
                break;
            // The tail of elements equal to the last one is written once.
            size_t last = cells.size() - 1;
            while (last > 0 && cells[last - 1] == cells.back())
                --last;
            for (size_t i = 0; i <= last; ++i)
                number(cells[i]);
            break;
        }
        case vartype::STRING:
            line.Append(" ");
            line.Append(static_cast<const ScriptStringVariable&>(*v).text.data());
            break;
        case vartype::BUTTON:
        case vartype::MENU:
        case vartype::KNOB:
        case vartype::VALUE_EDIT:
        {
            const ScriptUiControl* control = ValueControl(*this, *v);
            written = control != nullptr;
            if (written)
                number(control->value);
            break;
        }
        case vartype::TABLE:
        {
            const ScriptUiTable* table = ControlRecord(tables, *v);
            written = table != nullptr;
            if (written)
                for (int32_t i = 0; i < std::clamp(table->size, 0, ScriptUiTable::MAX_CELLS); ++i)
                    number(table->cells[i]);
            break;
        }
        default:
            written = false;
            break;
        }
        if (written && !line.IsEmpty())
            lines.push_back(line);
    }
}

void ScriptProgram::RestorePersistentValue(const String& line) noexcept
{
    const std::string_view name = NamePart(line);
    const std::string_view all(line.CStr());
    const std::string_view valueText =
        name.size() < all.size() ? all.substr(name.size() + 1) : std::string_view();

    // A built-in variable's name sets nothing.
    if (engine != nullptr && engine->GetBuiltinNameScanner().Lookup(name) >= BUILTIN_CONSTANT_COUNT)
        return;

    int32_t index = -1;
    for (size_t i = 0; i < variables.size() && index < 0; ++i)
        if (variables[i]->scope == nullptr && ScriptNameEqualsIgnoringCase(name, variables[i]->name.CStr()))
            index = USER_VARIABLE_BASE + static_cast<int32_t>(i);
    if (index < 0)
        return;
    if (GetVariable(index)->type == vartype::POLYPHONIC && callbackType != callbacktype::NOTE &&
        callbackType != callbacktype::RELEASE)
    {
        ScriptError(*this, "polyphonic variable not allowed in this callback!");
        return;
    }
    ScriptVariable* v = ResolveAlias(index);
    if (v == nullptr)
        return;
    switch (v->type)
    {
    case vartype::INTEGER:
        static_cast<ScriptIntVariable&>(*v).value = LeadingNumber(valueText);
        break;
    case vartype::INT_ARRAY:
    {
        std::vector<int32_t>& cells = static_cast<ScriptIntArrayVariable&>(*v).cells;
        size_t filled = 0;
        int32_t last = 0;
        ForEachNumber(valueText,
                      [&](int32_t n)
                      {
                          if (filled >= cells.size())
                              return false;
                          cells[filled++] = last = n;
                          return true;
                      });
        // The elements after the last number repeat it.
        std::fill(cells.begin() + static_cast<std::ptrdiff_t>(filled), cells.end(), last);
        break;
    }
    case vartype::STRING:
    {
        ScriptText& text = static_cast<ScriptStringVariable&>(*v).text;
        const size_t n = std::min(valueText.size(), SCRIPT_TEXT_CHARS);
        if (n > 0) // an empty value text may have no storage at all
            std::memcpy(text.data(), valueText.data(), n);
        text[n] = '\0';
        break;
    }
    case vartype::BUTTON:
    case vartype::MENU:
    case vartype::KNOB:
    case vartype::VALUE_EDIT:
    {
        ScriptUiControl* control = ValueControl(*this, *v);
        if (control != nullptr)
            control->value = LeadingNumber(valueText);
        break;
    }
    case vartype::TABLE:
        if (ScriptUiTable* table = ControlRecord(tables, *v))
        {
            int32_t filled = 0;
            ForEachNumber(valueText,
                          [&](int32_t n)
                          {
                              if (filled >= ScriptUiTable::MAX_CELLS)
                                  return false;
                              table->cells[filled++] = n;
                              return true;
                          });
        }
        break;
    default:
        break;
    }
}

void ScriptProgram::ReadPersistentVar(const char* name) noexcept
{
    if (callbackType != callbacktype::INIT)
    {
        ScriptError(*this, "read_persistent_var() is not allowed in this callback type!");
        return;
    }
    bool reported = false;
    const int32_t index = ResolveName(name, &reported);
    const ScriptVariable* variable = GetVariable(index);
    if (variable == nullptr)
    {
        if (!reported)
            ScriptErrorFormat(*this, "variable \"%s\" was not declared", name != nullptr ? name : "");
        return;
    }
    const std::string_view wanted(variable->name.CStr());
    const auto it = std::find_if(pendingPersistentValues.begin(), pendingPersistentValues.end(),
                                 [wanted](const String& line) { return NamePart(line) == wanted; });
    if (it == pendingPersistentValues.end())
        return;
    RestorePersistentValue(*it);
    pendingPersistentValues.erase(it);
}
