/*
 * Keeps a path's text and its parts in step. The setters build a new text, some of them from the
 * current parts, and Parse splits it again. Parse reads the kind before it may fill it in, so a
 * setter that wants a certain kind assigns it before parsing. Set alone passes on the strict
 * verdict. The free functions at the end hand the text to the platform's file calls.
 */
#include "gp/src/Common/GP_Path.h"

#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_Volumes.h"
#include "platform/kernel/PF_Files.h"

#include <cctype>

namespace
{
// Folder, name and extension are cut to this length while the text keeps its own, so a setter that
// rebuilds the text from the parts works with the cut ones.
constexpr size_t PART_LIMIT = 255;

bool IsSeparator(char c)
{
    // Both slashes must count, because Parse leaves the text of a volume path unnormalised.
    return c == '\\' || c == '/';
}

bool IsDriveOnly(const std::string& text)
{
    return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// Forward slashes become backslashes; a folder gets its trailing backslash.
std::string Normalise(const std::string& text, bool asFolder)
{
    std::string out = text;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    if (!out.empty() && asFolder && out.back() != '\\')
        out += '\\';
    return out;
}
} // namespace

GP_Path::GP_Path(const std::string& text_) : text(text_)
{
    Parse(true);
}

GP_Path::GP_Path(const GP_Path& other) : text(other.text), fileType(other.fileType), kind(other.kind)
{
    Parse(true);
}

GP_Path& GP_Path::Assign(const GP_Path& other)
{
    if (this == &other)
        return *this;
    text = other.text;
    fileType = other.fileType;
    kind = other.kind;
    // Only text, type and kind were copied; this rebuilds the parts. The kind has to be in place
    // first, since it decides how the text is normalised.
    Parse(true);
    return *this;
}

bool GP_Path::Set(const std::string& newText)
{
    text = newText;
    return Parse(false);
}

bool GP_Path::SetLenient(const std::string& newText)
{
    text = newText;
    Parse(true);
    return true;
}

void GP_Path::Clear()
{
    text.clear();
    volume.clear();
    folder.clear();
    name.clear();
    extension.clear();
    fileType = nullptr;
    kind = KIND_NONE;
}

bool GP_Path::SetFolder(const std::string& folderText)
{
    // The old volume is dropped, as the folder text brings its own: "D:/New" on "C:\Music\a.mid"
    // gives "D:\New\a.mid".
    text = Normalise(folderText, true) + name + extension;
    if (kind == KIND_NONE)
        kind = KIND_FOLDER;
    Parse(true);
    return true;
}

bool GP_Path::SetVolume(const std::string& volumeText)
{
    if (kind == KIND_NONE)
        kind = KIND_VOLUME;
    text = volumeText + folder + name + extension;
    Parse(true);
    return true;
}

bool GP_Path::SetExtension(const std::string& extensionText, bool hasDot)
{
    // "wav" without a dot turns "C:\Music\a.mid" into "C:\Music\a.wav".
    text = volume + folder + name + (hasDot ? "" : ".") + extensionText;
    Parse(true);
    return true;
}

std::string GP_Path::GetPathString() const
{
    return volume + folder;
}

bool GP_Path::SetFileType(GP_FileType* type)
{
    bool changed = type != fileType;
    fileType = type;
    return changed;
}

bool GP_Path::FindVolume(GP_Volume& out) const
{
    return GP_Volumes::Find(volume, out);
}

bool GP_Path::Parse(bool lenient)
{
    // Empty text passes even strict parsing and resets the kind, so the next text is classified
    // afresh. The file type stays, unlike in Clear.
    if (text.empty())
    {
        kind = KIND_NONE;
        volume.clear();
        folder.clear();
        name.clear();
        extension.clear();
        return true;
    }
    // A bare "C:" gets no backslash even as a folder, so its folder part stays empty and strict
    // parsing refuses it.
    if (kind != KIND_VOLUME && !IsDriveOnly(text))
        text = Normalise(text, kind == KIND_FOLDER);

    std::string drive;
    std::string rest;
    if (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))
    {
        // UNC prefix: two separators, the server, a separator and the share.
        size_t i = 2;
        // For "\\server\share\dir\a.wav" the first loop stops after the server and the second
        // after the share, leaving "\dir\a.wav" as the rest.
        while (i < text.size() && !IsSeparator(text[i]))
            ++i;
        if (i < text.size())
        {
            ++i;
            while (i < text.size() && !IsSeparator(text[i]))
                ++i;
        }
        drive = text.substr(0, i);
        rest = text.substr(i);
    }
    else if (text.size() >= 2 && text[1] == ':')
    {
        drive = text.substr(0, 2);
        rest = text.substr(2);
    }
    else
    {
        rest = text;
    }

    size_t afterSeparator = 0;
    size_t lastDot = std::string::npos;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (IsSeparator(rest[i]))
            afterSeparator = i + 1;
        else if (rest[i] == '.')
            lastDot = i;
    }
    folder = rest.substr(0, afterSeparator).substr(0, PART_LIMIT);
    // A dot inside a folder name starts no extension: in "\my.songs\take" the dot is at 3 and the
    // name begins at 10. In "a.b.wav" the last dot wins, giving "a.b" and ".wav".
    if (lastDot != std::string::npos && lastDot >= afterSeparator)
    {
        name = rest.substr(afterSeparator, lastDot - afterSeparator).substr(0, PART_LIMIT);
        extension = rest.substr(lastDot).substr(0, PART_LIMIT);
    }
    else
    {
        name = rest.substr(afterSeparator).substr(0, PART_LIMIT);
        extension.clear();
    }
    volume = drive;
    if (name.empty() && !extension.empty())
    {
        name = extension; // ".hidden" is a name, not an extension
        extension.clear();
    }
    // The swap above must come first: with its name still empty, "\dir\.hidden" would be classed
    // as a folder.
    if (kind == KIND_NONE)
    {
        if (!name.empty())
            kind = KIND_FILE;
        else if (!folder.empty())
            kind = KIND_FOLDER;
        else if (!volume.empty())
            kind = KIND_VOLUME;
    }
    // This runs on each parse of non-empty text, so a type set by hand on a folder or volume lasts
    // only until the next one.
    if (kind == KIND_FOLDER)
        fileType = GP_FileTypes::GetType(GP_FileTypes::DIRECTORY);
    else if (kind == KIND_VOLUME)
        fileType = GP_FileTypes::GetType(GP_FileTypes::VOLUME);

    if (lenient)
        return true;
    // "C:a.wav" fails here as a file: it has a volume and a name but no folder.
    if ((kind == KIND_FILE || kind == KIND_FOLDER) && folder.empty())
        return false;
    if (kind == KIND_FILE && name.empty())
        return false;
    if (kind != KIND_FILE && !extension.empty())
        return false;
    return true;
}

bool GP_PathExists(const GP_Path& path)
{
    const std::string& text = path.GetText();
    // Paths without a drive letter, such as UNC or rooted ones, skip the volume list and go
    // straight to the file system.
    if (text.size() >= 2 && text[1] == ':')
    {
        GP_Volume volume;
        if (!path.FindVolume(volume))
            return false;
    }
    return platform::EntryExists(text);
}

bool GP_DeleteFile(const GP_Path& path)
{
    return platform::DeleteFile(path.GetText());
}

bool GP_CreateFileIfMissing(const GP_Path& path)
{
    // Parse assigns no type to a file, so a path newly built from text is refused here until it is
    // given one.
    if (path.GetKind() != GP_Path::KIND_FILE || path.GetFileType() == nullptr)
        return false;
    return platform::CreateFileExclusive(path.GetText()) != platform::CreateResult::FAILED;
}
