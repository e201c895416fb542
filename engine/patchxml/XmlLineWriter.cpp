/*
 * Builds indented, formatted lines in a buffer of the calling thread and writes them to a stream.
 * WriteXmlLine passes its arguments to WriteXmlLineV, which takes the cleared buffer, adds the
 * indentation, formats the text and hands the line to WriteLine. The formatter walks the format
 * itself: it does strings and plain integers directly, leaves floating values to AppendXmlFloat
 * and gives the remaining conversions to snprintf. WriteXmlPieces uses the buffer for the
 * indentation alone and sends the pieces straight to the stream.
 */
#include "engine/patchxml/XmlLineWriter.h"

#include "engine/patchxml/XmlNumbers.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace
{
// A line buffer that grew beyond this is given back after the line.
constexpr size_t KEPT_LINE_CAPACITY = size_t{1} << 20;

void AppendIndent(std::string& out, const FileStream& stream, int32_t level)
{
    // Must come before the cast below, where a negative level would become a huge count.
    if (level <= 0)
        return;
    if (level > XML_MAX_INDENT_LEVELS)
        level = XML_MAX_INDENT_LEVELS;
    out.append(static_cast<size_t>(level) * stream.indentWidth, ' ');
}

// One conversion handed to the C library: the conversion text rebuilt with
// its width and precision resolved.
template <typename T>
void AppendWithLibrary(std::string& out, const std::string& conversion, T value)
{
    // Most results fit the local array, which saves growing the output twice.
    char local[128];
    int needed = std::snprintf(local, sizeof(local), conversion.c_str(), value);
    // A negative count reports a formatting error; nothing is appended for that conversion.
    if (needed < 0)
        return;
    // Strictly less, because snprintf also needs a byte for the terminating null: 127 characters
    // fit the array, 128 take the second pass.
    if (static_cast<size_t>(needed) < sizeof(local))
    {
        out.append(local, static_cast<size_t>(needed));
        return;
    }
    size_t at = out.size();
    // One byte more than the text for the terminating null snprintf writes, cut off again
    // afterwards. For 200 characters the output grows by 201 and then shrinks by 1.
    out.resize(at + static_cast<size_t>(needed) + 1);
    std::snprintf(out.data() + at, static_cast<size_t>(needed) + 1, conversion.c_str(), value);
    out.resize(at + static_cast<size_t>(needed));
}

void AppendText(std::string& out, const char* text, int width, int precision, bool leftAlign)
{
    if (text == nullptr)
        text = "(null)";
    // With a precision the text is looked at no further than that many bytes, so it need not be
    // null-terminated within them.
    size_t length = precision >= 0 ? strnlen(text, static_cast<size_t>(precision)) : std::strlen(text);
    size_t pad = width > 0 && static_cast<size_t>(width) > length ? static_cast<size_t>(width) - length : 0;
    if (!leftAlign)
        out.append(pad, ' ');
    out.append(text, length);
    if (leftAlign)
        out.append(pad, ' ');
}

FileStream& WriteLine(FileStream& stream, std::string& line)
{
    // The line feed joins the buffer first, so text and feed reach the stream in one Write.
    line.push_back('\n');
    stream.Write(line.data(), static_cast<uint32_t>(line.size()));
    ++stream.lineCount;
    // The buffer lives as long as its thread and clear() keeps its capacity, so one huge line
    // would hold its memory. Swapping with an empty string releases it.
    if (line.capacity() > KEPT_LINE_CAPACITY)
        std::string().swap(line);
    return stream;
}

std::string& ThreadLine()
{
    // The reference is good for one line at a time: another call on the same thread clears the
    // text. A caller must therefore finish writing before anything else formats a line.
    thread_local std::string line;
    line.clear();
    return line;
}
} // namespace

void AppendXmlFormatV(std::string& out, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // The walk uses a copy, so the caller's list is not advanced by it. Each va_arg below must
    // name the type the argument was passed as, or all later arguments are read wrongly.
    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while (*p != '\0')
    {
        const char* plain = std::strchr(p, '%');
        if (plain == nullptr)
        {
            out.append(p);
            break;
        }
        out.append(p, plain);
        p = plain + 1;
        if (*p == '%')
        {
            out.push_back('%');
            ++p;
            continue;
        }
        XmlFloatSpec spec;
        std::string flags;
        // Flags are kept twice: as text for the C library and as fields for the floating writer.
        for (; *p != '\0' && std::strchr("-+ #0", *p) != nullptr; ++p)
        {
            flags.push_back(*p);
            spec.leftAlign |= *p == '-';
            spec.plusSign |= *p == '+';
            spec.blankSign |= *p == ' ';
            spec.alternate |= *p == '#';
            spec.zeroPad |= *p == '0';
        }
        int width = 0;
        if (*p == '*')
        {
            width = va_arg(ap, int);
            // As in printf, a negative width argument means left alignment with the absolute
            // width: -8 acts like "-8" written in the format.
            if (width < 0)
            {
                spec.leftAlign = true;
                flags.push_back('-');
                width = -width;
            }
            ++p;
        }
        else
            for (; *p >= '0' && *p <= '9'; ++p)
                width = width * 10 + (*p - '0');
        // -1 stands for no precision given, which differs from 0; a point without digits means 0.
        int precision = -1;
        if (*p == '.')
        {
            ++p;
            precision = 0;
            if (*p == '*')
            {
                precision = va_arg(ap, int);
                // A negative precision argument counts as none given.
                if (precision < 0)
                    precision = -1;
                ++p;
            }
            else
                for (; *p >= '0' && *p <= '9'; ++p)
                    precision = precision * 10 + (*p - '0');
        }
        std::string length;
        for (; *p != '\0' && std::strchr("hlLqjzt", *p) != nullptr; ++p)
            length.push_back(*p);
        const char conversion = *p;
        // The format ended inside a conversion; what was read of it is dropped and no argument is
        // taken for it.
        if (conversion == '\0')
            break;
        ++p;
        spec.width = width;
        spec.precision = precision;
        // The plain conversions the element writers use most, without the
        // C library.
        if (flags.empty() && width == 0 && precision < 0 && length.empty() &&
            (conversion == 'd' || conversion == 'x'))
        {
            // Sixteen characters are enough for a 32-bit value: the longest, -2147483648, has 11.
            char digits[16];
            auto result = conversion == 'd' ? std::to_chars(digits, digits + sizeof(digits), va_arg(ap, int))
                                            : std::to_chars(digits, digits + sizeof(digits), va_arg(ap, unsigned int), 16);
            out.append(digits, result.ptr);
            continue;
        }
        // Width and precision taken from arguments are put in as numbers, so the library call
        // needs only the value: "%-*d" with width 8 becomes "%-8d".
        std::string libSpec = "%";
        libSpec += flags;
        if (width > 0)
            libSpec += std::to_string(width);
        if (precision >= 0)
        {
            libSpec += '.';
            libSpec += std::to_string(precision);
        }
        switch (conversion)
        {
        case 'd':
        case 'i':
            if (length == "ll" || length == "q" || length == "j")
                AppendWithLibrary(out, libSpec + "lld", va_arg(ap, long long));
            else if (length == "l" || length == "z" || length == "t")
                AppendWithLibrary(out, libSpec + "ld", va_arg(ap, long));
            else if (length == "h")
                AppendWithLibrary(out, libSpec + "d", static_cast<short>(va_arg(ap, int)));
            else if (length == "hh")
                AppendWithLibrary(out, libSpec + "d", static_cast<signed char>(va_arg(ap, int)));
            else
                AppendWithLibrary(out, libSpec + "d", va_arg(ap, int));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        {
            const std::string c(1, conversion);
            if (length == "ll" || length == "q" || length == "j")
                AppendWithLibrary(out, libSpec + "ll" + c, va_arg(ap, unsigned long long));
            else if (length == "l" || length == "z" || length == "t")
                AppendWithLibrary(out, libSpec + "l" + c, va_arg(ap, unsigned long));
            else if (length == "h")
                AppendWithLibrary(out, libSpec + c, static_cast<unsigned short>(va_arg(ap, unsigned int)));
            else if (length == "hh")
                AppendWithLibrary(out, libSpec + c, static_cast<unsigned char>(va_arg(ap, unsigned int)));
            else
                AppendWithLibrary(out, libSpec + c, va_arg(ap, unsigned int));
            break;
        }
        case 'c':
            AppendWithLibrary(out, libSpec + "c", va_arg(ap, int));
            break;
        case 's':
            // Appended directly to the output, so the length of a text is not bound by a local
            // array.
            AppendText(out, va_arg(ap, const char*), width, precision, spec.leftAlign);
            break;
        case 'p':
            AppendWithLibrary(out, libSpec + "p", va_arg(ap, void*));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        {
            spec.conversion = conversion;
            // A long double has to be fetched as its own type before it is narrowed to double.
            double value = length == "L" ? static_cast<double>(va_arg(ap, long double)) : va_arg(ap, double);
            // Kept away from snprintf, whose decimal point follows the locale.
            AppendXmlFloat(out, value, spec);
            break;
        }
        // The pointer is still fetched, so the arguments after it stay in step with their
        // conversions.
        case 'n':
            (void)va_arg(ap, void*); // never written through
            break;
        default:
            // Not a conversion: kept as written.
            out.push_back('%');
            out.push_back(conversion);
            break;
        }
    }
    va_end(ap);
}

void AppendXmlFormat(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendXmlFormatV(out, format, args);
    va_end(args);
}

FileStream& WriteXmlLineV(FileStream& stream, int32_t level, const char* format, va_list args)
{
    // Cleared by ThreadLine, so nothing of the thread's previous line remains.
    std::string& line = ThreadLine();
    AppendIndent(line, stream, level);
    AppendXmlFormatV(line, format, args);
    return WriteLine(stream, line);
}

FileStream& WriteXmlLine(FileStream& stream, int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteXmlLineV(stream, level, format, args);
    va_end(args);
    return stream;
}

FileStream& WriteXmlHeader(FileStream& stream)
{
    return WriteXmlLine(stream, 0, "<?xml version=\"1.0\"?>");
}

FileStream& WriteXmlPieces(FileStream& stream, int32_t level, std::initializer_list<std::string_view> pieces)
{
    std::string& indent = ThreadLine();
    AppendIndent(indent, stream, level);
    if (!indent.empty())
        stream.Write(indent.data(), static_cast<uint32_t>(indent.size()));
    // Pieces are not read as a format, so a percent sign in them stands for itself.
    for (std::string_view piece : pieces)
        if (!piece.empty())
            stream.Write(piece.data(), static_cast<uint32_t>(piece.size()));
    stream.Write("\n", 1);
    ++stream.lineCount;
    return stream;
}
