// Path text: parsing the three separator styles, the typed ":::" forms, the
// text output of Format and the operating system's native text.
#include "engine/content/Path.h"

#include "platform/text/PF_Text.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// Any style value other than COLON or SLASH falls through to the backslash, the same fallback the
// default branches of SplitText use.
char16_t SeparatorOf(PathStyle style)
{
    switch (style)
    {
    case PathStyle::COLON:
        return u':';
    case PathStyle::SLASH:
        return u'/';
    case PathStyle::BACKSLASH:
    default:
        return u'\\';
    }
}

bool IsAsciiLetter(char16_t ch)
{
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z');
}

char16_t AsciiUpper(char16_t ch)
{
    return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - u'a' + u'A') : ch;
}

// Precondition: pos is at most text.size(). The subtraction is unsigned and would wrap beyond
// that. Callers pass 0 or a position their loop has just checked.
bool StartsWithAt(const std::u16string& text, size_t pos, std::u16string_view prefix)
{
    return text.size() - pos >= prefix.size() && text.compare(pos, prefix.size(), prefix) == 0;
}

PathComponent MakeComponent(PathComponentKind kind, std::u16string name)
{
    PathComponent c;
    c.kind = kind;
    c.name = std::move(name);
    return c;
}

// How Parse starts a relative slash text: narrow text skips "./", 16-bit text
// skips ":/", native text skips nothing (so native text reads back exactly).
enum class SlashStart
{
    NARROW,
    WIDE,
    NATIVE,
};

// Works in two stages: the switch takes off a volume or a relative lead-in and leaves pos at the
// first name, then the loop cuts the rest into components. In SLASH style "/a/../b" gives a
// Volume, Folder "a", Parent and File "b".
std::vector<PathComponent> SplitText(const std::u16string& t, PathStyle style, SlashStart slashStart)
{
    std::vector<PathComponent> out;
    if (t.empty())
        return out;
    const char16_t sep = SeparatorOf(style);
    size_t pos = 0;

    switch (style)
    {
    case PathStyle::COLON:
        // A leading colon marks relative text and is consumed once, so ":a:b" gives Folder "a" and
        // File "b". A second colon right after it is left for the loop, which turns it into a
        // Parent.
        if (t[0] == u':')
        {
            pos = 1;
        }
        else
        {
            // Without a leading colon the first name is a volume: "Disk:a:b" starts with Volume
            // "Disk". Text with no colon at all is a volume too, not a file.
            size_t colon = t.find(u':');
            if (colon == std::u16string::npos)
            {
                out.push_back(MakeComponent(PathComponentKind::Volume, t));
                return out;
            }
            out.push_back(MakeComponent(PathComponentKind::Volume, t.substr(0, colon)));
            pos = colon + 1;
        }
        break;
    case PathStyle::SLASH:
        if (t[0] == u'/')
        {
            // Matches the drive form "/C:/" and needs its closing slash: "/C:" alone takes the
            // other branch and ends up as a File named "C:". The letter keeps its case here,
            // unlike in the backslash form.
            if (t.size() >= 4 && IsAsciiLetter(t[1]) && t[2] == u':' && t[3] == u'/')
            {
                out.push_back(MakeComponent(PathComponentKind::Volume, t.substr(1, 1)));
                pos = 4;
            }
            else
            {
                out.push_back(MakeComponent(PathComponentKind::Volume, u""));
                pos = 1;
            }
        }
        else if (slashStart == SlashStart::NARROW && StartsWithAt(t, 0, u"./"))
            pos = 2;
        else if (slashStart == SlashStart::WIDE && StartsWithAt(t, 0, u":/"))
            pos = 2;
        break;
    case PathStyle::BACKSLASH:
    default:
        if (t[0] == u'\\')
        {
            out.push_back(MakeComponent(PathComponentKind::Volume, u""));
            pos = 1;
        }
        else if (StartsWithAt(t, 0, u".\\"))
        {
            pos = 2;
        }
        else if (t.size() >= 3 && t[1] == u':' && t[2] == u'\\')
        {
            // Upper-casing makes "c:\x" and "C:\x" produce the same components. The test above
            // accepts any character before the colon, and AsciiUpper leaves everything but a to z
            // alone.
            out.push_back(MakeComponent(PathComponentKind::Volume, std::u16string(1, AsciiUpper(t[0]))));
            pos = 3;
        }
        break;
    }

    // The marker includes its separator, so a final ".." with nothing after it is not a Parent:
    // "a/.." gives Folder "a" and a File named "..".
    const std::u16string parentMarker = style == PathStyle::SLASH ? u"../" : u"..\\";
    while (pos < t.size())
    {
        // In colon text an empty name between two colons means one level up: "Disk:a::b" gives
        // Volume "Disk", Folder "a", Parent, File "b".
        if (style == PathStyle::COLON && t[pos] == u':')
        {
            out.push_back(MakeComponent(PathComponentKind::Parent, u""));
            pos += 1;
        }
        else if (style != PathStyle::COLON && StartsWithAt(t, pos, parentMarker))
        {
            out.push_back(MakeComponent(PathComponentKind::Parent, u""));
            pos += 3;
        }
        else
        {
            // What tells a Folder from a File is the separator behind the name, so text that ends
            // in a separator has no File. Doubled separators in the slash and backslash styles
            // give a Folder with an empty name, which formatting writes back as a doubled
            // separator.
            size_t next = t.find(sep, pos);
            if (next == std::u16string::npos)
            {
                out.push_back(MakeComponent(PathComponentKind::File, t.substr(pos)));
                break;
            }
            out.push_back(MakeComponent(PathComponentKind::Folder, t.substr(pos, next - pos)));
            pos = next + 1;
        }
    }
    return out;
}

// Appends the text of the components; Name converts a 16-bit name to the
// output's text type.
template <typename Text, typename Name>
void FormatComponents(const std::vector<PathComponent>& components, PathStyle style, Text& text, Name name)
{
    using Ch = typename Text::value_type;
    const Ch sep = static_cast<Ch>(SeparatorOf(style));
    // Widens plain ASCII one character at a time so that the same literals serve both char and
    // char16_t output.
    auto literal = [&](const char* ascii)
    {
        for (const char* p = ascii; *p != '\0'; ++p)
            text.push_back(static_cast<Ch>(*p));
    };
    for (const PathComponent& c : components)
    {
        switch (c.kind)
        {
        case PathComponentKind::Volume:
            if (style == PathStyle::COLON)
            {
                // Colon text needs some volume name, so an unnamed volume gets a fixed one.
                // Reading that text back gives a named volume, not the unnamed one.
                if (c.name.empty())
                    literal("Macintosh HD");
                else
                    text += name(c.name);
            }
            else if (style == PathStyle::SLASH)
            {
                // An unnamed volume adds only the separator written below the branches, giving
                // "/". Volume "C" becomes "/C:/", the form SplitText recognises as a drive.
                if (!c.name.empty())
                {
                    text.push_back(sep);
                    text += name(c.name);
                    text.push_back(static_cast<Ch>(':'));
                }
            }
            else
            {
                // Only a one-character name can serve as a drive letter. An unnamed volume or a
                // longer name such as "Disk" is written as "C:".
                if (c.name.size() == 1)
                    text += name(c.name);
                else
                    literal("C");
                text.push_back(static_cast<Ch>(':'));
            }
            text.push_back(sep);
            break;
        case PathComponentKind::Library:
            // Output only: SplitText has no case for this marker and would read it back as an
            // ordinary Folder.
            literal("<LIBRARY>");
            text.push_back(sep);
            break;
        case PathComponentKind::Folder:
            text += name(c.name);
            text.push_back(sep);
            break;
        case PathComponentKind::Parent:
            // A colon Parent is the bare separator: Folder "a" followed by Parent gives "a::",
            // which mirrors how SplitText reads it.
            if (style != PathStyle::COLON)
                literal("..");
            text.push_back(sep);
            break;
        case PathComponentKind::File:
            // No separator follows, so a File has to be the last component or the next one would
            // run into its name.
            text += name(c.name);
            break;
        case PathComponentKind::MonolithContainer:
            literal("<<<");
            text += name(c.name);
            literal(">>>");
            text.push_back(sep);
            break;
        default:
            break;
        }
    }
}

} // namespace

void Path::ParseWide(const std::u16string& text, PathStyle style, bool narrowSource)
{
    Clear();
    components = SplitText(text, style, narrowSource ? SlashStart::NARROW : SlashStart::WIDE);
    // Comes after the assignment so that it works on the new components.
    UpdateHash();
}

void Path::Parse(const char* text, PathStyle style)
{
    // Windows-1252 maps every byte to one character and never onto the
    // separators, so splitting the converted text equals converting each name.
    std::u16string wide;
    NarrowToWide(wide, text);
    ParseWide(wide, style, true);
}

void Path::Parse(const char16_t* text, PathStyle style)
{
    // Null counts as empty text and leaves a path without components.
    ParseWide(text != nullptr ? std::u16string(text) : std::u16string(), style, false);
}

void ParsePathText(Path& path, const char16_t* text, PathStyle style)
{
    path.Parse(text, style);
}

void Path::SetFromText(const String& text, PathStyle style)
{
    // Empty text leaves the path as it was; it does not clear it.
    if (text.IsEmpty())
        return;
    const char* t = text.CStr();
    // The tests run left to right and stop at the terminating NUL, so text shorter than three
    // characters is not read past its end.
    if (t[0] != ':' || t[1] != ':' || t[2] != ':')
    {
        Parse(t, style);
        return;
    }
    switch (t[3])
    {
    // These typed forms are not read. The path is replaced by a visible marker instead of keeping
    // its old value.
    case 'd':
    case 'e':
    case 'g':
    case 'i':
    case 's':
        *this = Path(String("### unsupported path ###"), false);
        break;
    case 'm':
    {
        // Three digits give the length of the container text; a length that
        // runs past the end takes what is there.
        const char* digits = t + 4;
        // Zero-filled with one spare place, so atoi finds a terminator even after three digits.
        // For ":::m008/pkg.bin/x/y" in SLASH style the field is "008", the container text is
        // "/pkg.bin" and "/x/y" is left for the member.
        char field[4] = {};
        for (int i = 0; i < 3 && digits[i] != '\0'; ++i)
            field[i] = digits[i];
        const char* rest = digits + std::char_traits<char>::length(field);
        int n = std::atoi(field);
        size_t available = std::char_traits<char>::length(rest);
        // A zero, negative or unreadable length takes nothing, and the whole remainder is then
        // parsed as the member.
        size_t take = n > 0 ? std::min(static_cast<size_t>(n), available) : 0;
        std::string containerText(rest, take);

        Path container;
        container.Parse(containerText.c_str(), style);
        container.Normalize();
        Path member;
        member.Parse(rest + take, style);
        // The member is joined to the container, so an absolute one is shortened by GetTail first.
        if (member.IsAbsolute())
            member = member.GetTail(1);
        MakeMonolithPath(container, member);
        break;
    }
    default:
        break;
    }
}

int32_t Path::Format(std::u16string& out, PathStyle style) const
{
    // FormatComponents appends, so it works on a local text; moving that over out replaces the old
    // content.
    std::u16string text;
    FormatComponents(components, style, text,
                     [](const std::u16string& n) -> const std::u16string& { return n; });
    out = std::move(text);
    return 1;
}

int32_t Path::Format(std::string& out, PathStyle style) const
{
    std::string text;
    // Only component names go through the conversion; separators and literals are added directly
    // as ASCII.
    FormatComponents(components, style, text,
                     [](const std::u16string& n)
                     {
                         std::string narrow;
                         WideToNarrow(narrow, n);
                         return narrow;
                     });
    out = std::move(text);
    return 1;
}

String Path::ToString(PathStyle style) const
{
    if (fileSpec)
        return String("");
    std::string text;
    Format(text, style);
    return String(text.c_str());
}

void Path::ToWideString(std::u16string& out, PathStyle style) const
{
    // Unlike ToString, which still returns a String here, this leaves out untouched, so the caller
    // must give it a value beforehand.
    if (fileSpec)
        return;
    Format(out, style);
}

String Path::GetDisplayString() const
{
    if (fileSpec)
        return String("zconvert internal");
    // Messages name locations the way the host file system writes them.
    return ToString(PathStyle::SLASH);
}

void Path::ParseNative(const char* utf8)
{
    Clear();
    if (utf8 == nullptr)
        return;
    // With NATIVE a leading "./" stays as a Folder named ".", so "./a" is written back as "./a".
    components = SplitText(platform::Utf8ToUtf16(utf8), PathStyle::SLASH, SlashStart::NATIVE);
    UpdateHash();
}

bool Path::ToNativeString(std::string& out) const
{
    out.clear();
    if (fileSpec)
        return false;
    for (const PathComponent& c : components)
    {
        // A slash inside a name would read back as two components, and a NUL would cut the text
        // for C interfaces. The explicit length 2 is needed because the view would otherwise end
        // at the NUL. On failure out is already empty.
        if (c.name.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos)
            return false;
    }
    std::u16string text;
    Format(text, PathStyle::SLASH);
    out = platform::Utf16ToUtf8(text);
    return true;
}
