/*
 * Implements a text type that owns one heap buffer, together with its formatting, escaping and
 * code page conversions. Release and the two Assign overloads carry the ownership: the const char*
 * overload overwrites the pointer without freeing it, so it may run only on a null or
 * just-released String. Append, Truncate and XmlEscape build the new buffer completely before they
 * release the old one, while ToUpper and MakeFileNameSafe rewrite bytes in place. Formatting runs
 * through a buffer shared by all Strings of a thread, and the result is copied out before the call
 * returns.
 */
#include "engine/content/String.h"

#include "platform/text/PF_Text.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Copies exactly length bytes and adds the NUL itself, so the source need not end there; Left and
// Truncate use this to copy a prefix.
char* CopyText(const char* source, size_t length)
{
    char* buffer = new char[length + 1];
    std::memcpy(buffer, source, length);
    buffer[length] = '\0';
    return buffer;
}

// The calling thread's format buffer, allocated at its first use and freed
// when the thread ends.
char* ThreadFormatBuffer()
{
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer)
        buffer = std::make_unique<char[]>(String::FORMAT_BUFFER_SIZE);
    return buffer.get();
}

} // namespace

String::String(const char* source)
{
    Assign(source);
}

String::String(char ch)
{
    text = new char[2];
    text[0] = ch;
    text[1] = '\0';
}

String::String(const String& other)
{
    Assign(other);
}

String::String(String&& other) noexcept : text(other.text)
{
    // Leaves the source null, so its destructor does not free the buffer that now belongs here.
    other.text = nullptr;
}

String::~String()
{
    Release();
}

String& String::operator=(const String& other)
{
    Assign(other);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Without this check a self-move would release the text and then take back the null pointer,
    // losing it.
    if (this != &other)
    {
        Release();
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

size_t String::Length() const noexcept
{
    return text != nullptr ? std::strlen(text) : 0;
}

void String::Release() noexcept
{
    delete[] text;
    text = nullptr;
}

void String::Assign(const String& source)
{
    if (this == &source)
        return;
    // Release also nulls the pointer, so if the allocation below throws, this String is left null
    // and not pointing at freed memory. A null source ends here with the same null state.
    Release();
    if (source.text != nullptr)
        text = CopyText(source.text, std::strlen(source.text));
}

void String::Assign(const char* source)
{
    text = source != nullptr ? CopyText(source, std::strlen(source)) : nullptr;
}

String& String::Append(const String& source)
{
    return Append(source.text);
}

String& String::Append(const char* source)
{
    if (source == nullptr)
        return *this;
    if (text == nullptr)
    {
        Assign(source);
        return *this;
    }
    // The source may be this String's own buffer: copy before releasing.
    size_t length = std::strlen(text);
    size_t sourceLength = std::strlen(source);
    // Appending "ab" to itself gives lengths 2 and 2, so 5 bytes are allocated for "abab" and its
    // NUL. If the allocation throws, the old text is still in place.
    char* buffer = new char[length + sourceLength + 1];
    std::memcpy(buffer, text, length);
    std::memcpy(buffer + length, source, sourceLength);
    buffer[length + sourceLength] = '\0';
    Release();
    text = buffer;
    return *this;
}

void String::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void String::FormatV(const char* format, va_list args)
{
    char* buffer = ThreadFormatBuffer();
    // Starting from an empty text means a null format yields an empty, non-null String.
    buffer[0] = '\0';
    buffer[FORMAT_BUFFER_SIZE - 1] = '\0';
    if (format != nullptr)
        std::vsnprintf(buffer, FORMAT_BUFFER_SIZE, format, args);
    // The arguments may point into this String's buffer; they have been read
    // by now, so the old text can go.
    String formatted(buffer);
    *this = std::move(formatted);
}

String String::Left(size_t n) const
{
    String result;
    if (text == nullptr)
        return result;
    size_t length = std::strlen(text);
    assert(n <= length && "callers check the length first");
    result.text = CopyText(text, n < length ? n : length);
    return result;
}

void String::Truncate(size_t n)
{
    if (text == nullptr || std::strlen(text) <= n)
        return;
    // Truncating "abcdef" to 3 allocates 4 bytes for "abc" and its NUL, so the longer buffer does
    // not stay allocated.
    char* buffer = CopyText(text, n);
    Release();
    text = buffer;
}

void String::ToUpper()
{
    if (text == nullptr)
        return;
    for (char* p = text; *p != '\0'; ++p)
    {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 'a' + 'A');
    }
}

void String::Attach(char* owned)
{
    // Attaching the buffer already held must do nothing: Release would free it and the String
    // would then keep a dangling pointer.
    if (owned == text)
        return;
    Release();
    text = owned;
}

void String::MakeFileNameSafe(bool alsoFullStops)
{
    if (text == nullptr)
        return;
    for (char* p = text; *p != '\0'; ++p)
    {
        // strchr also matches the terminating NUL of its list, but the loop ends before *p can be
        // 0, so the terminator is never replaced.
        if (std::strchr("\\/:*?\"<>|", *p) != nullptr || (alsoFullStops && *p == '.'))
            *p = '_';
    }
}

void String::XmlEscape()
{
    if (IsEmpty())
        return;
    // First pass: counts the characters each replacement adds beyond the one it replaces. For the
    // four characters a&b" that is 4 for &amp; and 5 for &quot;, so 9 extra and 13 in all. These
    // amounts must match the replacements written by the second pass.
    size_t extra = 0;
    for (const char* p = text; *p != '\0'; ++p)
    {
        // As a plain char, bytes of 128 and above can be negative and would fail the c >= 128
        // test.
        auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\'' || c == 10 || c == 13 || c >= 128)
            extra += 5;
        else if (c == '&')
            extra += 4;
        else if (c == '<')
            extra += 3;
    }
    if (extra == 0)
        return;
    size_t length = std::strlen(text);
    // The added byte holds the final NUL, and also the NUL that snprintf writes when a numeric
    // reference ends the text.
    char* buffer = new char[length + extra + 1];
    char* out = buffer;
    for (const char* p = text; *p != '\0'; ++p)
    {
        auto c = static_cast<unsigned char>(*p);
        const char* entity = nullptr;
        switch (c)
        {
        case '"':
            entity = "&quot;";
            break;
        case '\'':
            entity = "&apos;";
            break;
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        default:
            break;
        }
        if (entity != nullptr)
        {
            size_t n = std::strlen(entity);
            std::memcpy(out, entity, n);
            out += n;
        }
        else if (c == 10 || c == 13 || c >= 128)
        {
            // Always six characters: the value has at most three digits.
            out += std::snprintf(out, 7, "&#%03d;", c);
        }
        else
        {
            *out++ = static_cast<char>(c);
        }
    }
    *out = '\0';
    assert(static_cast<size_t>(out - buffer) == length + extra);
    Release();
    text = buffer;
}

void String::FormatFrequency(float value)
{
    // 1500 gives "  1.5k", 440 gives "440.0" and 0.5 gives " 0.50". NaN fails both comparisons and
    // so reaches the last format.
    if (value >= 1000.0f)
        Format("%5.1fk", static_cast<double>(value) * 0.001);
    else if (value >= 1.0f)
        Format("%5.1f", static_cast<double>(value));
    else
        Format("%5.2f", static_cast<double>(value));
}

void String::FormatByteSize(double count, bool noGigabytes)
{
    char buffer[64];
    // GB and MB start above half a unit, kB only above a full one. 629145600 shows as "0.59 GB",
    // or as "600.00 MB" with noGigabytes; 1536 shows as "1.50 kB" and exactly 1024 stays "1024".
    if (!noGigabytes && count > 536870912.0)
        std::snprintf(buffer, sizeof buffer, "%.2f GB", count / 1073741824.0);
    else if (count > 524288.0)
        std::snprintf(buffer, sizeof buffer, "%.2f MB", count / 1048576.0);
    else if (count > 1024.0)
        std::snprintf(buffer, sizeof buffer, "%.2f kB", count / 1024.0);
    else
    {
        // Whole bytes, truncated toward zero; NaN and counts beyond the
        // 64-bit range are shown as 0 rather than converted undefined.
        long long whole = 0;
        if (count > -9.2e18 && count < 9.2e18)
            whole = static_cast<long long>(count);
        std::snprintf(buffer, sizeof buffer, "%lld", whole);
    }
    // Assign(const char*) does not free the old buffer, so it has to be released first.
    Release();
    Assign(buffer);
}

bool operator==(const String& a, const String& b) noexcept
{
    // Comparing through CStr makes a null String equal to an empty one.
    return std::strcmp(a.CStr(), b.CStr()) == 0;
}

bool operator==(const String& a, const char* b) noexcept
{
    return std::strcmp(a.CStr(), b != nullptr ? b : "") == 0;
}

void NarrowToWide(std::u16string& out, const char* in)
{
    if (in == nullptr || in[0] == '\0')
    {
        out.clear();
        return;
    }
    out = platform::AnsiToUtf16(in);
}

void WideToNarrow(std::string& out, const char16_t* in)
{
    if (in == nullptr || in[0] == u'\0')
    {
        out.clear();
        return;
    }
    out = platform::Utf16ToAnsi(in);
}

void WideToNarrow(std::string& out, const std::u16string& in)
{
    WideToNarrow(out, in.c_str());
}
