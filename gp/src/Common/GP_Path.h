#pragma once

// The framework's file-system path: the full text with its parts (volume,
// folder, name, extension), a kind and a file type. Paths follow Windows
// conventions: a drive letter and colon or a UNC prefix (\\server\share),
// backslash separators (a forward slash is accepted and rewritten), and
// extensions compared without regard to case. For
// "C:\Music\Songs\a.mid": volume "C:", folder "\Music\Songs\", name "a",
// extension ".mid", kind file.
//
// The parts are always derived from the text by Parse; nothing writes a part
// alone. The kind is sticky: Parse classifies a path only while its kind is
// none, so a folder path keeps its trailing backslash whatever text is set
// later, until Clear. Parse gives folders the Directory type and volumes the
// Volume type; a file's type is set by its user (SetFileType,
// GP_DetectFileType). Writing a file through a stream needs a file path with
// a type.
//
// On this platform the text reaches the file system through the drive table
// of platform/kernel/PF_Files.h: a drive letter maps to a POSIX folder and a
// rooted path without a drive letter ("/home/me/a.wav", kept as
// "\home\me\a.wav") is a POSIX absolute path.

#include <cstdint>
#include <string>

class GP_FileType;
struct GP_Volume;

class GP_Path
{
public:
    static constexpr int32_t KIND_NONE = 0;
    static constexpr int32_t KIND_FILE = 1;
    static constexpr int32_t KIND_FOLDER = 2;
    static constexpr int32_t KIND_VOLUME = 3;

    GP_Path() = default;
    // Parse lenient.
    explicit GP_Path(const std::string& text);
    // Copies the text, type and kind, then parses again.
    GP_Path(const GP_Path& other);
    GP_Path& operator=(const GP_Path& other) { return Assign(other); }
    GP_Path& Assign(const GP_Path& other);

    // Replaces the text (kind and type stay) and parses strictly: false when
    // the parts do not fit the kind (a file or folder without a folder part, a
    // file without a name, an extension on anything but a file). The path
    // holds the new text and parts either way.
    bool Set(const std::string& text);
    // Replaces the text and parses leniently; true.
    bool SetLenient(const std::string& text);
    void Clear();
    // "C:\Songs" → kind folder (when none) and text "C:\Songs\" + name + extension.
    bool SetFolder(const std::string& folderText);
    // Text = the volume as given + folder + name + extension; kind volume when none.
    bool SetVolume(const std::string& volumeText);
    // Replaces the extension; with hasDot the text brings its own dot (empty removes it).
    bool SetExtension(const std::string& extensionText, bool hasDot);
    // Volume and folder: the containing folder, ending in a separator.
    std::string GetPathString() const;
    // True when the type differs from the one held before.
    bool SetFileType(GP_FileType* type);
    // The volume list's entry for this path's volume.
    bool FindVolume(GP_Volume& volume) const;

    const std::string& GetText() const { return text; }
    const std::string& GetVolume() const { return volume; }
    const std::string& GetFolder() const { return folder; }
    const std::string& GetName() const { return name; }
    const std::string& GetExtension() const { return extension; }
    GP_FileType* GetFileType() const { return fileType; }
    int32_t GetKind() const { return kind; }
    void SetKind(int32_t newKind) { kind = newKind; }

private:
    bool Parse(bool lenient);

    std::string text;
    std::string volume;
    std::string folder;
    std::string name;
    std::string extension;
    GP_FileType* fileType = nullptr;
    int32_t kind = KIND_NONE;
};

// True when the path names an existing directory entry exactly as written.
// A path on a drive letter needs its drive in the volume list (upper case, as
// the list holds it); a drive root and a folder written with its trailing
// separator count as not existing.
bool GP_PathExists(const GP_Path& path);
// Deletes the file the path names; true on success.
bool GP_DeleteFile(const GP_Path& path);
// For a file path with a type: creates the file empty unless it exists (an
// existing file is never truncated); true when the file exists afterwards.
bool GP_CreateFileIfMissing(const GP_Path& path);
