/*
 * Stores a window's title text in a buffer that grows but never shrinks.
 */
#include "uia/src/UIA_WindowSpec.h"

#include <cstring>

void UIA_WindowSpec::SetTitle(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t needed = std::strlen(text) + 1;
    // With the terminator counted, "abcd" needs 5 bytes, so a 4-byte buffer is replaced.
    if (title == nullptr || titleCapacity < needed)
    {
        title = std::make_unique<char[]>(needed);
        titleCapacity = needed;
    }
    std::memcpy(title.get(), text, needed);
    flags |= TITLE_GIVEN;
}
