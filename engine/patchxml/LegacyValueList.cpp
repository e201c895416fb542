#include "engine/patchxml/LegacyValueList.h"

#include <utility>

LegacyValueList::~LegacyValueList()
{
    // Unlinks node by node, so that a long chain never recurses.
    std::unique_ptr<LegacyValueList> rest = std::move(next);
    while (rest != nullptr)
        rest = std::move(rest->next);
}

void LegacyValueList::Append(std::unique_ptr<LegacyValuePair> added)
{
    if (added == nullptr)
        return;
    LegacyValueList* tail = last;
    tail->pair = std::move(added);
    tail->next = std::make_unique<LegacyValueList>();
    last = tail->next.get();
}

void LegacyValueList::Join(std::unique_ptr<LegacyValueList> other)
{
    if (other == nullptr || other->IsEmpty())
        return;
    // other's first node moves into this list's empty last node; the nodes
    // behind it change owner as they are.
    LegacyValueList* tail = last;
    LegacyValueList* otherLast = other->last;
    tail->pair = std::move(other->pair);
    tail->next = std::move(other->next);
    last = otherLast;
}

int32_t LegacyValueList::Count() const noexcept
{
    int32_t count = 0;
    for (const LegacyValueList* node = this; node != nullptr && node->pair != nullptr;
         node = node->next.get())
        ++count;
    return count;
}

LegacyValueSource::LegacyValueSource(const LegacyValueList* list)
{
    for (const LegacyValueList* node = list; node != nullptr; node = node->Next())
        if (node->Pair() != nullptr)
            pairs.push_back(node->Pair());
}
