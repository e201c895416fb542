#pragma once

// The process-wide pool of event nodes. Every event a track holds lives in a
// SeqEventNode taken from one framework block pool with a lock of its own, so
// that reading a file never allocates event by event from the general heap
// and the audio thread never allocates at all. Blocks are the size of one
// node; the first chunk holds 20 and the pool grows by whole chunks.
//
// Life: the graphs of the process register as users. The first user sets the
// pool up; when the last one leaves and no node is out, its chunks are
// released. A node taken with no user registered sets the pool up on the spot
// (readers and tools that work without a graph).
//
// Threads: nodes are taken and returned on the control thread; the pool's
// lock is held only around taking or returning a block, and no other lock is
// taken while it is held.

#include "seq/src/SeqEvent.h"

#include <cstdint>

// An event in a list: the event followed by its list links.
struct SeqEventNode : SeqEvent
{
    SeqEventNode* prev = nullptr;
    SeqEventNode* next = nullptr;
};

// Registers a user; 1 when this call set the pool up, 0 when it was already
// set up or could not be (a later AllocSeqEvent tries again).
int32_t SeqEventPoolAddUser();
// Unregisters a user; the last one releases the chunks unless nodes are out.
void SeqEventPoolRemoveUser();

// A new node holding an empty MIDI event, unlinked. Throws std::bad_alloc
// when the pool cannot grow.
SeqEventNode* AllocSeqEvent();
// Returns a node to the pool; null is ignored. The node must be unlinked.
void FreeSeqEvent(SeqEventNode* node) noexcept;

// Pool figures for tests and diagnostics: the block size in bytes, the
// nodes handed out, whether the pool holds chunks.
int32_t SeqEventPoolBlockBytes();
int64_t SeqEventPoolLiveNodes();
bool SeqEventPoolIsSetUp();
