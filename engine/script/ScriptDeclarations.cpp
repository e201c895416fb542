// The declaration factories of the grammar: variables, arrays, strings,
// polyphonic variables, constants and UI controls, with their limits, and
// the creation of variable records.

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{
constexpr const char* NOT_IN_INIT = "variables may only be declared inside an init callback!";

// Ties a grammar letter to the variable type, set-up statement and limit message of one control
// type.
struct ControlKind
{
    char letter;
    int32_t type;          // vartype
    int32_t setupKind;     // the run-time statement, -1 for none
    const char* tooMany;
};

// Case matters: k makes a knob, K a value edit. Letters must stay unique, as the search in
// DeclareUiControl keeps the last match.
constexpr ControlKind CONTROL_KINDS[] = {
    {'b', vartype::BUTTON, -1, "too many button controls!"},
    {'m', vartype::MENU, -1, "too many menu controls!"},
    {'k', vartype::KNOB, stmtkind::KNOB_SETUP, "too many knob controls!"},
    {'K', vartype::VALUE_EDIT, stmtkind::VALUE_EDIT_SETUP, "too many value edit controls!"},
    {'P', vartype::LABEL, stmtkind::LABEL_SETUP, "too many label controls!"},
    {'T', vartype::TABLE, stmtkind::TABLE_SETUP, "too many table controls!"},
};

// Tests the node as it stands and evaluates nothing, so an expression passes only once it is a
// CONSTANT node.
bool IsConstant(const ScriptExprNode* e) noexcept
{
    return e != nullptr && e->kind == exprkind::CONSTANT;
}

// The name needs at least one character, because the copy starts at name + 1; DeclareUiControl
// turns away names shorter than two.
template <typename Control> size_t AppendControl(std::vector<Control>& controls, const char* name)
{
    Control control;
    control.name = String(name + 1); // without the type prefix
    controls.push_back(std::move(control));
    return controls.size() - 1;
}
} // namespace

// Creates the record for a name and returns its id, or -1 when nothing was added. The meaning of
// valueOrSize depends on type: the cell count of an array, the number handed to an integer,
// polyphonic or control record, unused for aliases and single strings.
int32_t ScriptProgram::AddVariable(const char* name, int32_t type, int32_t valueOrSize, bool outsideInit)
{
    // This refusal sets no error text. DeclareVariable and DeclareUiControl therefore test the
    // callback themselves and report it before they get here.
    if (callbackType != callbacktype::INIT && !outsideInit)
        return -1;
    const char* text = name != nullptr ? name : "";
    if (ResolveName(text) >= 0)
    {
        ScriptError(*this, "variable name already declared!");
        return -1;
    }
    const bool array = type == vartype::INT_ARRAY || type == vartype::STRING_ARRAY;
    // A bad array size is an error, yet the record is still made with the nearest allowed size: 0
    // becomes 1 cell, MAX_ARRAY_CELLS + 1 becomes MAX_ARRAY_CELLS.
    if (array && valueOrSize < 1)
    {
        ScriptError(*this, "array must have at least 1 cell");
        valueOrSize = 1;
    }
    else if (array && valueOrSize > MAX_ARRAY_CELLS)
    {
        ScriptErrorFormat(*this, "array variables may not have more than %d cells", MAX_ARRAY_CELLS);
        valueOrSize = MAX_ARRAY_CELLS;
    }
    std::unique_ptr<ScriptVariable> variable;
    switch (type)
    {
    case vartype::ALIAS:
        variable = std::make_unique<ScriptRefVariable>(text);
        break;
    case vartype::POLYPHONIC:
        variable = std::make_unique<ScriptPolyVariable>(text, valueOrSize);
        break;
    case vartype::INT_ARRAY:
        variable = std::make_unique<ScriptIntArrayVariable>(text, valueOrSize);
        break;
    case vartype::STRING:
        variable = std::make_unique<ScriptStringVariable>(text);
        break;
    case vartype::STRING_ARRAY:
        variable = std::make_unique<ScriptStringArrayVariable>(text, valueOrSize);
        break;
    // Integers, constants and UI controls share this record class; type tells them apart.
    default:
        variable = std::make_unique<ScriptIntVariable>(text, type, valueOrSize);
        break;
    }
    variable->scope = currentFunction;
    variables.push_back(std::move(variable));
    // The id is the record's position plus the base, so the first variable gets USER_VARIABLE_BASE
    // itself. Reordering the vector would make ids already handed out name other records.
    return USER_VARIABLE_BASE + static_cast<int32_t>(variables.size() - 1);
}

// Checks callback, size, initializers and name before adding anything, so a declaration refused
// here leaves no record behind. It owns size and initializers: every way out discards both, after
// their values have been read.
void ScriptProgram::DeclareVariable(char kind, const char* name, ScriptExprNode* size, ScriptExprNode* initializers)
{
    const auto drop = [this, size, initializers]
    {
        DiscardNode(size);
        // The initializers are a list linked through next: each owns the rest.
        DiscardNode(initializers);
    };
    if (callbackType != callbacktype::INIT)
    {
        ScriptError(*this, NOT_IN_INIT);
        drop();
        return;
    }
    if (size != nullptr && !IsConstant(size))
    {
        ScriptError(*this, "constant value expected for array size!");
        drop();
        return;
    }
    // The value field is read straight from these nodes further down, without evaluation, so other
    // node kinds must be stopped here.
    for (const ScriptExprNode* e = initializers; e != nullptr; e = e->next)
        if (!IsConstant(e))
        {
            ScriptError(*this, "constant value(s) expected for variable initializer(s)!");
            drop();
            return;
        }
    const char* text = name != nullptr ? name : "";
    bool reported = false;
    const int32_t existing = ResolveName(text, &reported);
    // Ids from 0 up to USER_VARIABLE_BASE are built-in variables; built-in constants need the
    // separate lookup.
    if (LookupBuiltinConstant(text) >= 0 || (existing >= 0 && existing < USER_VARIABLE_BASE))
    {
        ScriptErrorFormat(*this, "built-in variable \"%s\" cannot be declared", text);
        drop();
        return;
    }
    if (existing >= 0)
    {
        ScriptErrorFormat(*this, "variable \"%s\" has been declared already", text);
        drop();
        return;
    }

    // The scalar kinds take only the first initializer, and a missing one counts as 0. A missing
    // size also becomes 0, which AddVariable reports and raises to 1 for arrays.
    const int32_t first = initializers != nullptr ? initializers->value : 0;
    const int32_t cells = size != nullptr ? size->value : 0;
    switch (kind)
    {
    case 'i':
        AddVariable(text, vartype::INTEGER, first, false);
        break;
    case 'p':
        AddVariable(text, vartype::POLYPHONIC, first, false);
        break;
    case 'c':
        AddVariable(text, vartype::CONSTANT, first, false);
        break;
    case 's':
        AddVariable(text, vartype::STRING, 0, false);
        break;
    case 'S':
        AddVariable(text, vartype::STRING_ARRAY, cells, false);
        break;
    case 'a':
    {
        ScriptVariable* variable = GetVariable(AddVariable(text, vartype::INT_ARRAY, cells, false));
        if (variable == nullptr)
            break;
        auto& array = static_cast<ScriptIntArrayVariable&>(*variable).cells;
        // Cells after the last initializer repeat it (0 without any).
        int32_t last = 0;
        const ScriptExprNode* e = initializers;
        // With 4 cells and the initializers 5, 9 the cells become 5, 9, 9, 9. With 2 cells and 5,
        // 9, 3 the loop ends with e still at the 3, which brings the warning below.
        for (int32_t& cell : array)
        {
            if (e != nullptr)
            {
                last = e->value;
                e = e->next;
            }
            cell = last;
        }
        if (e != nullptr)
        {
            char warning[128];
            std::snprintf(warning, sizeof warning,
                          "SCRIPT WARNING: too many array initializers (will be ignored)! Line: %d, Program: %d",
                          CurrentLine() - 1, programIndex);
            ScriptCompileWarning(*this, warning);
        }
        break;
    }
    default:
        break;
    }
    drop();
}

// Registers a control twice, as a variable and as an entry in the list of its type, and returns
// the set-up statement to run later. Null means either a refusal or a button or menu, which has no
// such statement, so it does not prove failure.
ScriptStmtNode* ScriptProgram::DeclareUiControl(const char* name, ScriptExprNode* size, char kind,
                                                ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c)
{
    const auto drop = [this, size, a, b, c]() -> ScriptStmtNode*
    {
        DiscardNodes(size, a, b, c);
        return nullptr;
    };
    if (callbackType != callbacktype::INIT)
    {
        ScriptError(*this, "UI controls may only be declared inside an init callback!");
        return drop();
    }
    // A type prefix alone is no name. This case and an unknown letter give up without an error
    // text.
    if (name == nullptr || std::strlen(name) < 2)
        return drop();
    const ControlKind* control = nullptr;
    for (const ControlKind& k : CONTROL_KINDS)
        if (k.letter == kind)
            control = &k;
    if (control == nullptr)
        return drop();
    const int32_t cells = size != nullptr ? EvaluateAtCompile(size) : 0;
    DiscardNode(size);
    size = nullptr;

    size_t count = 0;
    switch (control->type)
    {
    case vartype::BUTTON:
        count = buttons.size();
        break;
    case vartype::MENU:
        count = menus.size();
        break;
    case vartype::KNOB:
        count = knobs.size();
        break;
    case vartype::VALUE_EDIT:
        count = valueEdits.size();
        break;
    case vartype::LABEL:
        count = labels.size();
        break;
    default:
        count = tables.size();
        break;
    }
    if (count >= static_cast<size_t>(MAX_CONTROLS))
    {
        ScriptError(*this, control->tooMany);
        return drop();
    }
    // The variable comes first because it can fail on a name already declared; appending first
    // would leave a control without a variable. Its value is count, the position the control is
    // about to take: a third knob gets 2 and lands at knobs[2].
    const int32_t index = AddVariable(name, control->type, static_cast<int32_t>(count), false);
    if (index < 0)
        return drop();

    switch (control->type)
    {
    case vartype::BUTTON:
        AppendControl(buttons, name);
        break;
    case vartype::MENU:
    {
        // A new menu starts with one placeholder item, and emptyAtNextAdd records that.
        ScriptUiMenu& menu = menus[AppendControl(menus, name)];
        menu.items.emplace_back(String("<empty>"), 0);
        menu.emptyAtNextAdd = true;
        break;
    }
    case vartype::KNOB:
        AppendControl(knobs, name);
        break;
    case vartype::VALUE_EDIT:
        AppendControl(valueEdits, name);
        break;
    case vartype::LABEL:
        AppendControl(labels, name);
        break;
    default:
    {
        ScriptUiTable& table = tables[AppendControl(tables, name)];
        table.size = cells;
        // A size out of range is an error but the table stays, set to the nearest limit. A missing
        // size arrives as 0 and ends as 2.
        if (cells < 2)
        {
            ScriptError(*this, "UI table size must be >= 2 !!");
            table.size = 2;
        }
        else if (cells > ScriptUiTable::MAX_CELLS)
        {
            ScriptError(*this, "UI table size must be <= 128 !!");
            table.size = ScriptUiTable::MAX_CELLS;
        }
        break;
    }
    }
    if (control->setupKind < 0)
        return drop();
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = control->setupKind;
    // This is the variable id from AddVariable, not the control's position in its list.
    s->value = index;
    // The node takes over a, b and c, so this path must not discard them.
    s->args[0] = a;
    s->args[1] = b;
    s->args[2] = c;
    return s;
}
