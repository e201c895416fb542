/*
 * Keeps a path as a list of typed components plus a hash of their names, and implements the
 * queries, sub-paths and edits on that list. A path with a fileSpec is answered from that instead:
 * component lookups find nothing, and edits such as Append and AddExtension refuse. Equals trusts
 * the hash to reject unequal paths early, so code that changes components must call UpdateHash
 * before it returns. Sub-path methods build new Paths and leave the original as it was.
 */
#include "engine/content/Path.h"

#include <algorithm>
#include <cstring>

namespace
{

std::u16string Widen(const String& text)
{
    std::u16string wide;
    NarrowToWide(wide, text.Data());
    return wide;
}

// Only the last dot counts: "a.b.wav" becomes "a.b", and ".wav" becomes empty.
void CutAtLastDot(std::u16string& text)
{
    size_t dot = text.rfind(u'.');
    if (dot != std::u16string::npos)
        text.resize(dot);
}

// Shortens text to keep - 1 characters and a '~' when it has more than keep.
void ShortenForExtension(std::u16string& text, size_t keep)
{
    // keep must be at least 1, or keep - 1 would wrap around; AddExtension checks that first. With
    // keep 8, "LongSample" becomes "LongSam~", again 8 characters.
    if (keep < text.size())
    {
        text.resize(keep - 1);
        text.push_back(u'~');
    }
}

} // namespace

// ---- PathComponent

void PathComponent::Reset()
{
    name.clear();
    second.clear();
    kind = PathComponentKind::None;
    number = 0;
    fileNumber = -1;
}

void PathComponent::RemoveExtension()
{
    // Cut in 16-bit text, so names outside the narrow code page survive.
    CutAtLastDot(name);
    CutAtLastDot(second);
}

void PathComponent::UnwrapBrackets()
{
    size_t n = name.size();
    // The length test keeps the two markers from overlapping and n - 6 from wrapping.
    // "<<<Piano>>>" has 11 characters, so 5 are taken from index 3; a bare "<<<>>>" leaves an
    // empty name.
    if (n > 5 && name.compare(0, 3, u"<<<") == 0 && name.compare(n - 3, 3, u">>>") == 0)
        name = name.substr(3, n - 6);
}

// ---- Construction

Path::Path(const String& name, bool isFolder)
{
    if (name.IsEmpty())
        return;
    PathComponent component;
    component.name = Widen(name);
    component.kind = isFolder ? PathComponentKind::Folder : PathComponentKind::File;
    components.push_back(std::move(component));
    UpdateHash();
}

Path::Path(const char16_t* name, bool isFolder)
{
    // Only null gives an empty path here. An empty text still adds one component without a name,
    // unlike the String constructor above.
    if (name == nullptr)
        return;
    PathComponent component;
    component.name = name;
    component.kind = isFolder ? PathComponentKind::Folder : PathComponentKind::File;
    components.push_back(std::move(component));
    UpdateHash();
}

// The FileSpec is duplicated, so each Path owns its own and either can be changed or destroyed
// alone.
Path::Path(const Path& other)
    : hash(other.hash), components(other.components),
      fileSpec(other.fileSpec ? std::make_unique<FileSpec>(*other.fileSpec) : nullptr)
{
}

Path& Path::operator=(const Path& other)
{
    if (this != &other)
    {
        // The copy is finished before this path is touched, so a failed allocation leaves the old
        // value in place.
        Path copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Path::Clear()
{
    components.clear();
    fileSpec.reset();
    hash = 0;
}

void Path::UpdateHash()
{
    if (fileSpec)
        return;
    uint32_t sum = 0;
    for (const PathComponent& c : components)
    {
        // The length goes into the upper 16 bits and a sum of shifted characters into the lower
        // 16. For "ab" that is 0x61 + (0x62 << 1) = 0x125, giving 0x20125. Neither the kind nor
        // the order of the components enters the total.
        uint32_t length = static_cast<uint32_t>(c.name.size()) & 0xFFFF;
        uint32_t s = 0;
        for (uint32_t i = 0; i < length; ++i)
            s = (s + (static_cast<uint32_t>(c.name[i]) << (i & 31))) & 0xFFFF;
        sum += (length << 16) | s;
    }
    hash = sum;
}

// ---- Queries

bool Path::IsFile() const
{
    if (fileSpec)
        return fileSpec->c == 0;
    return !components.empty() && components.back().kind == PathComponentKind::File;
}

bool Path::IsAbsolute() const
{
    if (fileSpec)
        return true;
    return !components.empty() && components.front().kind == PathComponentKind::Volume;
}

PathKind Path::GetKind() const
{
    if (fileSpec)
        return PathKind::Foreign;
    if (components.empty())
        return PathKind::Empty;
    // A library path must be resolved before it can be opened, also when it
    // leads into a container.
    if (components.front().kind == PathComponentKind::Library)
        return PathKind::InLibrary;
    for (const PathComponent& c : components)
    {
        // The first component with a kind above 6 settles the answer; later ones are not looked
        // at.
        if (static_cast<uint16_t>(c.kind) > 6)
            return c.kind == PathComponentKind::MonolithContainer ? PathKind::InMonolith : PathKind::Plain;
    }
    return PathKind::Plain;
}

int32_t Path::GetComponentCount() const
{
    return fileSpec ? 0 : static_cast<int32_t>(components.size());
}

// The pointer leads into the component list, so an edit of the path can invalidate it.
const PathComponent* Path::GetComponent(int32_t index) const
{
    if (fileSpec || index < 0 || static_cast<size_t>(index) >= components.size())
        return nullptr;
    return &components[static_cast<size_t>(index)];
}

const char16_t* Path::GetComponentName(int32_t index) const
{
    const PathComponent* c = GetComponent(index);
    return c != nullptr ? c->name.c_str() : nullptr;
}

String Path::GetComponentText(int32_t index) const
{
    std::string narrow;
    WideToNarrow(narrow, GetComponentName(index));
    return String(narrow.c_str());
}

String Path::GetExtension() const
{
    if (fileSpec || !IsFile())
        return String("");
    const std::u16string& name = components.back().name;
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos)
        return String("");
    std::string narrow;
    WideToNarrow(narrow, name.substr(dot + 1));
    return String(narrow.c_str());
}

bool Path::Equals(const Path& other) const
{
    if (!fileSpec)
    {
        // Different hashes prove different names. Equal ones prove nothing, since "a\b" and "b\a"
        // add up alike, so the components are still compared. A hash of 0 skips the shortcut.
        if (hash != 0 && hash != other.hash)
            return false;
        return components == other.components;
    }
    return other.fileSpec && *fileSpec == *other.fileSpec;
}

bool Path::StartsWith(const Path& prefix) const
{
    if (fileSpec || prefix.fileSpec || !IsAbsolute() || !prefix.IsAbsolute())
        return false;
    // std::equal takes its length from the prefix alone and would otherwise read past the end of
    // this path.
    if (prefix.components.size() > components.size())
        return false;
    // Whole components are compared, so "C:\Lib\" is no prefix of "C:\Library\", while a path
    // starts with itself.
    return std::equal(prefix.components.begin(), prefix.components.end(), components.begin());
}

// ---- Sub-paths

Path Path::GetFolder() const
{
    Path result;
    if (fileSpec)
        return result;
    result = *this;
    // A folder path comes back whole; its parent is not taken.
    if (result.IsFile())
    {
        result.components.pop_back();
        result.UpdateHash();
    }
    return result;
}

Path Path::GetName() const
{
    Path result;
    if (fileSpec)
    {
        if (fileSpec->nameText)
            result.Parse(fileSpec->nameText->c_str(), PathStyle::BACKSLASH);
        return result;
    }
    if (IsFile())
        result.AppendComponent(components.back());
    return result;
}

Path Path::GetTail(int32_t n) const
{
    Path result;
    if (fileSpec)
        return result;
    size_t skip = n > 0 ? static_cast<size_t>(n) : 0;
    // Skipping as many components as there are, or more, gives an empty path; n of 0 or less
    // copies everything. Of four components, n = 1 leaves the last three.
    if (skip >= components.size() && n > 0)
        return result;
    result.components.assign(components.begin() + static_cast<std::ptrdiff_t>(skip), components.end());
    result.UpdateHash();
    return result;
}

Path Path::GetHead(int32_t n) const
{
    Path result;
    if (fileSpec)
        return result;
    // A count beyond the end gives the whole path, and a negative one gives none.
    size_t keep = n > 0 ? std::min(static_cast<size_t>(n), components.size()) : 0;
    result.components.assign(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(keep));
    result.UpdateHash();
    return result;
}

Path Path::WithoutExtension() const
{
    Path result;
    if (fileSpec || !IsFile())
        return result;
    result = *this;
    result.components.back().RemoveExtension();
    result.UpdateHash();
    return result;
}

// ---- Edits

bool Path::Append(const Path& tail)
{
    // A file must stay last and a volume first, so nothing is added behind a file and no absolute
    // tail is accepted.
    if (fileSpec || tail.fileSpec || tail.IsAbsolute() || IsFile())
        return false;
    // Inserting a vector's own range into itself is not allowed, as the insertion may move the
    // elements being read. The copy has another address, so the second call goes straight to the
    // insert.
    if (&tail == this)
    {
        Path copy(tail);
        return Append(copy);
    }
    components.insert(components.end(), tail.components.begin(), tail.components.end());
    UpdateHash();
    return true;
}

// Unlike Append, this does not check what it joins; the caller keeps the order of components
// valid.
void Path::AppendComponent(const PathComponent& component)
{
    if (fileSpec)
        return;
    components.push_back(component);
    UpdateHash();
}

void Path::MakeFolder()
{
    if (fileSpec || !IsFile())
        return;
    components.back().kind = PathComponentKind::Folder;
    UpdateHash();
}

bool Path::RemoveLastComponents(int32_t n)
{
    if (fileSpec || IsFile())
        return false;
    // Asking for more components than there are empties the path; 0 or a negative n changes
    // nothing and still succeeds.
    if (n > 0)
        components.resize(components.size() - std::min(static_cast<size_t>(n), components.size()));
    UpdateHash();
    return true;
}

void Path::AddToName(const String& text, bool suffix)
{
    if (fileSpec || components.empty())
        return;
    std::u16string wide = Widen(text);
    std::u16string& name = components.back().name;
    // A suffix lands behind the extension: "kick.wav" with "_2" becomes "kick.wav_2".
    name = suffix ? name + wide : wide + name;
    UpdateHash();
}

bool Path::AddExtension(const String& extension, int32_t maxLength)
{
    if (fileSpec || !IsFile())
        return false;
    // The edit works on 16-bit text: names outside the narrow code page keep
    // their characters (two different names must never meet in one side file).
    std::u16string ext = Widen(extension);
    std::u16string name = components.back().name;
    std::u16string second = components.back().second;
    if (maxLength > 0)
    {
        // Room for the name once the dot and extension are counted. With maxLength 31 and "wav",
        // keep is 27: a name of 40 characters is cut to 26 and a '~', and the result has 31. The
        // signed 64-bit type lets a too long extension give a negative value instead of wrapping.
        int64_t keep = static_cast<int64_t>(maxLength) - static_cast<int64_t>(ext.size()) - 1;
        if (keep < 1)
            return false;
        ShortenForExtension(name, static_cast<size_t>(keep));
        ShortenForExtension(second, static_cast<size_t>(keep));
    }
    name.push_back(u'.');
    // "wav" and ".wav" give the same name. An extension already present stays: "kick.wav" with
    // "bak" becomes "kick.wav.bak".
    name.append(!ext.empty() && ext[0] == u'.' ? ext.substr(1) : ext);
    components.back().name = std::move(name);
    components.back().second = std::move(second);
    UpdateHash();
    return true;
}

bool Path::ReplaceExtension(const String& extension, int32_t maxLength)
{
    if (fileSpec)
        return false;
    *this = WithoutExtension();
    // For a path that does not end in a file, WithoutExtension has returned an empty path, so this
    // answers false.
    return AddExtension(extension, maxLength);
}

void Path::MakeNamesSafe(bool alsoDots)
{
    if (fileSpec)
        return;
    for (PathComponent& c : components)
    {
        // Components of other kinds keep their names unchanged.
        if (c.kind != PathComponentKind::Volume && c.kind != PathComponentKind::Folder &&
            c.kind != PathComponentKind::File)
            continue;
        for (char16_t& ch : c.name)
        {
            // strchr also finds the terminating zero, so a zero character is excluded first. The
            // limit of 0x80 keeps the cast from folding a wide character onto a forbidden one, as
            // U+012F would become '/'.
            if ((ch < 0x80 && ch != 0 && std::strchr("\\/:*?\"<>|", static_cast<char>(ch)) != nullptr) ||
                (alsoDots && ch == u'.'))
                ch = u'_';
        }
    }
    UpdateHash();
}

void Path::UnwrapBracketedNames()
{
    for (PathComponent& c : components)
        c.UnwrapBrackets();
    UpdateHash();
}
