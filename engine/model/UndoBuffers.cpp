/*
 * Writes snapshots of a program to numbered files and rebuilds a program from them. CreateFolder
 * has to succeed first: it sets the path from which FileNative makes file names, and without it
 * Save and Restore return NO_FOLDER. Save encodes the program and writes the bytes; Restore reads
 * them back and hands them to Decode. The lock guards only the two folder variables and is not
 * held during file access.
 */
#include "engine/model/UndoBuffers.h"

#include "engine/model/ModelRecord.h"
#include "engine/model/ModelServices.h"
#include "platform/kernel/PF_Files.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

// Folder creation and the listing for deletion go through the standard file
// system library on the folder's native text; the files themselves through
// the platform's file opening.

namespace
{
std::mutex folderLock;
Path undoFolder;
std::string undoFolderNative;

bool IsUndoFileName(const std::string& name)
{
    // "UndoBuffer" + four or more digits + ".bin"
    const std::string prefix = "UndoBuffer";
    const std::string suffix = ".bin";
    // The length test keeps prefix, digits and suffix from overlapping: 10 + 4 + 4 = 18 characters
    // at least, as in "UndoBuffer0007.bin".
    if (name.size() < prefix.size() + 4 + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

void DeleteUndoFilesIn(const std::string& folder, bool everyFile)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return;
    for (const auto& entry : entries)
    {
        std::error_code entryError;
        // Folders are skipped. The link test also admits links whose target is missing or a
        // folder; remove deletes the link itself, not its target.
        if (!entry.is_regular_file(entryError) && !entry.is_symlink(entryError))
            continue;
        if (everyFile || IsUndoFileName(entry.path().filename().string()))
            std::filesystem::remove(entry.path(), entryError);
    }
}

std::string FileNative(int32_t number)
{
    std::lock_guard<std::mutex> guard(folderLock);
    // A missing folder and a number out of range both give the empty string, which Save and
    // Restore turn into NO_FOLDER.
    if (undoFolderNative.empty() || number < 0 || number > UndoBuffers::MAX_NUMBER)
        return std::string();
    return undoFolderNative + "/" + UndoBuffers::FileName(number).CStr();
}
} // namespace

bool UndoBuffers::CreateFolder(const Path& installFolder)
{
    Path folder = installFolder;
    folder.MakeFolder();
    folder.Append(Path(String(FOLDER_NAME), true));
    std::string native;
    if (!folder.ToNativeString(native) || native.empty())
        return false;
    // FileNative adds its own slash, so trailing ones go; the size test keeps a lone "/" intact.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    std::error_code error;
    std::filesystem::create_directories(native, error);
    // This test decides, because create_directories also returns false when the folder already
    // exists.
    if (!std::filesystem::is_directory(native, error))
        return false;
    DeleteUndoFilesIn(native, true);
    // The path is published only after the sweep, so on a first run no Save can put a file where
    // it would be deleted.
    std::lock_guard<std::mutex> guard(folderLock);
    undoFolder = folder;
    undoFolderNative = native;
    return true;
}

void UndoBuffers::DeleteFiles()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(folderLock);
        // Works on a copy so that the lock is free again while files are deleted.
        folder = undoFolderNative;
    }
    if (!folder.empty())
        DeleteUndoFilesIn(folder, false);
}

Path UndoBuffers::GetFolder()
{
    std::lock_guard<std::mutex> guard(folderLock);
    return undoFolder;
}

String UndoBuffers::FileName(int32_t number)
{
    char name[32];
    // Pads to four digits, so 7 gives "UndoBuffer0007.bin". Even an 11-character int32 needs only
    // 26 bytes with the terminator.
    std::snprintf(name, sizeof(name), "UndoBuffer%04d.bin", number);
    return String(name);
}

bool UndoBuffers::Encode(const Program& program, std::vector<uint8_t>& bytes)
{
    return EncodeModelRecord(ModelRecordKind::PROGRAM, program, {}, bytes);
}

UndoBuffers::Result UndoBuffers::Decode(const uint8_t* data, size_t size, Program& program)
{
    DecodedModel decoded;
    // The record is decoded into a separate program, so a refusal returns before the target is
    // touched.
    if (!DecodeModelRecord(data, size, ModelRecordKind::PROGRAM, decoded))
        return REFUSED;
    Program& source = *decoded.program;
    ModelServices& services = program.Services();
    // The samples first, so that a sample both versions use keeps its
    // reference while the old zones let theirs go.
    std::vector<Sample*> samples(decoded.zoneSamples.size(), nullptr);
    for (size_t z = 0; z < samples.size(); ++z)
        if (!decoded.zoneSamples[z].IsEmpty())
        {
            const Zone& zone = *source.GetZone(static_cast<int32_t>(z));
            samples[z] = services.AcquireSample(decoded.zoneSamples[z], source.GetGroup(zone.groupIdx)->sampleChannelCount);
        }
    program.Clear();
    program.CopySettingsFrom(source);
    // Groups go in before zones, because each zone is added by the group index it had in the
    // source.
    for (int32_t g = 0; g < source.GetGroupCount(); ++g)
    {
        int32_t index = program.AddGroup(-1);
        if (index >= 0)
            program.GetGroup(index)->CopySettingsFrom(*source.GetGroup(g));
    }
    for (int32_t z = 0; z < source.GetZoneCount(); ++z)
    {
        const Zone& from = *source.GetZone(z);
        int32_t index = program.AddZone(from.groupIdx);
        if (index < 0)
        {
            // No zone was made to take over this reference, so it has to be given back here.
            services.ReleaseSample(samples[static_cast<size_t>(z)]);
            continue;
        }
        Zone& zone = *program.GetZone(index);
        zone.CopySettingsFrom(from);
        // Hands the reference acquired above to the zone; it is not acquired again.
        zone.sample = samples[static_cast<size_t>(z)];
    }
    // Rebuilding waits until all settings and zones are in place.
    for (int32_t g = 0; g < program.GetGroupCount(); ++g)
        program.GetGroup(g)->RebuildModules(false);
    program.UpdateGroupChannelMask();
    program.RebuildInsertEffects(false);
    program.RebuildSendEffects(false);
    program.MarkZonesChanged();
    return OK;
}

UndoBuffers::Result UndoBuffers::Save(int32_t number, const Program& program)
{
    std::string file = FileNative(number);
    if (file.empty())
        return NO_FOLDER;
    std::vector<uint8_t> bytes;
    // Encoding comes before opening, since "wb" truncates: a failed encode leaves an earlier file
    // of this number intact.
    if (!Encode(program, bytes))
        return WRITE_FAILED;
    std::FILE* out = platform::OpenFile(file, "wb");
    if (out == nullptr)
        return WRITE_FAILED;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose stands first so that it runs even after a short write. It also flushes buffered
    // bytes, so a full disk may show only here.
    written = std::fclose(out) == 0 && written;
    if (!written)
    {
        // Leaves no partly written file for Restore to find.
        platform::DeleteFile(file);
        return WRITE_FAILED;
    }
    return OK;
}

UndoBuffers::Result UndoBuffers::Restore(int32_t number, Program& program)
{
    std::string file = FileNative(number);
    if (file.empty())
        return NO_FOLDER;
    std::FILE* in = platform::OpenFile(file, "rb");
    if (in == nullptr)
        return NO_FILE;
    std::vector<uint8_t> bytes;
    bool readAll = false;
    if (std::fseek(in, 0, SEEK_END) == 0)
    {
        long size = std::ftell(in);
        // The size is checked before the buffer grows, so a file above 1 GiB costs no memory;
        // ftell reports failure as -1.
        if (size >= 0 && size <= MAX_FILE_BYTES && std::fseek(in, 0, SEEK_SET) == 0)
        {
            bytes.resize(static_cast<size_t>(size));
            readAll = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
        }
    }
    std::fclose(in);
    if (!readAll)
        return REFUSED;
    return Decode(bytes.data(), bytes.size(), program);
}
