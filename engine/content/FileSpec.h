#pragma once

// The description of an object inside a foreign sampler format, as the
// converter library reports it. A Path carries one instead of components when
// it names such an object (PathKind::Foreign).
//
// The converter library exchanges this record as 56 bytes of 32-bit fields
// and pointers to NUL-terminated 16-bit texts; in memory it is a native record
// with owned texts, and the converter boundary marshals between the two. The
// letters of the numeric fields are the field names of the stored form
// ("#p...v...l...s...t...f...h.c.r.").
//
// Only t (the format id, 0 when nothing was found) and c (set for a folder or
// container rather than a file) have a meaning in the engine; the rest is
// copied, compared and stored for the converter library.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct FileSpecReceiver;

struct FileSpec
{
    // The object's location and name as Windows path text; absent texts are
    // distinct from empty ones.
    std::optional<std::u16string> pathText;
    std::optional<std::u16string> nameText;
    uint32_t p = 0;
    uint32_t v = 0;
    uint32_t l = 0;
    uint32_t s = 0;
    uint32_t t = 0;
    uint32_t f = 0;
    uint8_t flag32 = 0; // copied and compared, never stored
    // The four further texts of the record; copied and compared, never stored.
    std::array<std::optional<std::u16string>, 4> extraTexts;
    uint8_t h = 0;
    uint8_t c = 0;
    uint8_t r = 0;

    // All six texts, the six numbers and the four flag bytes.
    bool operator==(const FileSpec& other) const = default;

    // The enumeration callback handed to the converter library. Clears the
    // receiver's found flag; when count > 0 copies the first reported record
    // into the receiver's target (texts, numbers and flag bytes) and sets found
    // when its t is not 0. Always answers 1 (go on). Called on the thread that
    // runs the converter.
    static int32_t ReceiveFromConverter(const FileSpec* reported, int32_t count, FileSpecReceiver* receiver);
};

// What the converter's enumeration callback fills: the caller's record and
// whether the converter found anything.
struct FileSpecReceiver
{
    FileSpec* target = nullptr;
    bool found = false;
};
