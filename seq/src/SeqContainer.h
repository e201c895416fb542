#pragma once

#include "seq/src/SeqObject.h"

#include <vector>

// An object that holds other objects (type 1). Children are made through the
// graph's factory with this container as parent, which appends them here; the
// graph owns them, the container only lists them. A child's id is unique among
// the container's children.
class SeqContainer : public SeqObject
{
public:
    ~SeqContainer() override;

    void AddChild(SeqObject* child);
    // Removes the child from the list, closing the gap; nothing when absent.
    void RemoveChild(SeqObject* child);
    // Has the graph delete every child, from the last to the first.
    void ClearChildren();
    // Whether a child other than `except` has the id.
    bool HasChildWithId(const SeqObject* except, int32_t id) const;
    const std::vector<SeqObject*>& Children() const { return children; }

    // Data stream: the object record, the child count and each child's
    // class record. Reading first deletes the current children and makes
    // each stored child through the graph. XML carries no children.
    bool WriteStream(GP_DataStream& stream) const override;
    bool ReadStream(GP_DataStream& stream, int32_t depth = 0) override;

private:
    std::vector<SeqObject*> children;
};
