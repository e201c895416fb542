#pragma once

// The engine's script message: the one text that run-time warnings
// ("SCRIPT WARNING: ...") and the scripts' message statements write, at
// most 255 characters, and a changed flag, both shown by the user
// interface.
//
// Design note. The writer runs on the audio thread and must neither wait
// nor allocate; the reader (the user interface) must never see a text that
// a second warning is overwriting. Three buffers change hands: the writer
// fills its own back buffer and swaps it with the middle one in one atomic
// exchange, which also raises the changed flag; the reader, when the flag is
// up, swaps its front buffer with the middle one and copies from a buffer no
// writer touches.
//
// Threads: one writer at a time (scripts run under the engine lock) and one
// reader at a time (the user-interface thread). Writer and reader need no
// common lock.

#include <atomic>
#include <cstddef>
#include <cstdint>

class ScriptMessageText
{
public:
    static constexpr size_t MAX_CHARS = 255;
    static constexpr size_t CAPACITY = MAX_CHARS + 1;

    // Replaces the text with prefix followed by at most maxTextChars
    // characters of text, the whole cut at 255 characters, and raises the
    // changed flag. Null texts count as empty. Audio thread; no allocation.
    void Publish(const char* prefix, const char* text, size_t maxTextChars) noexcept;

    // When the text changed since the last take: copies it into out, lowers
    // the flag and answers true. Otherwise leaves out alone and answers
    // false. User-interface thread.
    bool Take(char (&out)[CAPACITY]) noexcept;

    // Whether a text is waiting for Take.
    bool HasChanged() const noexcept { return (middle.load(std::memory_order_acquire) & CHANGED) != 0; }

private:
    static constexpr uint8_t INDEX_MASK = 3;
    static constexpr uint8_t CHANGED = 4;

    char buffers[3][CAPACITY] = {};
    std::atomic<uint8_t> middle{1}; // the buffer between writer and reader, and the changed flag
    uint8_t back = 0;               // the writer's
    uint8_t front = 2;              // the reader's
};
