/*
 * Lists, detaches and deletes the nodes of a syntax tree with work lists instead of recursion. In
 * each class ListChildren and DetachChildren must cover the same links: one that is listed but not
 * detached would be deleted twice, one that is detached but not listed would leak.
 */
#include "engine/script/ScriptNode.h"

#include <cstddef>

namespace
{
template <typename T> void Add(std::vector<ScriptNode*>& out, T* child)
{
    if (child != nullptr)
        out.push_back(child);
}
} // namespace

// Must be called from the destructors of the final classes: in the base destructor the virtual
// calls would no longer reach their overrides.
void ScriptNode::DeleteChildren() noexcept
{
    std::vector<ScriptNode*> pending;
    // Listed before detaching, since the links are the only way to the children.
    ListChildren(pending);
    DetachChildren();
    while (!pending.empty())
    {
        ScriptNode* node = pending.back();
        pending.pop_back();
        node->ListChildren(pending);
        node->DetachChildren();
        delete node; // childless now: its own destructor deletes nothing
    }
}

void CollectSubtree(ScriptNode* root, std::vector<ScriptNode*>& out)
{
    if (root == nullptr)
        return;
    const size_t first = out.size();
    out.push_back(root);
    // out serves as result and queue at once; entries from before the call are not visited. The
    // loop uses an index because appending may move the vector's storage.
    for (size_t i = first; i < out.size(); ++i)
        out[i]->ListChildren(out);
}

// ---------------------------------------------------------------------------

ScriptExprNode::~ScriptExprNode()
{
    DeleteChildren();
}

void ScriptExprNode::DetachChildren() noexcept
{
    for (ScriptExprNode*& operand : operands)
        operand = nullptr;
    stringOperand = nullptr;
    statement = nullptr;
    next = nullptr;
}

void ScriptExprNode::ListChildren(std::vector<ScriptNode*>& out) const
{
    for (ScriptExprNode* operand : operands)
        Add(out, operand);
    Add(out, stringOperand);
    Add(out, statement);
    Add(out, next);
}

ScriptStmtNode::~ScriptStmtNode()
{
    DeleteChildren();
}

// continueAt, function and cell are not owned, so they are neither cleared nor listed.
void ScriptStmtNode::DetachChildren() noexcept
{
    for (ScriptExprNode*& arg : args)
        arg = nullptr;
    body = nullptr;
    elseBody = nullptr;
    text = nullptr;
    next = nullptr;
}

void ScriptStmtNode::ListChildren(std::vector<ScriptNode*>& out) const
{
    for (ScriptExprNode* arg : args)
        Add(out, arg);
    Add(out, body);
    Add(out, elseBody);
    Add(out, text);
    Add(out, next);
}

ScriptStringNode::~ScriptStringNode()
{
    DeleteChildren();
}

void ScriptStringNode::DetachChildren() noexcept
{
    operand = nullptr;
    left = nullptr;
    right = nullptr;
}

void ScriptStringNode::ListChildren(std::vector<ScriptNode*>& out) const
{
    Add(out, operand);
    Add(out, left);
    Add(out, right);
}

ScriptCallbackNode::~ScriptCallbackNode()
{
    DeleteChildren();
}

void ScriptCallbackNode::DetachChildren() noexcept
{
    body = nullptr;
    next = nullptr;
}

// Because next counts as a child, a subtree that starts at one callback also takes in the
// callbacks after it.
void ScriptCallbackNode::ListChildren(std::vector<ScriptNode*>& out) const
{
    Add(out, body);
    Add(out, next);
}

ScriptParamNode::~ScriptParamNode()
{
    DeleteChildren();
}

void ScriptParamNode::DetachChildren() noexcept
{
    next = nullptr;
}

void ScriptParamNode::ListChildren(std::vector<ScriptNode*>& out) const
{
    Add(out, next);
}
