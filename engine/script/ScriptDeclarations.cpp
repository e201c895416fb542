// The declaration factories of the grammar. They keep the run-time
// statement of the controls that have one and take the size and initializer
// expressions off the tree.

#include "engine/script/ScriptProgram.h"

void ScriptProgram::DeclareVariable(char, const char*, ScriptExprNode* size, ScriptExprNode* initializers)
{
    // Placeholder for the variable declarations of the compiler: the
    // declaration leaves no statement, and no variable record is made yet.
    DiscardNode(size);
    DiscardNode(initializers);
}

ScriptStmtNode* ScriptProgram::DeclareUiControl(const char*, ScriptExprNode* size, char kind,
                                                ScriptExprNode* a, ScriptExprNode* b, ScriptExprNode* c)
{
    DiscardNode(size);
    int32_t statementKind = 0;
    switch (kind)
    {
    case 'k':
        statementKind = stmtkind::KNOB_SETUP;
        break;
    case 'K':
        statementKind = stmtkind::VALUE_EDIT_SETUP;
        break;
    case 'P':
        statementKind = stmtkind::LABEL_SETUP;
        break;
    case 'T':
        statementKind = stmtkind::TABLE_SETUP;
        break;
    default: // buttons and menus have no run-time settings
        DiscardNode(a);
        DiscardNode(b);
        DiscardNode(c);
        return nullptr;
    }
    ScriptStmtNode* s = NewNode<ScriptStmtNode>();
    s->kind = statementKind;
    s->args[0] = a;
    s->args[1] = b;
    s->args[2] = c;
    return s;
}
