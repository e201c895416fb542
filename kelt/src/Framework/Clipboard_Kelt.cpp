/*
 * Keeps a clipboard in the program's own memory as a map from format to bytes, with text stored as
 * a zero-ended block; the platform's clipboard is not touched.
 */
#include "kelt/src/Framework/Clipboard_Kelt.h"

#include <map>
#include <vector>

namespace
{
std::map<uint32_t, std::vector<uint8_t>>& Blocks()
{
    static std::map<uint32_t, std::vector<uint8_t>> blocks;
    return blocks;
}
} // namespace

void Clipboard_SetData(uint32_t format, const void* bytes, uint32_t size)
{
    const auto* first = static_cast<const uint8_t*>(bytes);
    // The clipboard holds one block: a new one replaces every format.
    Blocks().clear();
    Blocks()[format] = first != nullptr ? std::vector<uint8_t>(first, first + size) : std::vector<uint8_t>(size, 0);
}

void Clipboard_SetText(const std::string& text)
{
    Clipboard_SetData(CLIPBOARD_TEXT_FORMAT, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

bool Clipboard_HasText()
{
    return Blocks().count(CLIPBOARD_TEXT_FORMAT) != 0;
}

// Stops at the first zero byte and drops 0x0D, so the bytes 41 0D 0A 42 00 give 41 0A 42. A
// zero-length block answers false and leaves out unchanged.
bool Clipboard_GetText(std::string& out)
{
    auto it = Blocks().find(CLIPBOARD_TEXT_FORMAT);
    if (it == Blocks().end() || it->second.empty())
        return false;
    out.clear();
    for (uint8_t byte : it->second)
    {
        if (byte == 0)
            break;
        if (byte != 0x0D)
            out.push_back(static_cast<char>(byte));
    }
    return true;
}

void Clipboard_Clear()
{
    Blocks().clear();
}
