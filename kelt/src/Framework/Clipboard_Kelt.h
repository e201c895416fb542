#pragma once

// Plain text on the clipboard, for the text and value edit controls. The
// clipboard is the process's own: data blocks by format, the text format
// (CF_TEXT, 1) holding NUL-terminated bytes.
//
// Clipboard_SetText puts the text with its terminating NUL (an empty text:
// a lone NUL). Clipboard_GetText takes the bytes up to the first NUL (or the
// block's end) with every carriage return dropped, so CR LF line ends
// become LF; false, the text untouched, when there is no text or the block
// is empty.
//
// GUI thread only.

#include <cstdint>
#include <string>

inline constexpr uint32_t CLIPBOARD_TEXT_FORMAT = 1;

void Clipboard_SetData(uint32_t format, const void* bytes, uint32_t size);
void Clipboard_SetText(const std::string& text);
bool Clipboard_GetText(std::string& out);
bool Clipboard_HasText();
// Empties the clipboard (all formats).
void Clipboard_Clear();
