/*
 * Builds the linked lists of the syntax tree and then threads finished statement lists. The three
 * append functions share one template that links at the tail and returns the head, so callers must
 * keep the returned pointer. Threading follows the next links, so it has to run once a list is
 * complete.
 */
#include "engine/script/ScriptTree.h"

#include "engine/script/ScriptNode.h"

#include <vector>

namespace
{
template <typename Node> Node* Append(Node* list, Node* item) noexcept
{
    if (item == nullptr)
        return list;
    if (list == nullptr)
        return item;
    Node* last = list;
    // The tail is searched anew on each append, and an item that is itself a chain is linked in
    // whole.
    while (last->next != nullptr)
        last = last->next;
    last->next = item;
    return list;
}
} // namespace

ScriptStmtNode* ScriptAppendStatement(ScriptStmtNode* list, ScriptStmtNode* statement) noexcept
{
    return Append(list, statement);
}

ScriptExprNode* ScriptAppendArgument(ScriptExprNode* list, ScriptExprNode* expression) noexcept
{
    return Append(list, expression);
}

ScriptParamNode* ScriptAppendParameter(ScriptParamNode* list, ScriptParamNode* parameter) noexcept
{
    return Append(list, parameter);
}

void ScriptThreadBlock(ScriptStmtNode* list, ScriptStmtNode* after) noexcept
{
    // Nesting is bounded by the parser's stack, so recursion over nested
    // blocks stays shallow; the statements of one list are walked in a loop.
    for (ScriptStmtNode* s = list; s != nullptr; s = s->next)
    {
        ScriptStmtNode* follow = s->next != nullptr ? s->next : after;
        switch (s->kind)
        {
        case stmtkind::IF:
            ScriptThreadBlock(s->body, follow);
            ScriptThreadBlock(s->elseBody, follow);
            break;
        case stmtkind::WHILE:
            // Passing s also reaches nested blocks: an if that ends the loop body sends the ends
            // of both its branches back to this while.
            ScriptThreadBlock(s->body, s);
            break;
        case stmtkind::SELECT:
            ScriptThreadBlock(s->body, follow);
            break;
        case stmtkind::CASE:
            ScriptThreadBlock(s->body, follow);
            break;
        default:
            break;
        }
        // Only the last statement needs a continuation; the others go on through next.
        if (s->next == nullptr)
            s->continueAt = after;
    }
}
