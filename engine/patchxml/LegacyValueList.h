#pragma once

// The name/value lists in which the older text format's grammar hands the
// values of one element to its loader.
//
// A LegacyValueList is a singly linked chain of nodes, each holding one
// pair and the next node; the last node is always empty (no pair, no next),
// so a list of n pairs has n + 1 nodes and an empty list is a single empty
// node. The list object is its first node. Appending stores the pair in the
// empty last node and hangs a new empty node behind it; the first node also
// keeps where the last one is, so appending and joining cost constant time
// whatever the length. Pairs keep the order in which they were appended.
//
// Ownership: a list owns its pairs and the nodes behind it; destroying it
// destroys them (iteratively, so a list of any length is safe). Whoever
// holds the list's pointer owns the list. Control thread of the load only.

#include "engine/content/String.h"
#include "engine/model/ParameterList.h"

#include <cstdint>
#include <memory>
#include <vector>

struct LegacyValuePair
{
    String name;
    String value;
};

class LegacyValueList
{
public:
    // An empty list: one empty node.
    LegacyValueList() noexcept = default;
    ~LegacyValueList();
    LegacyValueList(const LegacyValueList&) = delete;
    LegacyValueList& operator=(const LegacyValueList&) = delete;

    // The pair at the end of the list; null changes nothing.
    void Append(std::unique_ptr<LegacyValuePair> pair);
    // Moves the pairs of other, in order, to the end of this list and frees
    // other's node; null changes nothing.
    void Join(std::unique_ptr<LegacyValueList> other);

    bool IsEmpty() const noexcept { return pair == nullptr; }
    // Counts the pairs (walks the chain).
    int32_t Count() const noexcept;

    // The pair of this node (null in the empty last node) and the next node
    // (null behind the last one): for (node = &list; node; node = node->Next()).
    const LegacyValuePair* Pair() const noexcept { return pair.get(); }
    const LegacyValueList* Next() const noexcept { return next.get(); }

private:
    std::unique_ptr<LegacyValuePair> pair;
    std::unique_ptr<LegacyValueList> next;
    LegacyValueList* last = this; // kept in the first node only
};

// The pairs of a list (null: none) as the object model's readers take
// them. The list must outlive the source; the source does not own it.
class LegacyValueSource : public ParameterSource
{
public:
    explicit LegacyValueSource(const LegacyValueList* list);
    int32_t Count() const override { return static_cast<int32_t>(pairs.size()); }
    const char* Name(int32_t i) const override { return pairs[static_cast<size_t>(i)]->name.CStr(); }
    const char* Value(int32_t i) const override { return pairs[static_cast<size_t>(i)]->value.CStr(); }

private:
    std::vector<const LegacyValuePair*> pairs;
};
