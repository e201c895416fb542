/*
 * Holds one spare heap block that GP_NewHandler gives up when an allocation fails, and words the
 * out-of-memory box.
 */
#include "gp/src/Common/GP_Memory.h"

#include "gp/src/Common/GP_MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<void*> reserve{nullptr};
}

int32_t GP_OutOfMemory(const char* context)
{
    char text[2048];
    if (context != nullptr)
        std::snprintf(text, sizeof text, "Out of memory:\n%s\n", context);
    else
        std::snprintf(text, sizeof text, "Out of memory!");
    return GP_MessageBox(text, GP_BUTTONS_OK, GP_ANSWER_NONE);
}

void GP_SetMemoryReserve(int32_t kilobytes)
{
    std::free(reserve.exchange(nullptr));
    if (kilobytes > 0)
        reserve.store(std::malloc(static_cast<size_t>(kilobytes) * 1024));
}

bool GP_HasMemoryReserve()
{
    return reserve.load() != nullptr;
}

int32_t GP_NewHandler(size_t)
{
    // The exchange takes the block out in one atomic step, so two threads failing together cannot
    // both free it; the loser sees null and answers 0.
    void* block = reserve.exchange(nullptr);
    if (block == nullptr)
        return 0;
    std::free(block);
    return 1;
}
