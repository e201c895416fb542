/*
 * Turns file-type groups and a start path into a request for the platform's dialog, and the answer
 * into a GP_Path. Run does the whole job: for open and save it has BuildEntries fill the entry
 * list, derives the filters and the default extension from it, and shows the dialog. A save then
 * uses the answered filter index to find its entry again, so the list must not change in between.
 * The last saved type belongs to the object, while the last folder is one value shared by the
 * whole process.
 */
#include "uia/src/UIA_FileDialog.h"

#include "gp/src/Common/GP_FileTypes.h"
#include "platform/kernel/PF_Files.h"
#include "platform/shell/PF_FileDialog.h"

#include <filesystem>

namespace
{
std::string& LastFolder()
{
    static std::string folder;
    return folder;
}

// The callers put the leading "*." in front: bmp and dib give "bmp;*.dib" here and "*.bmp;*.dib"
// in the pattern.
std::string Join(const std::vector<std::string>& extensions)
{
    std::string out;
    for (size_t i = 0; i < extensions.size(); ++i)
    {
        if (i > 0)
            out += ";*.";
        out += extensions[i];
    }
    return out;
}

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// The native folder of a file name (up to its last separator).
std::string FolderOf(const std::string& nativePath)
{
    const size_t slash = nativePath.find_last_of('/');
    return slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
}

// The native form of a framework path text; empty when it has none or does
// not fit.
std::string Native(const std::string& text)
{
    std::string native;
    if (text.empty() || !platform::ToNativePath(text, native) ||
        native.size() >= UIA_FileDialog::MAX_PATH_CHARS)
        return {};
    return native;
}
} // namespace

void UIA_FileDialog::SetTitle(const char* text)
{
    // Kept apart from the text so that an empty caption still counts as one, while null leaves the
    // request's title unset.
    hasTitle = text != nullptr;
    title = text != nullptr ? text : "";
}

void UIA_FileDialog::SetPath(const GP_Path& path)
{
    startPath.Assign(path);
}

void UIA_FileDialog::AddGroup(GP_FileTypeGroup* group)
{
    groups.push_back(group);
}

std::string UIA_FileDialog::GetLastFolder()
{
    return LastFolder();
}

void UIA_FileDialog::SetLastFolder(const std::string& nativeFolder)
{
    LastFolder() = nativeFolder;
}

void UIA_FileDialog::BuildEntries(int32_t kind)
{
    entries.clear();
    includeAll = false;
    preselected = -1;
    if (kind != KIND_OPEN && kind != KIND_SAVE)
        return;
    GP_FileTypeGroup* all = GP_FileTypes::GetGroup(GP_FileTypes::GROUP_ALL_FILES);
    auto append = [&](const Entry& entry)
    {
        // Must run before the entry is stored, because the list's size is then the new entry's
        // index. A later match replaces an earlier one: on open, with types A and B in the first
        // group and A saved last, the group entry sets 0 and A's own entry then sets 1. The null
        // check keeps the all-files entry from matching when no type was saved.
        if (entry.type != nullptr && entry.type == lastSaveType)
            preselected = static_cast<int32_t>(entries.size());
        entries.push_back(entry);
    };
    if (kind == KIND_OPEN)
    {
        for (GP_FileTypeGroup* g : groups)
        {
            if (g == nullptr)
                continue;
            if (g == all)
                includeAll = true;
            else if (!g->GetTypes().empty())
                append(Entry{g, g->GetTypes().front(), false});
        }
    }
    for (GP_FileTypeGroup* g : groups)
    {
        if (g == nullptr)
            continue;
        if (g == all)
        {
            includeAll = true;
            continue;
        }
        // A group of one type already has its group entry; a type entry would only repeat it.
        if (kind == KIND_OPEN && g->GetTypes().size() < 2)
            continue;
        for (GP_FileType* t : g->GetTypes())
            append(Entry{nullptr, t, kind == KIND_SAVE});
    }
    if (includeAll && all != nullptr)
        append(Entry{all, nullptr, false});
}

std::vector<std::string> UIA_FileDialog::EntryExtensions(const Entry& entry) const
{
    if (entry.group == nullptr)
        return entry.type != nullptr ? entry.type->GetExtensions() : std::vector<std::string>{};
    // A group entry collects from all its types, not just the one in entry.type; an extension
    // shared by two types appears twice.
    std::vector<std::string> out;
    for (GP_FileType* t : entry.group->GetTypes())
        for (const std::string& e : t->GetExtensions())
            out.push_back(e);
    return out;
}

std::string UIA_FileDialog::EntryDescription(const Entry& entry) const
{
    std::string name;
    if (entry.group != nullptr)
        name = entry.group->GetPluralName();
    else if (entry.type != nullptr)
        name = entry.singular ? entry.type->GetName() : entry.type->GetPluralName();
    const std::vector<std::string> extensions = EntryExtensions(entry);
    if (!extensions.empty())
        name += " (*." + Join(extensions) + ")";
    return name;
}

std::string UIA_FileDialog::EntryPattern(const Entry& entry) const
{
    const std::vector<std::string> extensions = EntryExtensions(entry);
    return extensions.empty() ? std::string() : "*." + Join(extensions);
}

std::string UIA_FileDialog::GetFilterString() const
{
    // The text holds NULs inside, so its length must come from size(). One entry gives
    // description, NUL, pattern, NUL, NUL; an empty list gives two NULs.
    std::string out;
    for (const Entry& e : entries)
    {
        out += EntryDescription(e);
        out.push_back('\0');
        out += EntryPattern(e);
        out.push_back('\0');
    }
    if (entries.empty())
        out.push_back('\0');
    out.push_back('\0');
    return out;
}

std::string UIA_FileDialog::GetDefaultExtension() const
{
    // Takes the first usable entry in list order, whatever filter is preselected. An extension
    // such as "*" cannot complete a file name and is passed over.
    for (const Entry& e : entries)
    {
        const std::vector<std::string> extensions = EntryExtensions(e);
        if (!extensions.empty() && !HasWildcard(extensions.front()))
            return extensions.front();
    }
    return {};
}

bool UIA_FileDialog::Run(int32_t kind, UIA_WindowController*)
{
    resultPath.Clear();
    if (kind != KIND_OPEN && kind != KIND_SAVE && kind != KIND_FOLDER)
        return false;
    platform::FileDialogRequest request;
    if (hasTitle)
        request.title = title;
    if (kind == KIND_FOLDER)
    {
        request.mode = platform::FileDialogMode::FOLDER;
        request.prompt = title;
        std::string folder = startPath.GetPathString();
        // A one-character path such as "/" selects nothing. The loop below trims "/a/b//" to
        // "/a/b" but never removes the last remaining character.
        if (folder.size() > 1)
        {
            std::string native = Native(folder);
            while (native.size() > 1 && native.back() == '/')
                native.pop_back();
            request.selectedFolder = native;
        }
        const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
        if (!answer.confirmed)
            return false;
        std::string chosen = answer.path;
        if (chosen.size() >= MAX_PATH_CHARS)
            return false;
        // A folder answer leaves the remembered folder and the last saved type as they were.
        resultPath.SetFolder(chosen);
        resultPath.SetFileType(GP_FileTypes::GetType(GP_FileTypes::DIRECTORY));
        return true;
    }

    // Where the dialog opens: the start path's folder, else where the last
    // dialog ended, else the process's current folder.
    if (startPath.GetKind() == GP_Path::KIND_NONE)
    {
        request.initialFolder = LastFolder();
        if (request.initialFolder.empty())
        {
            std::error_code ec;
            std::string cwd = std::filesystem::current_path(ec).string();
            if (!ec && cwd.size() < MAX_PATH_CHARS)
                request.initialFolder = cwd;
        }
    }
    else
    {
        request.initialFolder = Native(startPath.GetPathString());
        if (startPath.GetKind() == GP_Path::KIND_FILE)
            request.fileName = Native(startPath.GetText());
    }
    BuildEntries(kind);
    for (const Entry& e : entries)
        request.filters.push_back(platform::FileDialogFilter{EntryDescription(e), EntryPattern(e)});
    request.filterIndex = preselected >= 0 ? static_cast<size_t>(preselected) : 0;
    request.defaultExtension = GetDefaultExtension();
    request.pathMustExist = true;
    if (kind == KIND_OPEN)
    {
        request.mode = platform::FileDialogMode::OPEN;
        request.fileMustExist = true;
    }
    else
    {
        request.mode = platform::FileDialogMode::SAVE;
        request.overwritePrompt = true;
    }
    // Cleared only after BuildEntries has compared against it. A cancelled dialog, or any open
    // that gets this far, thus forgets the last saved type.
    lastSaveType = nullptr;
    const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
    // An overlong answer is treated like a cancel, before the remembered folder changes.
    if (!answer.confirmed || answer.path.size() >= MAX_PATH_CHARS)
    {
        resultPath.Clear();
        return false;
    }
    LastFolder() = FolderOf(answer.path);
    resultPath.SetLenient(answer.path);
    if (kind == KIND_OPEN)
    {
        GP_DetectFileType(resultPath);
        return true;
    }
    // An index beyond the list and the all-files entry both give a null type, hence TypeOrUnknown
    // below.
    GP_FileType* type = answer.filterIndex < entries.size() ? entries[answer.filterIndex].type : nullptr;
    lastSaveType = type;
    resultPath.SetFileType(GP_FileTypes::TypeOrUnknown(type));
    const std::string& extension = resultPath.GetExtension();
    // Only a name with no extension, or just a dot, is completed; a typed extension stays even
    // when it differs from the chosen filter.
    if (type != nullptr && (extension.empty() || extension == ".") && !type->GetExtensions().empty() &&
        !HasWildcard(type->GetExtensions().front()))
        resultPath.SetExtension(type->GetExtensions().front(), false);
    return true;
}
