#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class SeqGraph;
class SeqObject;

// An object's output. Besides its index it keeps the wires a stored graph
// named for it, as (target object id, target input index) pairs; nothing
// turns them into live wires by itself.
struct SeqOutputPort
{
    SeqGraph* graph = nullptr;
    int32_t ownerId = -1; // the owner's object id when the port was made
    int32_t index = 0;
    std::vector<std::pair<int32_t, int32_t>> savedWires;
};

// An object's input.
struct SeqInputPort
{
    SeqObject* owner = nullptr;
    int32_t index = 0;
};
