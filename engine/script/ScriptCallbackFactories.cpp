// Callback heads and ends, and the statement factories of the grammar:
// assignments, the statements with letters, control statements, and the
// function definitions, which are switched off.

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptFactories.h"
#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"
#include "engine/script/ScriptTree.h"

#include <cstdint>

namespace
{
struct StatementLetter
{
    char letter;
    int32_t kind;
    bool named; // the statement names a variable
};

constexpr StatementLetter STATEMENT_LETTERS[] = {
    {'a', stmtkind::ASSIGN, true},
    {'i', stmtkind::INC, true},
    {'d', stmtkind::DEC, true},
    {'O', stmtkind::SORT, true},
    {'v', stmtkind::READ_PERSISTENT, true},
    {'@', stmtkind::ALLOW_GROUP, false},
    {'~', stmtkind::DISALLOW_GROUP, false},
    {'-', stmtkind::IGNORE_EVENT, false},
    {'\\', stmtkind::NO_MACHINE_MODE, false},
    {'e', stmtkind::EXIT, false},
    {'N', stmtkind::CHANGE_NOTE, false},
    {'V', stmtkind::CHANGE_VELO, false},
    {'w', stmtkind::WAIT, false},
    {'S', stmtkind::SET_EVENT_MARK, false},
    {'k', stmtkind::SET_KILL_PRIORITY, false},
    {'X', stmtkind::NOTE_OFF, false},
    {';', stmtkind::IGNORE_CONTROLLER, false},
    {'.', stmtkind::SET_CONTROLLER, false},
    {'r', stmtkind::SET_RPN, false},
    {'n', stmtkind::SET_NRPN, false},
    {'R', stmtkind::RESET_ENGINE, false},
    {'U', stmtkind::UNLOAD_SLOT, false},
    {'_', stmtkind::RESET_RELEASE_TRIGGER, false},
    {'\'', stmtkind::NEVER_TERMINATE, false},
    {'m', stmtkind::IGNORE_MIDI, false},
    {'l', stmtkind::DELAY_EVENT, false},
};

const StatementLetter* FindStatementLetter(char letter) noexcept
{
    for (const StatementLetter& entry : STATEMENT_LETTERS)
        if (entry.letter == letter)
            return &entry;
    return nullptr;
}

constexpr ScriptLetter CALLBACKS[] = {
    {'n', callbacktype::NOTE}, {'r', callbacktype::RELEASE},    {'c', callbacktype::CONTROLLER},
    {'i', callbacktype::INIT}, {'u', callbacktype::UI_CONTROL}, {'m', callbacktype::MIDI_IN},
    {'R', callbacktype::RPN},  {'N', callbacktype::NRPN},
};

constexpr ScriptLetter CONTROL_STATEMENTS[] = {
    {'i', stmtkind::IF},
    {'h', stmtkind::WHILE},
    {'s', stmtkind::SELECT},
};

constexpr const char* FUNCTIONS_DISABLED = "functions are disabled at the moment!";
} // namespace

ScriptCallbackNode* ScriptBeginCallback(ScriptProgram& program, char letter, const char* name)
{
    const int32_t type = KindOfLetter(CALLBACKS, letter, callbacktype::NONE);
    if (type == callbacktype::NONE)
        return nullptr;
    program.callbackType = type;
    const int32_t control = type == callbacktype::UI_CONTROL ? program.ResolveName(name) : -1;
    return program.NewNode<ScriptCallbackNode>(type, control);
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
    program.callbackType = callbacktype::NONE;
    ScriptThreadBlock(statements, nullptr);
    callback->body = statements;
    return callback;
}

ScriptStmtNode* ScriptProgram::MakeStatement(char letter, const char* name, ScriptExprNode* a,
                                             ScriptExprNode* b, int32_t flag)
{
    const StatementLetter* entry = FindStatementLetter(letter);
    if (entry == nullptr)
    {
        DiscardNodes(a, b);
        if (letter == 'P')
            MakePersistent(name);
        else if (letter == 'F')
            ScriptError(*this, FUNCTIONS_DISABLED);
        return nullptr;
    }
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = entry->kind;
    if (entry->named)
        s->value = ResolveName(name);
    if (a != nullptr)
    {
        s->args[0] = a;
        s->args[1] = b;
    }
    else
        s->args[0] = b;
    if (entry->kind == stmtkind::NOTE_OFF)
        s->flag = flag;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeStringAssignment(const char* name, ScriptExprNode* index,
                                                    ScriptStringNode* text)
{
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = stmtkind::ASSIGN_STRING;
    s->value = ResolveName(name);
    s->args[0] = index;
    s->text = text;
    return s;
}

ScriptStmtNode* ScriptProgram::MakeControlStatement(char letter, ScriptExprNode* a, ScriptStmtNode* body,
                                                    ScriptStmtNode* elseBody)
{
    const int32_t kind = KindOfLetter(CONTROL_STATEMENTS, letter, -1);
    if (kind < 0)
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

void ScriptProgram::MakePersistent(const char*)
{
    // Placeholder for the persistence rules of the compiler: no variable is
    // declared yet, so there is nothing to mark.
}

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

ScriptParamNode* ScriptProgram::MakeParameter(const char* name, int32_t byReference)
{
    ScriptParamNode* p = NewNode<ScriptParamNode>();
    p->byReference = byReference;
    p->prefix = name != nullptr ? name[0] : 0;
    return p;
}
