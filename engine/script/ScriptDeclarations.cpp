// The declaration factories of the grammar. They keep the run-time
// statement of the controls that have one and take the size and initializer
// expressions off the tree.

#include "engine/script/ScriptLetters.h"
#include "engine/script/ScriptProgram.h"

namespace
{
// Controls with run-time settings; buttons and menus have none.
constexpr ScriptLetter CONTROL_SETUPS[] = {
    {'k', stmtkind::KNOB_SETUP},
    {'K', stmtkind::VALUE_EDIT_SETUP},
    {'P', stmtkind::LABEL_SETUP},
    {'T', stmtkind::TABLE_SETUP},
};
} // namespace

void ScriptProgram::DeclareVariable(char, const char*, ScriptExprNode* size, ScriptExprNode* initializers)
{
    // Placeholder for the variable declarations of the compiler: the
    // declaration leaves no statement, and no variable record is made yet.
    DiscardNodes(size, initializers);
}

ScriptStmtNode* ScriptProgram::DeclareUiControl(const char*, ScriptExprNode* size, char kind,
                                                ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c)
{
    DiscardNode(size);
    const int32_t statementKind = KindOfLetter(CONTROL_SETUPS, kind, -1);
    if (statementKind < 0)
    {
        DiscardNodes(a, b, c);
        return nullptr;
    }
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = statementKind;
    s->args[0] = a;
    s->args[1] = b;
    s->args[2] = c;
    return s;
}
