/*
 * Keeps a list of child objects without owning them. Clearing detaches each child and hands it to
 * the graph for deletion, while destruction only clears the children's parent pointers.
 */
#include "seq/src/SeqContainer.h"

#include "seq/src/SeqGraph.h"

#include <algorithm>

SeqContainer::~SeqContainer()
{
    // Children that outlive their container (the graph deletes objects in
    // creation order) no longer point back to it.
    for (SeqObject* child : children)
        child->SetParent(nullptr);
}

void SeqContainer::AddChild(SeqObject* child)
{
    if (child != nullptr && std::find(children.begin(), children.end(), child) == children.end())
        children.push_back(child);
}

void SeqContainer::RemoveChild(SeqObject* child)
{
    auto it = std::find(children.begin(), children.end(), child);
    if (it != children.end())
        children.erase(it);
}

void SeqContainer::ClearChildren()
{
    while (!children.empty())
    {
        // The child leaves the list before it is deleted, so no dangling pointer stays behind and
        // the loop ends even without a graph, when children are only detached.
        SeqObject* child = children.back();
        children.pop_back();
        child->SetParent(nullptr);
        if (GetGraph() != nullptr)
            GetGraph()->DeleteObject(child);
    }
}

bool SeqContainer::HasChildWithId(const SeqObject* except, int32_t id) const
{
    for (const SeqObject* child : children)
    {
        if (child != except && child->GetId() == id)
            return true;
    }
    return false;
}
