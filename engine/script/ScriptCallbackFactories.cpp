// Callback heads and ends, and the statement factories of the grammar:
// assignments, the statements with letters, control statements, persistence
// and the function definitions, which are switched off. Each checks its
// statement against the compile context and reports what breaks a rule.

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFactories.h"
#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptTree.h"

#include <cstdint>

namespace
{
// Where a statement may stand.
enum class Context : uint8_t
{
    // ContextError gives each of these values its test; a value added here without a case there
    // would let the statement stand everywhere.
    ANY,
    NOTE,
    NOTE_OR_RELEASE,
    CONTROLLER,
    MIDI_IN,
    INIT,
    // For wait this also excludes function bodies, see ContextError.
    NOT_INIT,
    MULTI_SCRIPT,
    MULTI_SCRIPT_NOT_INIT,
};

// How the statement's name is taken.
enum class Target : uint8_t
{
    // The name is not looked up, and the statement's value stays -1.
    NONE,
    ASSIGNABLE, // assignment, inc, dec, sort: a declared variable that is no constant
    USER,       // _read_persistent_var: a user variable
};

// One row per statement: the letter passed to MakeStatement, the node kind it produces, and the
// checks to run before the node is built.
struct StatementLetter
{
    char letter;
    int32_t kind;
    Target target;
    Context context;
    // May be null just for Context::ANY. ContextError returns this pointer as its verdict and null
    // means "allowed", so a restricted row without a message would not be restricted.
    const char* message; // when the context rule is broken
};

// Letters are case-sensitive and must be unique, as the first match wins: 'n' is SET_NRPN but 'N'
// is CHANGE_NOTE. 'P' and 'F' have to stay out of the table, because MakeStatement handles them
// only after the lookup fails.
constexpr StatementLetter STATEMENT_LETTERS[] = {
    {'a', stmtkind::ASSIGN, Target::ASSIGNABLE, Context::ANY, nullptr},
    {'i', stmtkind::INC, Target::ASSIGNABLE, Context::ANY, nullptr},
    {'d', stmtkind::DEC, Target::ASSIGNABLE, Context::ANY, nullptr},
    {'O', stmtkind::SORT, Target::ASSIGNABLE, Context::ANY, nullptr},
    {'v', stmtkind::READ_PERSISTENT, Target::USER, Context::INIT,
     "read_persistent_var() is not allowed in this callback type!"},
    {'@', stmtkind::ALLOW_GROUP, Target::NONE, Context::NOTE_OR_RELEASE,
     "allow_group is not allowed in this callback type!"},
    {'~', stmtkind::DISALLOW_GROUP, Target::NONE, Context::NOTE_OR_RELEASE,
     "disallow_group is not allowed in this callback type!"},
    {'-', stmtkind::IGNORE_EVENT, Target::NONE, Context::NOTE_OR_RELEASE,
     "ignore_event is not allowed in this callback type!"},
    {'\\', stmtkind::NO_MACHINE_MODE, Target::NONE, Context::NOTE,
     "dont_use_machine_mode is not allowed in this callback type!"},
    {'e', stmtkind::EXIT, Target::NONE, Context::NOT_INIT, "exit is not allowed in an init callback!"},
    {'N', stmtkind::CHANGE_NOTE, Target::NONE, Context::NOTE, "change_note is only allowed in an on note callback!"},
    {'V', stmtkind::CHANGE_VELO, Target::NONE, Context::NOTE, "change_velo is only allowed in an on note callback!"},
    {'w', stmtkind::WAIT, Target::NONE, Context::NOT_INIT, "wait is not allowed in an init callback!"},
    {'S', stmtkind::SET_EVENT_MARK, Target::NONE, Context::ANY, nullptr},
    {'k', stmtkind::SET_KILL_PRIORITY, Target::NONE, Context::ANY, nullptr},
    {'X', stmtkind::NOTE_OFF, Target::NONE, Context::NOT_INIT, "note_off is not allowed in an init callback!"},
    {';', stmtkind::IGNORE_CONTROLLER, Target::NONE, Context::CONTROLLER,
     "ignore_controller is not allowed in this callback type!"},
    {'.', stmtkind::SET_CONTROLLER, Target::NONE, Context::ANY, nullptr},
    {'r', stmtkind::SET_RPN, Target::NONE, Context::ANY, nullptr},
    {'n', stmtkind::SET_NRPN, Target::NONE, Context::ANY, nullptr},
    {'R', stmtkind::RESET_ENGINE, Target::NONE, Context::MULTI_SCRIPT_NOT_INIT,
     "_reset_engine() is only allowed in a multi script!"},
    {'U', stmtkind::UNLOAD_SLOT, Target::NONE, Context::MULTI_SCRIPT,
     "_unload_slot() is only allowed in a multi script!"},
    {'_', stmtkind::RESET_RELEASE_TRIGGER, Target::NONE, Context::ANY, nullptr},
    {'\'', stmtkind::NEVER_TERMINATE, Target::NONE, Context::ANY, nullptr},
    {'m', stmtkind::IGNORE_MIDI, Target::NONE, Context::MIDI_IN, "ignore_midi is not allowed in this callback type!"},
    {'l', stmtkind::DELAY_EVENT, Target::NONE, Context::MIDI_IN,
     "_delay_event_for_loading_slots() is not allowed in this callback type!"},
};

const StatementLetter* FindStatementLetter(char letter) noexcept
{
    for (const StatementLetter& entry : STATEMENT_LETTERS)
        if (entry.letter == letter)
            return &entry;
    return nullptr;
}

// The message of a broken context rule, null when the statement may stand
// here.
const char* ContextError(const ScriptProgram& program, const StatementLetter& entry) noexcept
{
    // The type of the callback being compiled, set by ScriptBeginCallback before its statements
    // are built.
    const int32_t type = program.callbackType;
    switch (entry.context)
    {
    case Context::ANY:
        return nullptr;
    case Context::NOTE:
        return type == callbacktype::NOTE ? nullptr : entry.message;
    case Context::NOTE_OR_RELEASE:
        return type == callbacktype::NOTE || type == callbacktype::RELEASE ? nullptr : entry.message;
    case Context::CONTROLLER:
        return type == callbacktype::CONTROLLER ? nullptr : entry.message;
    case Context::MIDI_IN:
        return type == callbacktype::MIDI_IN ? nullptr : entry.message;
    case Context::INIT:
        return type == callbacktype::INIT ? nullptr : entry.message;
    case Context::NOT_INIT:
        if (type == callbacktype::INIT)
            return entry.message;
        // Tested after the init case, so in an init callback the message of the table row comes
        // first.
        if (entry.kind == stmtkind::WAIT && program.currentFunction != nullptr)
            return "wait is not allowed in a function context!";
        return nullptr;
    case Context::MULTI_SCRIPT:
        return program.IsMultiScript() ? nullptr : entry.message;
    case Context::MULTI_SCRIPT_NOT_INIT:
        // The script kind is tested before the callback type: in the init callback of an
        // instrument script the error is the row's message about multi scripts. The second text
        // names _reset_engine() outright, so another statement using this context would need its
        // own.
        if (!program.IsMultiScript())
            return entry.message;
        return type == callbacktype::INIT ? "_reset_engine() is not allowed in this callback type!" : nullptr;
    }
    return nullptr;
}

// One row per callback head. These letters are separate from the statement letters: 'R' is the rpn
// callback here but RESET_ENGINE in STATEMENT_LETTERS.
struct CallbackLetter
{
    char letter;
    int32_t type;
    int8_t scripts; // 1 instrument scripts only, -1 multi scripts only, 0 both
    // Reported when scripts rules the callback out, so it may be null just where scripts is 0.
    const char* message;
};

constexpr CallbackLetter CALLBACKS[] = {
    {'n', callbacktype::NOTE, 1, "callback typpe not allowed in this context"},
    {'r', callbacktype::RELEASE, 1, "callback typpe not allowed in this context"},
    {'c', callbacktype::CONTROLLER, 1, "callback typpe not allowed in this context"},
    {'i', callbacktype::INIT, 0, nullptr},
    {'u', callbacktype::UI_CONTROL, 0, nullptr},
    {'m', callbacktype::MIDI_IN, -1, "callback type not allowed in this context"},
    {'R', callbacktype::RPN, 0, nullptr},
    {'N', callbacktype::NRPN, 0, nullptr},
};

// Searched with KindOfLetter, for which MakeControlStatement passes -1 as the result for an
// unknown letter.
constexpr ScriptLetter CONTROL_STATEMENTS[] = {
    {'i', stmtkind::IF},
    {'h', stmtkind::WHILE},
    {'s', stmtkind::SELECT},
};

constexpr const char* FUNCTIONS_DISABLED = "functions are disabled at the moment!";
constexpr const char* NOT_DECLARED = "variable \"%s\" was not declared";

// Names go into "%s" formats, where a null pointer would be undefined behaviour in printf-style
// formatting.
const char* Text(const char* name) noexcept
{
    return name != nullptr ? name : "";
}

// Binds callback to the control record of variable (types button, menu,
// knob, value edit and table); a later callback replaces an earlier one.
void BindControl(ScriptProgram& program, const ScriptVariable& variable, const ScriptCallbackNode* callback)
{
    // The value of a control's variable is the index of its record in the container for its type:
    // a knob with value 2 owns program.knobs[2]. The cast requires that the caller has checked the
    // type first.
    const int32_t record = static_cast<const ScriptIntVariable&>(variable).value;
    // A generic lambda, since each control type has a container of its own. The parameter is a
    // reference so that the program's record is changed and not a copy.
    const auto bind = [record, callback](auto& controls)
    {
        // The sign is tested before the conversion to size_t; an index without a record binds
        // nothing.
        if (record >= 0 && static_cast<size_t>(record) < controls.size())
            controls[static_cast<size_t>(record)].callback = callback;
    };
    switch (variable.type)
    {
    case vartype::BUTTON:
        bind(program.buttons);
        break;
    case vartype::MENU:
        bind(program.menus);
        break;
    case vartype::KNOB:
        bind(program.knobs);
        break;
    case vartype::VALUE_EDIT:
        bind(program.valueEdits);
        break;
    case vartype::TABLE:
        bind(program.tables);
        break;
    default:
        break;
    }
}
} // namespace

// Checks the head of a callback and creates its node, still without a body. A null result means
// the head was refused; ScriptEndCallback accepts that null and disposes of the statements parsed
// in between.
ScriptCallbackNode* ScriptBeginCallback(ScriptProgram& program, char letter, const char* name)
{
    const CallbackLetter* entry = nullptr;
    for (const CallbackLetter& c : CALLBACKS)
        if (c.letter == letter)
            entry = &c;
    if (entry == nullptr)
        return nullptr;
    // The sign of scripts selects the test: 'n' with 1 is refused in a multi script, 'm' with -1
    // in an instrument script, and 'i' with 0 passes in both.
    if ((entry->scripts > 0 && program.IsMultiScript()) || (entry->scripts < 0 && !program.IsMultiScript()))
    {
        ScriptError(program, entry->message);
        return nullptr;
    }
    // Has to be set before the body is parsed, because ContextError and MakePersistent read it for
    // each statement.
    program.callbackType = entry->type;

    // Every type but ui_control may occur once per script. A ui_control callback belongs to one
    // control, so several may exist, and its node carries the variable's index where the others
    // carry -1.
    if (entry->type != callbacktype::UI_CONTROL)
    {
        for (const ScriptCallbackNode* c = program.callbacks; c != nullptr; c = c->next)
            if (c->kind == entry->type)
            {
                ScriptError(program, "callback already defined");
                return nullptr;
            }
        return program.NewNode<ScriptCallbackNode>(entry->type, -1);
    }

    bool reported = false;
    // reported tells whether the lookup has already issued an error, so that the same name does
    // not get a second one below.
    const int32_t index = program.ResolveName(name, &reported);
    const ScriptVariable* variable = program.GetVariable(index);
    // A built-in name ends here as well: its index is valid, but it has no ScriptVariable.
    if (variable == nullptr)
    {
        if (!reported)
            ScriptErrorFormat(program, NOT_DECLARED, Text(name));
        return nullptr;
    }
    // Must come before BindControl, which casts the variable without checking it.
    if (variable->type < 7 || variable->type > 13)
    {
        ScriptErrorFormat(program, "variable \"%s\" is no UI control", Text(name));
        return nullptr;
    }
    // Created after the last check, so a refused head leaves no node behind. The control record
    // gets the pointer now; the body is filled in later through the same node.
    ScriptCallbackNode* callback = program.NewNode<ScriptCallbackNode>(entry->type, index);
    BindControl(program, *variable, callback);
    return callback;
}

ScriptCallbackNode* ScriptEndCallback(ScriptProgram& program, ScriptCallbackNode* callback,
                                      ScriptStmtNode* statements)
{
    if (callback == nullptr)
    {
        // Nothing will own the statements: they go now, or the end of the
        // compile would leave them behind unowned.
        program.DiscardNode(statements);
        return nullptr;
    }
    // The callback is complete, so statement checks no longer see its type.
    program.callbackType = callbacktype::NONE;
    ScriptThreadBlock(statements, nullptr);
    callback->body = statements;
    return callback;
}

// Takes over a and b on every path: they end up in the new node or are discarded, and the caller
// must not use them after a null result. Null is not necessarily an error, since make_persistent
// produces no node even when it succeeds.
ScriptStmtNode* ScriptProgram::MakeStatement(char letter, const char* name, ScriptExprNode* a,
                                             ScriptExprNode* b, int32_t flag)
{
    const StatementLetter* entry = FindStatementLetter(letter);
    if (entry == nullptr)
    {
        // Neither 'P' nor 'F' keeps expressions, so both go before the letter is examined. A
        // letter that is neither yields null without a message.
        DiscardNodes(a, b);
        if (letter == 'P')
            MakePersistent(name);
        else if (letter == 'F')
            ScriptError(*this, FUNCTIONS_DISABLED);
        return nullptr;
    }
    // Common exit for refused statements. A null format drops the statement silently, for names
    // whose error ResolveName has already reported.
    const auto reject = [this, a, b](const char* format, const char* text) -> ScriptStmtNode*
    {
        if (format != nullptr)
            ScriptErrorFormat(*this, format, text);
        DiscardNodes(a, b);
        return nullptr;
    };
    // The message is passed as the argument of "%s" and not as the format itself, so a percent
    // sign in it would be printed as it stands.
    if (const char* error = ContextError(*this, *entry))
        return reject("%s", error);

    int32_t target = -1;
    if (entry->target != Target::NONE)
    {
        bool reported = false;
        target = ResolveName(name, &reported);
        if (target < 0)
            return reject(reported ? nullptr : NOT_DECLARED, Text(name));
        // Built-ins have indices below USER_VARIABLE_BASE; they resolve without error but are no
        // user variables, so they are refused as undeclared.
        if (entry->target == Target::USER && target < USER_VARIABLE_BASE)
            return reject(NOT_DECLARED, Text(name));
        const ScriptVariable* variable = GetVariable(target);
        // The null test is needed because a built-in passes the lookup but has no ScriptVariable
        // whose type could be read.
        if (entry->target == Target::ASSIGNABLE && variable != nullptr && variable->type == vartype::CONSTANT)
            return reject("constant variable \"%s\" cannot be assigned", Text(name));
    }

    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = entry->kind;
    s->value = target;
    // Operands are packed to the front: with a null and b given, b moves to args[0]. A single
    // operand is therefore found in args[0] whichever parameter it came in.
    if (a != nullptr)
    {
        s->args[0] = a;
        s->args[1] = b;
    }
    else
        s->args[0] = b;
    // For other kinds the caller's flag is ignored and the node keeps its initial value.
    if (entry->kind == stmtkind::NOTE_OFF)
        s->flag = flag;
    return s;
}

// Owns index and text like MakeStatement owns its operands: both are attached to the node or
// discarded. The text has a field of its own because it is a string node, not an expression.
ScriptStmtNode* ScriptProgram::MakeStringAssignment(const char* name, ScriptExprNode* index,
                                                    ScriptStringNode* text)
{
    bool reported = false;
    const int32_t target = ResolveName(name, &reported);
    if (target < 0)
    {
        if (!reported)
            ScriptErrorFormat(*this, NOT_DECLARED, Text(name));
        DiscardNodes(index, text);
        return nullptr;
    }
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = stmtkind::ASSIGN_STRING;
    s->value = target;
    s->args[0] = index;
    s->text = text;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeControlStatement(char letter, ScriptExprNode* a, ScriptStmtNode* body,
                                                    ScriptStmtNode* elseBody)
{
    const int32_t kind = KindOfLetter(CONTROL_STATEMENTS, letter, -1);
    // A loop without a body would only spin: it is dropped without a word.
    if (kind < 0 || (kind == stmtkind::WHILE && body == nullptr))
    {
        DiscardNodes(a, body, elseBody);
        return nullptr;
    }
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = kind;
    s->args[0] = a;
    s->body = body;
    s->elseBody = elseBody;
    return s;
}

// Acts at compile time by setting a flag on the variable, so no statement remains for the running
// script.
void ScriptProgram::MakePersistent(const char* name)
{
    if (callbackType != callbacktype::INIT)
    {
        ScriptError(*this, "make_persistent() is not allowed in this callback type!");
        return;
    }
    // Looked up as from a note callback, so that a polyphonic variable is
    // found and refused below rather than by the lookup.
    callbackType = callbacktype::NOTE;
    const int32_t index = ResolveName(name);
    // Restored right after the lookup, before any error can return, so the rest of the init
    // callback is still checked as init.
    callbackType = callbacktype::INIT;
    ScriptVariable* variable = GetVariable(index);
    const char* error = nullptr;
    // The order matters: a failed lookup and a built-in both have no usable variable, so they must
    // be sorted out before the tests that read variable->type. With no error left, variable is
    // known to be non-null.
    if (index < 0)
        error = NOT_DECLARED;
    else if (variable == nullptr)
        error = "builtin variable \"%s\" cannot be made persistent";
    else if (variable->type == vartype::CONSTANT)
        error = "constant variable \"%s\" cannot be made persistent";
    else if (variable->type == vartype::POLYPHONIC)
        error = "polyphonic variable \"%s\" cannot be made persistent";
    else if (variable->type == vartype::STRING_ARRAY)
        error = "string array variable \"%s\" cannot be made persistent";
    if (error != nullptr)
        ScriptErrorFormat(*this, error, Text(name));
    else
        variable->persistent = true;
}

// No function object is created, so the null goes on to EndFunction, which ignores it.
ScriptFunction* ScriptProgram::BeginFunction(const char*)
{
    ScriptError(*this, FUNCTIONS_DISABLED);
    return nullptr;
}

ScriptCallbackNode* ScriptProgram::EndFunction(ScriptFunction*, ScriptParamNode* parameters,
                                               ScriptStmtNode* body)
{
    // Functions are switched off: a definition is parsed for its syntax and
    // dropped with everything built for it.
    DiscardNodes(parameters, body);
    return nullptr;
}

// By value just integer names are taken: "$x" passes, "%a" is refused. By reference any prefix is
// accepted and the parameter becomes an ALIAS variable, with its prefix kept in the node.
ScriptParamNode* ScriptProgram::MakeParameter(const char* name, int32_t byReference)
{
    if (byReference == 0 && (name == nullptr || name[0] != '$'))
    {
        ScriptError(*this, "argument type not allowed");
        return nullptr;
    }
    const int32_t variable = AddVariable(name, byReference != 0 ? vartype::ALIAS : vartype::INTEGER, 0, true);
    // A usable parameter must have become a user variable, so any index below the user range
    // counts as a failure, negative ones included.
    if (variable < USER_VARIABLE_BASE)
    {
        ScriptError(*this, "argument not allowed");
        return nullptr;
    }
    ScriptParamNode* p = NewNode<ScriptParamNode>();
    p->variable = variable;
    p->byReference = byReference;
    p->prefix = name != nullptr ? name[0] : 0;
    return p;
}
