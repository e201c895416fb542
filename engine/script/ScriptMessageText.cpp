/*
 * Publish completes a text in the writer's own buffer before trading it for the middle one, and
 * Take trades the reader's buffer the same way. Each exchange swaps indices, so back, middle and
 * front always name three different buffers.
 */
#include "engine/script/ScriptMessageText.h"

#include <cstring>

void ScriptMessageText::Publish(const char* prefix, const char* text, size_t maxTextChars) noexcept
{
    char* out = buffers[back];
    size_t used = 0;
    for (const char* p = prefix; p != nullptr && *p != '\0' && used < MAX_CHARS; ++p)
        out[used++] = *p;
    size_t taken = 0;
    for (const char* p = text; p != nullptr && *p != '\0' && used < MAX_CHARS && taken < maxTextChars;
         ++p, ++taken)
        out[used++] = *p;
    out[used] = '\0';
    // Release: the reader that takes this buffer sees its characters.
    back = static_cast<uint8_t>(
        middle.exchange(static_cast<uint8_t>(back | CHANGED), std::memory_order_acq_rel) & INDEX_MASK);
}

bool ScriptMessageText::Take(char (&out)[CAPACITY]) noexcept
{
    if ((middle.load(std::memory_order_acquire) & CHANGED) == 0)
        return false;
    // front carries no CHANGED bit, so this exchange also lowers the flag.
    front = static_cast<uint8_t>(middle.exchange(front, std::memory_order_acq_rel) & INDEX_MASK);
    std::memcpy(out, buffers[front], CAPACITY);
    return true;
}
