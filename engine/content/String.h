#pragma once

// The engine's narrow text type and the text utilities around it.
//
// Design note. A String owns one NUL-terminated buffer of Windows-1252 bytes
// (the code page patch files, settings and messages carry) and nothing else:
// no length, no capacity, every length is counted afresh. A null buffer is the
// empty text; a buffer holding a lone NUL is empty too, and operations keep
// whichever of the two they were given. No two Strings share a buffer: copies
// copy the characters. Buffers come from new[] and go back with delete[].
//
// Formatting goes through a buffer of FORMAT_BUFFER_SIZE bytes that belongs to
// the calling thread (allocated at its first Format), so any thread may
// format; the output is cut at FORMAT_BUFFER_SIZE - 1 characters.
//
// 16-bit text (path component names) meets narrow text through NarrowToWide
// and WideToNarrow; the operating system's UTF-8 is handled by the platform
// text layer (platform/text/PF_Text.h) and by Path's native forms.
//
// Threads: a String belongs to whoever holds it; nothing here takes a lock.
// Not for the audio thread (every operation that changes text allocates).

#include <cstdarg>
#include <cstddef>
#include <string>

#if defined(__GNUC__)
#define QUAVERLY_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUAVERLY_PRINTF_FORMAT(fmt, args)
#endif

class String
{
public:
    // Size of the per-thread format buffer; Format keeps at most one byte less.
    static constexpr size_t FORMAT_BUFFER_SIZE = 131072;

    String() noexcept = default;
    // A copy of the text; null gives the null String.
    String(const char* text);
    // The one character; the character 0 gives an empty, non-null buffer.
    explicit String(char ch);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    // Assigning a String to itself changes nothing; a null source makes this
    // String null.
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;

    // The buffer, null for the null String.
    const char* Data() const noexcept { return text; }
    // The text, never null ("" for the null String).
    const char* CStr() const noexcept { return text != nullptr ? text : ""; }
    bool IsNull() const noexcept { return text == nullptr; }
    bool IsEmpty() const noexcept { return text == nullptr || text[0] == '\0'; }
    // Characters before the NUL, counted on every call.
    size_t Length() const noexcept;

    // Appends the source; null sources change nothing, a null String becomes
    // a copy of the source. Appending a String to itself doubles it.
    String& Append(const String& source);
    String& Append(const char* source);

    // printf-style formatting; output beyond FORMAT_BUFFER_SIZE - 1 characters
    // is cut. This String may itself be one of the arguments.
    void Format(const char* format, ...) QUAVERLY_PRINTF_FORMAT(2, 3);
    void FormatV(const char* format, va_list args);

    // The first n characters (n is clamped to the length); null gives null.
    String Left(size_t n) const;
    // Keeps the first n characters when the text is longer; otherwise the
    // buffer stays as it is.
    void Truncate(size_t n);
    // In place; only the letters a to z change.
    void ToUpper();
    // Takes ownership of a buffer allocated with new[] (no copy); the old
    // buffer is released. Null makes this String null.
    void Attach(char* owned);

    // In place: \ / : * ? " < > | become '_', and full stops too when asked.
    void MakeFileNameSafe(bool alsoFullStops);
    // In place: escapes the text for a double-quoted XML attribute value.
    // " ' & < become entities; LF, CR and bytes of 128 and above become
    // "&#ddd;" with three decimal digits. The buffer stays when nothing needs
    // escaping.
    void XmlEscape();
    // Display text of a frequency-like value: "%5.1fk" of thousands from
    // 1000 up, "%5.1f" from 1 up, "%5.2f" below (and for NaN).
    void FormatFrequency(float value);
    // Display text of a byte count: GB above 512 MB (unless noGigabytes),
    // MB above 512 kB, kB above 1024 bytes, else the whole bytes.
    void FormatByteSize(double count, bool noGigabytes);

    friend bool operator==(const String& a, const String& b) noexcept;
    friend bool operator==(const String& a, const char* b) noexcept;

private:
    // Releases the old buffer (unless source is this String) and copies.
    void Assign(const String& source);
    // Sets the buffer to a fresh copy without releasing the old one; only for
    // a null or just-released buffer.
    void Assign(const char* source);
    void Release() noexcept;

    char* text = nullptr;
};

// Windows-1252 text to 16-bit text; a null or empty input empties out.
void NarrowToWide(std::u16string& out, const char* in);
// 16-bit text to Windows-1252 text up to the first NUL; characters the code
// page cannot show become '_'. A null or empty input empties out.
void WideToNarrow(std::string& out, const char16_t* in);
void WideToNarrow(std::string& out, const std::u16string& in);
