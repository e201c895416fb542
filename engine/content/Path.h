#pragma once

// The engine's location of a file or folder.
//
// Design note. A Path keeps a location as an ordered list of typed components
// (volume, folders, parent markers, a file name, the content library, a
// monolith container file) instead of as text, or instead carries a FileSpec
// for an object inside a foreign format. From the one list it writes:
//   - text in three separator styles (Format, ToString): Windows backslash
//     text, colon-separated text of the classic Mac form, slash text;
//   - the stored form inside patches and settings (Serialize): "@" and one
//     code per component, portable between systems and readable back;
//   - the operating system's own path text (ToNativeString).
// Component names are 16-bit text (char16_t), so any name the file system can
// give survives parsing, storing and reading back. Narrow text (String) is
// Windows-1252 and converts to 16-bit text one byte per character.
//
// POSIX paths. The native text of a path is its slash-style text in UTF-8:
//   - an absolute POSIX path is a Volume with an empty name (the root),
//     followed by one Folder per directory and a File for a last name without
//     a trailing slash: "/home/me/a.wav" is Volume "", Folder home, Folder me,
//     File a.wav; "/home/me/" ends in the Folder me; "/" is the Volume alone.
//     This is the same model a Windows text "\Samples\a.wav" (root of the
//     current drive) gives, so such locations mean the root on Linux.
//   - a drive-letter Volume (from Windows text or a patch stored on Windows)
//     becomes "/C:/..."; no such folder normally exists, so the file is found
//     missing and sample substitution takes over.
//   - ParseNative and ToNativeString invert each other exactly: every byte
//     string reads back to the same bytes, including names that are not valid
//     UTF-8 (carried as U+DC80 to U+DCFF, see platform/text/PF_Text.h).
//   - a component name holding '/' or NUL cannot be a POSIX name, so
//     ToNativeString refuses such a path instead of letting one name turn into
//     several levels (stored paths come from files).
//   - the library and monolith components have no native text of their own:
//     resolve them first (ResolveAgainstContentFolder, SplitMonolithPath).
// The stored form carries no separators, so a path stored on Linux reads back
// on any system and one stored on Windows reads back here.
//
// Hash: the 32-bit sum over the names (see UpdateHash), a fast reject for
// Equals; kinds do not take part. Comparison is exact, without case folding.
//
// Threads: a Path is a value owned by one thread at a time; nothing here takes
// a lock. Not for the audio thread (copies and edits allocate).

#include "engine/content/FileSpec.h"
#include "engine/content/String.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class PathComponentKind : uint16_t
{
    None = 0,   // only the stored-form reader leaves one (an unknown code)
    Volume = 1, // drive letter, volume name, or empty for the root
    Folder = 2,
    Parent = 3,            // one level up
    File = 4,              // a path ending in one is a file path
    Library = 5,           // the content-library folder
    MonolithContainer = 7, // the components after it lie inside this container file
};

enum class PathKind : int32_t
{
    Empty = 0,      // no components and no FileSpec
    Plain = 1,      // an ordinary location
    InMonolith = 2, // leads into a monolith container
    Foreign = 3,    // carries a FileSpec
    InLibrary = 4,  // starts at the content library (checked before InMonolith)
};

// Separator styles of the text forms.
enum class PathStyle : int16_t
{
    BACKSLASH = 0, // Windows text: C:\Samples\a.wav
    COLON = 1,     // classic Mac text: Macintosh HD:Samples:a.wav
    SLASH = 2,     // slash text: /C:/Samples/a.wav, and POSIX paths
};

struct PathComponent
{
    std::u16string name;   // empty for Parent and Library components
    std::u16string second; // a second name of a File; only the stored form sets it
    PathComponentKind kind = PathComponentKind::None;
    int16_t number = 0;      // the library number of a Library component
    int32_t fileNumber = -1; // -1 when unset; only the stored form sets it

    void Reset();
    // Kind, number, fileNumber and both texts, exactly.
    bool operator==(const PathComponent& other) const = default;
    // Cuts the name and the second text before their last '.'.
    void RemoveExtension();
    // "<<<name>>>" (longer than 5 characters) loses both markers.
    void UnwrapBrackets();
};

class Path
{
public:
    Path() = default;
    // One component named by the narrow text, a Folder when isFolder is set,
    // a File otherwise; the text is not split at separators. An empty or null
    // text gives an empty path.
    Path(const String& name, bool isFolder);
    // The same from 16-bit text; any non-null text (also an empty one) gives
    // one component, null gives an empty path.
    Path(const char16_t* name, bool isFolder);
    Path(const Path& other);
    Path(Path&& other) noexcept = default;
    Path& operator=(const Path& other);
    Path& operator=(Path&& other) noexcept = default;
    ~Path() = default;

    void Clear();

    // ---- Queries

    bool IsEmpty() const { return components.empty() && !fileSpec; }
    // True for a path ending in a File component, or a FileSpec whose c is 0.
    bool IsFile() const;
    // True when the first component is a Volume, and for a FileSpec path.
    bool IsAbsolute() const;
    PathKind GetKind() const;
    int32_t GetComponentCount() const;
    // The component at index, null outside the list or with a FileSpec.
    const PathComponent* GetComponent(int32_t index) const;
    // The name at index ("" when empty); null outside the list or with a FileSpec.
    const char16_t* GetComponentName(int32_t index) const;
    // The same as narrow text; empty where GetComponentName gives null.
    String GetComponentText(int32_t index) const;
    // The text after the last '.' of a file path's name; empty otherwise.
    String GetExtension() const;
    const FileSpec* GetFileSpec() const { return fileSpec.get(); }
    // Fills record for the path: a copy of the record it carries (true); for
    // a path that names no file (a folder, a path into a container, an empty
    // path) a record of t 254 with the path's Windows text (true); for a
    // file whose upper-cased extension is one of the foreign candidates (or
    // empty), what the converter library reports: true when it recognised
    // the file, the record untouched when it reported nothing. Any other
    // file, or any file while the converter library is not loaded, answers
    // false at once with record untouched. The caller passes a zeroed record.
    bool GetFileSpec(FileSpec& record) const;
    uint32_t GetHash() const { return hash; }

    // Same components (or, for a FileSpec path, an equal FileSpec). The hash
    // is a fast reject only.
    bool Equals(const Path& other) const;
    // Both absolute component paths, and prefix's components lead this path.
    bool StartsWith(const Path& prefix) const;

    // ---- Sub-paths (this path is unchanged)

    // Without the last component when this is a file path; empty for FileSpec.
    Path GetFolder() const;
    // The last component of a file path (a FileSpec path: its nameText read as
    // Windows text); empty otherwise.
    Path GetName() const;
    // Without the first n components.
    Path GetTail(int32_t n) const;
    // The first n components (the whole path when n exceeds the count).
    Path GetHead(int32_t n) const;
    // A file path whose last name and second text lose their extension;
    // empty when this is not a file path.
    Path WithoutExtension() const;

    // ---- Edits (in place; every edit recomputes the hash)

    // Appends tail's components; refused (false, unchanged) when either path
    // has a FileSpec, tail is absolute or this is a file path.
    bool Append(const Path& tail);
    // Appends one component as it is (for code that builds paths).
    void AppendComponent(const PathComponent& component);
    // A file path's last component becomes a Folder.
    void MakeFolder();
    // Removes up to n components from the end; refused for a file path or a
    // FileSpec path.
    bool RemoveLastComponents(int32_t n);
    // Puts the text before (suffix false) or after the last component's name.
    void AddToName(const String& text, bool suffix);
    // Adds "." and the extension (a leading '.' of it is dropped) to a file
    // path's name. maxLength > 0 shortens name and second text so that name,
    // '.' and extension fit, ending the name in '~'; false when it cannot.
    bool AddExtension(const String& extension, int32_t maxLength);
    // WithoutExtension, then AddExtension. A path that is not a file path
    // becomes empty and the answer is false.
    bool ReplaceExtension(const String& extension, int32_t maxLength);
    // Replaces \ / : * ? " < > | (and '.' with alsoDots) by '_' in the names
    // of Volume, Folder and File components.
    void MakeNamesSafe(bool alsoDots);
    void UnwrapBracketedNames();
    void UpdateHash();

    // ---- Stored form inside patches and settings

    // "@" and the component codes, or the "#" record of a FileSpec path. Null
    // when the path does not fit the form's fixed-width fields (an escaped
    // name of 1000 or more characters, a P/N record of 10000 or more).
    String Serialize() const;
    // Replaces the path with the one the stored text describes; any other
    // text gives an empty path. raw reads names as Windows-1252 bytes instead
    // of the escaped form. Never reads past the end of the text.
    void Deserialize(const String& text, bool raw = false);

    // ---- Text forms

    // Replaces the path with the one the text describes, split at the style's
    // separator. Narrow text is Windows-1252.
    void Parse(const char* text, PathStyle style);
    void Parse(const char16_t* text, PathStyle style);
    // Parse of narrow text that also knows the typed forms starting with
    // ":::"; an empty text leaves the path unchanged.
    void SetFromText(const String& text, PathStyle style);
    // The text of the path in the style; empty for a FileSpec path.
    String ToString(PathStyle style) const;
    // The same as 16-bit text; out is untouched for a FileSpec path.
    void ToWideString(std::u16string& out, PathStyle style) const;
    // Narrow text for messages, in the style of the host file system (slash
    // text here); "zconvert internal" for a FileSpec path.
    String GetDisplayString() const;
    // Text of the components in the style; always answers 1.
    int32_t Format(std::string& out, PathStyle style) const;
    int32_t Format(std::u16string& out, PathStyle style) const;

    // ---- The file system

    // Whether the file or folder exists: a plain path is tested on the file
    // system, a path into a monolith container by looking up the member in
    // the container file; every other kind does not exist.
    bool Exists() const;

    // ---- The operating system's path text (UTF-8, see the design note)

    // Replaces the path with the one the native text describes.
    void ParseNative(const char* utf8);
    // The native text; false (out empty) for a FileSpec path and for a name
    // holding '/' or NUL.
    bool ToNativeString(std::string& out) const;

    // ---- Resolution

    // Removes parent markers: each cancels the component before it, except a
    // Volume or Library (then only the marker goes); a marker that reaches
    // the front stays. A FileSpec path is left unchanged.
    void Normalize();
    // A relative path becomes base followed by it (base alone when base is a
    // file path); an absolute path stays. Not normalised: call Normalize next.
    void MakeAbsolute(Path base);
    // An absolute path becomes relative to base (a folder path; a trailing
    // file name counts as one more level): the components they share go,
    // each remaining base level becomes a Parent marker. Paths on another
    // volume, or when either is relative, stay unchanged.
    void MakeRelative(Path base);
    // A copy in which a leading Library component is replaced by the content
    // folder (GetContentFolder); any other path is copied as it is.
    Path ResolveAgainstContentFolder() const;
    // The first component of an absolute component path; empty otherwise.
    Path GetVolume() const;
    // The container's components, its last one turned into a
    // MonolithContainer, followed by member (when Append accepts it). False,
    // and an empty path, when container has no components.
    bool MakeMonolithPath(const Path& container, const Path& member);
    // Container file and member path of a path into a monolith; false (both
    // empty) for any other path.
    bool SplitMonolithPath(Path& container, Path& member) const;
    // The components up to the first MonolithContainer, that one as a File.
    Path GetMonolithContainer() const;
    // The components after the first MonolithContainer.
    Path GetMonolithMember() const;

private:
    void ParseWide(const std::u16string& text, PathStyle style, bool narrowSource);
    void DeserializeForeign(const char* text, size_t length, int depth);
    void DeserializeAt(const char* text, size_t length, bool raw, int depth);

    uint32_t hash = 0;
    std::vector<PathComponent> components;
    std::unique_ptr<FileSpec> fileSpec;
};

// Path::Parse of 16-bit text.
void ParsePathText(Path& path, const char16_t* text, PathStyle style);
