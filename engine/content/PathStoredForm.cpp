// The stored form of a path: "@" followed by one code per component, or a
// "#" record for a path that carries a FileSpec.
//
// Component codes as written (numbers decimal, zero-padded; L is the length
// of the escaped text that follows):
//   Volume "v%03d%s" (v000 for the root), Folder "d%03d%s", Parent "b",
//   File "F%05d%03d%03d%s%s" (fileNumber, L name, L second, name, second),
//   Library "c%03d" (number), MonolithContainer "m%03d%s".
// A component other than a File whose fileNumber is set is preceded by
// "x%05d" so the number survives. Escaping: '%' is "%%", characters below
// 0x20 or above 0x7F are "%" and four lower-case hex digits.
//
// The reader also takes 'g' and 's' (folders), 'a' (a folder with one ignored
// character before its length), 'f' (a file without fileNumber) and treats an
// unknown code as a kind-0 component of one character. Stored texts come from
// files: every field is read only up to the end of the text, a negative length
// counts as 0, and a nested "#" record is read only a few levels deep.
#include "engine/content/Path.h"

#include "platform/text/PF_Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

constexpr int MAX_FOREIGN_DEPTH = 4;
constexpr size_t MAX_ESCAPED_TEXT = 999;
constexpr size_t MAX_FOREIGN_PATH_TEXT = 9999;

// A read position inside a text of known length; every read stops at the end.
class Cursor
{
public:
    Cursor(const char* text, size_t length) : p(text), left(length) {}

    bool AtEnd() const { return left == 0; }
    char Peek() const { return left > 0 ? *p : '\0'; }

    char Take()
    {
        if (left == 0)
            return '\0';
        --left;
        return *p++;
    }

    // Up to n characters; returns how many there were.
    size_t TakeRange(size_t n, const char*& start)
    {
        start = p;
        size_t taken = std::min(n, left);
        p += taken;
        left -= taken;
        return taken;
    }

    // A number field of a fixed width, read with atoi's rules: leading
    // blanks, an optional sign, digits up to the first other character.
    int ReadDecimal(size_t width)
    {
        const char* s = nullptr;
        size_t n = TakeRange(width, s);
        size_t i = 0;
        while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
            ++i;
        bool negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        int value = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            value = value * 10 + (s[i++] - '0');
        return negative ? -value : value;
    }

    // A hexadecimal field of up to eight characters, read like "%x": leading
    // blanks, an optional sign and "0x", then hex digits.
    uint32_t ReadHex(size_t width)
    {
        const char* s = nullptr;
        size_t n = TakeRange(width, s);
        size_t i = 0;
        while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
            ++i;
        bool negative = false;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        if (i + 2 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && HexValue(s[i + 2]) >= 0)
            i += 2;
        uint32_t value = 0;
        for (; i < n && HexValue(s[i]) >= 0; ++i)
            value = value * 16 + static_cast<uint32_t>(HexValue(s[i]));
        return negative ? 0u - value : value;
    }

    static int HexValue(char ch)
    {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    }

private:
    const char* p;
    size_t left;
};

// The value of up to four hexadecimal digits, stopping at the first other
// character.
char16_t ReadHexDigits(const char* s, size_t n)
{
    uint32_t value = 0;
    for (size_t i = 0; i < n && i < 4; ++i)
    {
        int digit = Cursor::HexValue(s[i]);
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return static_cast<char16_t>(value);
}

// A text field of n stored characters. Escaped mode decodes "%%" and
// "%hhhh"; an escape cut by the end of the field takes the digits there are.
// A plain byte of 0x80 or above (never written, but found in hand-edited
// files) is read as Windows-1252, like the rest of the narrow engine text.
std::u16string ReadStoredText(Cursor& cursor, int n, bool raw)
{
    const char* s = nullptr;
    size_t length = cursor.TakeRange(n > 0 ? static_cast<size_t>(n) : 0, s);
    if (raw)
        return platform::AnsiToUtf16(std::string_view(s, length));
    std::u16string out;
    size_t i = 0;
    while (i < length)
    {
        if (s[i] != '%')
        {
            out.push_back(platform::AnsiCharToUtf16(static_cast<unsigned char>(s[i])));
            ++i;
        }
        else if (i + 1 < length && s[i + 1] == '%')
        {
            out.push_back(u'%');
            i += 2;
        }
        else
        {
            size_t digits = std::min<size_t>(4, length - i - 1);
            out.push_back(ReadHexDigits(s + i + 1, digits));
            i += 1 + digits;
        }
    }
    return out;
}

std::string EscapeText(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t ch : text)
    {
        if (ch < 0x20 || ch > 0x7F)
        {
            char code[8];
            std::snprintf(code, sizeof code, "%%%04x", static_cast<unsigned>(ch));
            out += code;
        }
        else if (ch == u'%')
        {
            out += "%%";
        }
        else
        {
            out.push_back(static_cast<char>(ch));
        }
    }
    return out;
}

void AppendFormatted(std::string& out, const char* format, int value)
{
    char field[16];
    std::snprintf(field, sizeof field, format, value);
    out += field;
}

// Appends the code of one component; false when a field cannot hold its value.
bool SerializeComponent(const PathComponent& c, std::string& out)
{
    const std::string name = EscapeText(c.name);
    if (name.size() > MAX_ESCAPED_TEXT)
        return false;
    const bool fileNumberInRange = c.fileNumber >= -9999 && c.fileNumber <= 99999;
    if (c.kind != PathComponentKind::File && c.kind != PathComponentKind::None && c.fileNumber != -1)
    {
        if (!fileNumberInRange)
            return false;
        AppendFormatted(out, "x%05d", c.fileNumber);
    }
    switch (c.kind)
    {
    case PathComponentKind::Volume:
        AppendFormatted(out, "v%03d", static_cast<int>(name.size()));
        out += name;
        break;
    case PathComponentKind::Folder:
        AppendFormatted(out, "d%03d", static_cast<int>(name.size()));
        out += name;
        break;
    case PathComponentKind::Parent:
        out += "b";
        break;
    case PathComponentKind::File:
    {
        const std::string second = EscapeText(c.second);
        if (second.size() > MAX_ESCAPED_TEXT || !fileNumberInRange)
            return false;
        AppendFormatted(out, "F%05d", c.fileNumber);
        AppendFormatted(out, "%03d", static_cast<int>(name.size()));
        AppendFormatted(out, "%03d", static_cast<int>(second.size()));
        out += name;
        out += second;
        break;
    }
    case PathComponentKind::Library:
        if (c.number < -99 || c.number > 999)
            return false;
        AppendFormatted(out, "c%03d", c.number);
        break;
    case PathComponentKind::MonolithContainer:
        AppendFormatted(out, "m%03d", static_cast<int>(name.size()));
        out += name;
        break;
    default:
        break;
    }
    return true;
}

// Reads one component code (with any "x" prefixes) into c.
void DeserializeComponent(Cursor& cursor, PathComponent& c, bool raw)
{
    for (;;)
    {
        if (cursor.AtEnd())
            return;
        const char code = cursor.Take();
        switch (code)
        {
        case 'x':
            c.fileNumber = cursor.ReadDecimal(5);
            continue;
        case 'v':
        case 'd':
        case 'g':
        case 's':
        case 'm':
        {
            int n = cursor.ReadDecimal(3);
            c.kind = code == 'v'   ? PathComponentKind::Volume
                     : code == 'm' ? PathComponentKind::MonolithContainer
                                   : PathComponentKind::Folder;
            c.name = ReadStoredText(cursor, n, raw);
            return;
        }
        case 'a':
        {
            cursor.Take();
            int n = cursor.ReadDecimal(3);
            c.kind = PathComponentKind::Folder;
            c.name = ReadStoredText(cursor, n, raw);
            return;
        }
        case 'b':
            c.kind = PathComponentKind::Parent;
            return;
        case 'c':
            c.kind = PathComponentKind::Library;
            c.number = static_cast<int16_t>(cursor.ReadDecimal(3));
            return;
        case 'F':
        case 'f':
        {
            if (code == 'F')
                c.fileNumber = cursor.ReadDecimal(5);
            int n = cursor.ReadDecimal(3);
            int k = cursor.ReadDecimal(3);
            c.kind = PathComponentKind::File;
            c.name = ReadStoredText(cursor, n, raw);
            if (k > 0)
                c.second = ReadStoredText(cursor, k, raw);
            return;
        }
        default:
            // An unknown code: a kind-0 component that writes nothing back.
            return;
        }
    }
}

// The number a "#" record stores under letter (eight hex digits), or null.
uint32_t FileSpec::*NumberField(char letter) noexcept
{
    constexpr std::pair<char, uint32_t FileSpec::*> NUMBERS[] = {
        {'p', &FileSpec::p}, {'v', &FileSpec::v}, {'l', &FileSpec::l},
        {'s', &FileSpec::s}, {'t', &FileSpec::t}, {'f', &FileSpec::f},
    };
    for (const auto& [key, field] : NUMBERS)
        if (key == letter)
            return field;
    return nullptr;
}

bool SerializeForeign(const FileSpec& spec, std::string& out)
{
    char head[128];
    std::snprintf(head, sizeof head, "#p%08xv%08xl%08xs%08xt%08xf%08xh%dc%dr%d", spec.p, spec.v, spec.l,
                  spec.s, spec.t, spec.f, spec.h != 0 ? 1 : 0, spec.c != 0 ? 1 : 0, spec.r != 0 ? 1 : 0);
    out = head;
    const std::pair<char, const std::optional<std::u16string>*> texts[] = {{'P', &spec.pathText},
                                                                           {'N', &spec.nameText}};
    for (const auto& [letter, text] : texts)
    {
        if (!text->has_value())
            continue;
        Path parsed;
        parsed.Parse((*text)->c_str(), PathStyle::BACKSLASH);
        String stored = parsed.Serialize();
        if (stored.IsNull() || stored.Length() > MAX_FOREIGN_PATH_TEXT)
            return false;
        char field[8];
        std::snprintf(field, sizeof field, "%c%04d", letter, static_cast<int>(stored.Length()));
        out += field;
        out += stored.CStr();
    }
    return true;
}

} // namespace

String Path::Serialize() const
{
    std::string out;
    if (fileSpec)
    {
        if (!SerializeForeign(*fileSpec, out))
            return String();
    }
    else
    {
        out = "@";
        for (const PathComponent& c : components)
        {
            if (!SerializeComponent(c, out))
                return String();
        }
    }
    return String(out.c_str());
}

void Path::Deserialize(const String& text, bool raw)
{
    const char* t = text.CStr();
    DeserializeAt(t, std::strlen(t), raw, 0);
}

void Path::DeserializeAt(const char* text, size_t length, bool raw, int depth)
{
    Clear();
    if (length == 0)
        return;
    if (text[0] == '#')
    {
        DeserializeForeign(text + 1, length - 1, depth);
        return;
    }
    if (text[0] != '@')
        return;
    Cursor cursor(text + 1, length - 1);
    while (!cursor.AtEnd())
    {
        PathComponent c;
        c.Reset();
        DeserializeComponent(cursor, c, raw);
        components.push_back(std::move(c));
    }
    UpdateHash();
}

void Path::DeserializeForeign(const char* text, size_t length, int depth)
{
    fileSpec = std::make_unique<FileSpec>();
    FileSpec& spec = *fileSpec;
    Cursor cursor(text, length);
    while (!cursor.AtEnd())
    {
        const char letter = cursor.Take();
        if (uint32_t FileSpec::*number = NumberField(letter))
        {
            spec.*number = cursor.ReadHex(8);
            continue;
        }
        switch (letter)
        {
        case 'h':
        case 'c':
        case 'r':
        {
            uint8_t value = cursor.Take() != '0' ? 1 : 0;
            (letter == 'h' ? spec.h : letter == 'c' ? spec.c : spec.r) = value;
            break;
        }
        case 'P':
        case 'N':
        {
            int n = cursor.ReadDecimal(4);
            const char* stored = nullptr;
            size_t storedLength = cursor.TakeRange(n > 0 ? static_cast<size_t>(n) : 0, stored);
            // Records nested deeper than any writer produces read as empty
            // paths, so a crafted text cannot exhaust the stack.
            Path nested;
            if (depth < MAX_FOREIGN_DEPTH)
                nested.DeserializeAt(stored, storedLength, false, depth + 1);
            if (!nested.fileSpec)
            {
                std::u16string windowsText;
                nested.Format(windowsText, PathStyle::BACKSLASH);
                (letter == 'P' ? spec.pathText : spec.nameText) = std::move(windowsText);
            }
            break;
        }
        default:
            Clear();
            return;
        }
    }
}
