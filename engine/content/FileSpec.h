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

// ---- The converter library's boundary
//
// The library is called through one plain C entry, GetSamplerObject, with a
// FileSpec record in its wire form, an option record of thirty 32-bit words
// and three callbacks; every callback gets the caller's context pointer as
// its last argument and answers 1 to go on. Texts are NUL-terminated 16-bit
// texts (null for none) owned by whoever made the record; a callee copies
// what it keeps. The record keeps the field order of the stored layout
// (pathText, nameText, p, v, l, s, t, f, flag32, four texts, h, c, r); its
// texts are native pointers, so on 64-bit the record is wider than 56 bytes.

extern "C" {

struct ConverterFileSpec
{
    const char16_t* pathText;
    const char16_t* nameText;
    uint32_t p;
    uint32_t v;
    uint32_t l;
    uint32_t s;
    uint32_t t;
    uint32_t f;
    uint8_t flag32;
    const char16_t* extraTexts[4];
    uint8_t h;
    uint8_t c;
    uint8_t r;
};

// The option record: word i lies at byte offset 4 i.
struct ConversionOptionWords
{
    uint32_t words[30];
};

// A message: lineCount lines and an optional title.
struct ConverterMessage
{
    const char16_t* const* lines;
    int32_t lineCount;
    const char16_t* title;
};

// One item of a progress report: its fraction 0..1, its name, whether it
// is finished.
struct ConverterProgressItem
{
    float progress;
    const char16_t* name;
    uint8_t finished;
};

typedef int32_t (*ConverterMessageCallback)(const ConverterMessage* message, void* context);
typedef int32_t (*ConverterProgressCallback)(const ConverterProgressItem* items, int32_t count, int32_t current,
                                             void* context);
typedef int32_t (*ConverterResultCallback)(const ConverterFileSpec* records, int32_t count, void* context);
typedef int32_t (*GetSamplerObjectEntry)(int32_t zero, const ConverterFileSpec* source,
                                         const ConversionOptionWords* options, ConverterMessageCallback message,
                                         ConverterProgressCallback progress, ConverterResultCallback result,
                                         void* context);
}

// The format id our converter library reports for a SoundFont 2 bank; one
// of the convertible ids.
inline constexpr uint32_t FORMAT_ID_SOUNDFONT2 = 0x10e;
// The format ids of a converted patch in this engine's own format.
inline constexpr uint32_t FORMAT_ID_OWN_PATCH = 0x10f;
inline constexpr uint32_t FORMAT_ID_OWN_BANK = 0x110;
// The option word set for a patch conversion (offset 60).
inline constexpr int32_t OPTION_WORD_PATCH_CONVERSION = 15;

// A native record from a wire record (texts copied) and back; the wire
// record points into the native one's texts, so it lives no longer.
FileSpec FileSpecFromWire(const ConverterFileSpec& wire);
ConverterFileSpec FileSpecToWire(const FileSpec& spec);
