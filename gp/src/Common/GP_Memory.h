#pragma once

// Out-of-memory policy. An ordinary allocation that fails gives its memory
// back from the emergency reserve, when one is set, and is retried once; after
// that it fails (std::bad_alloc). The boundaries that catch it report it with
// GP_OutOfMemory and a context text such as "Cannot process GUI event!".

#include <cstddef>
#include <cstdint>

// Shows "Out of memory:\n<context>\n", or "Out of memory!" without a context,
// in an OK box. Answers the box's answer (0).
int32_t GP_OutOfMemory(const char* context);

// Frees the current reserve, then sets a new one of kilobytes × 1024 bytes
// when kilobytes > 0 (a failed allocation leaves none).
void GP_SetMemoryReserve(int32_t kilobytes);

bool GP_HasMemoryReserve();

// The decision of the new-handler: frees the reserve and answers 1 (retry)
// when there is one; answers 0 (let the allocation fail) otherwise.
int32_t GP_NewHandler(size_t requested);
