/*
 * Writes a tree of folders and source files into one container file in two passes.
 * ComputeContainerLayout measures the sources and stores sizes and absolute offsets in the nodes;
 * WriteFolderChunk then writes each table followed by the data it points to. Both passes must
 * visit sub-folders and files in the same order and agree on sizes, because a table is written
 * before its members. WriteContainerFile runs both passes, while WriteLaidOutContainer runs the
 * second on a tree that already has its layout.
 */
#include "engine/content/ContainerWriter.h"

#include "engine/content/FileStream.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr uint32_t CHUNK_HEADER_SIZE = 22;
constexpr uint32_t ENTRY_HEAD_SIZE = 8;
constexpr uint32_t COPY_BLOCK = 1u << 20;
constexpr uint32_t CHUNK_RESERVED_KEY = 255;

// Low byte first on any host, which is the order the reader tries first.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The size of a source file, or false when it cannot be opened.
bool SourceSize(const Path& path, uint32_t& size)
{
    FileStream file;
    if (path.IsEmpty() || file.Open(path, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return false;
    size = file.GetSize();
    return true;
}

// Records in the node what WriteMember needs later. Sizes are cleared first so that a repeated
// layout keeps no old value, and a source that cannot be opened yields a member of header alone
// instead of an error. The sum is 64-bit so that large files cannot wrap it.
uint64_t MemberSize(ContainerFileNode& file)
{
    switch (file.kind)
    {
    case CONTAINER_KIND_PATCH:
        file.patchSize = 0;
        file.sourceOpened = SourceSize(file.source, file.patchSize);
        return CONTAINER_PATCH_MEMBER_HEADER_SIZE + uint64_t(file.patchSize);
    case CONTAINER_KIND_SAMPLE:
        file.sampleSize = 0;
        file.sideFileSize = 0;
        file.sourceOpened = SourceSize(file.source, file.sampleSize);
        file.sideFileOpened = file.sourceOpened && SourceSize(ContainerSideFilePath(file.source), file.sideFileSize);
        if (!file.sideFileOpened)
            file.sideFileSize = 0;
        return CONTAINER_SAMPLE_MEMBER_HEADER_SIZE + uint64_t(file.sampleSize) + file.sideFileSize;
    default:
        return 0;
    }
}

// Counts the head, two bytes per unit and the zero unit: "Kick" takes 8 + 2 x 5 = 18 bytes.
uint32_t EntrySize(const std::u16string& name)
{
    return ENTRY_HEAD_SIZE + 2 * (static_cast<uint32_t>(name.size()) + 1);
}

void PutEntry(std::vector<uint8_t>& out, const std::u16string& name, uint32_t offset, uint16_t kind)
{
    // The cast is exact only for names within the limit of NamesFit. WriteContainerFile checks
    // that; WriteLaidOutContainer leaves it to its caller.
    Put16(out, static_cast<uint16_t>(EntrySize(name)));
    Put32(out, offset);
    Put16(out, kind);
    for (char16_t unit : name)
        Put16(out, static_cast<uint16_t>(unit));
    Put16(out, 0);
}

bool WriteAll(FileStream& stream, const std::vector<uint8_t>& bytes)
{
    return bytes.empty() || stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

// Copies exactly size bytes of the source; false when it cannot be opened,
// its size is no longer size, or a read or write falls short.
bool CopySource(FileStream& out, const Path& source, uint32_t size)
{
    if (size == 0)
        return true;
    FileStream in;
    // The later offsets were computed from the measured size, so a source that has changed length
    // since then must stop the write.
    if (in.Open(source, false, false, false, FILE_TYPE_ANY) != FILE_OK || in.GetSize() != size)
        return false;
    std::unique_ptr<uint8_t[]> block(new uint8_t[std::min(size, COPY_BLOCK)]);
    for (uint32_t left = size; left > 0;)
    {
        const uint32_t n = std::min(left, COPY_BLOCK);
        if (in.Read(block.get(), n) != n || out.Write(block.get(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

bool WriteMember(const ContainerFileNode& file, FileStream& stream)
{
    std::vector<uint8_t> header;
    if (file.kind == CONTAINER_KIND_PATCH)
    {
        // The fields add up to 4 + 2 + 4 + 4 + 1 + 4 + 4 + 4 = 27 bytes, the header size
        // MemberSize counted. A field added here must be added there too.
        Put32(header, CONTAINER_PATCH_MEMBER_MAGIC);
        Put16(header, CONTAINER_VERSION);
        Put32(header, 0);
        Put32(header, file.keyIndex);
        header.push_back(file.patchType);
        Put32(header, 0);
        Put32(header, file.patchSize);
        Put32(header, 0);
        return WriteAll(stream, header) && (!file.sourceOpened || CopySource(stream, file.source, file.patchSize));
    }
    if (file.kind != CONTAINER_KIND_SAMPLE)
        return true;
    // One more 32-bit field than a patch header, for the side file's size, which gives 31 bytes.
    Put32(header, CONTAINER_SAMPLE_MEMBER_MAGIC);
    Put16(header, CONTAINER_VERSION);
    Put32(header, 0);
    Put32(header, file.keyIndex);
    header.push_back(file.format);
    Put32(header, 0);
    Put32(header, file.sampleSize);
    Put32(header, file.sideFileSize);
    Put32(header, 0);
    return WriteAll(stream, header) && (!file.sourceOpened || CopySource(stream, file.source, file.sampleSize)) &&
           (!file.sideFileOpened || CopySource(stream, ContainerSideFilePath(file.source), file.sideFileSize));
}

bool WriteFolderChunk(const ContainerFolderNode& folder, FileStream& stream)
{
    std::vector<uint8_t> chunk;
    Put32(chunk, CONTAINER_CHUNK_MAGIC);
    Put16(chunk, CONTAINER_VERSION);
    Put32(chunk, 0);
    Put32(chunk, CHUNK_RESERVED_KEY);
    Put32(chunk, static_cast<uint32_t>(folder.folders.size() + folder.files.size()));
    Put32(chunk, 0);
    // Sub-folders come before files here, in the layout and in the data below; changing one place
    // alone would make the offsets wrong.
    for (const ContainerFolderNode& sub : folder.folders)
        PutEntry(chunk, sub.name, sub.offset, CONTAINER_KIND_FOLDER);
    for (const ContainerFileNode& file : folder.files)
        PutEntry(chunk, file.name,
                 file.kind == CONTAINER_KIND_SAMPLE ? file.offset ^ CONTAINER_SAMPLE_OFFSET_MASK : file.offset,
                 file.kind);
    if (!WriteAll(stream, chunk))
        return false;
    // Comparing the position with the planned offset catches any difference between layout and
    // written bytes before the file goes further out of step.
    for (const ContainerFolderNode& sub : folder.folders)
        if (stream.Tell() != sub.offset || !WriteFolderChunk(sub, stream))
            return false;
    // Files of other kinds have an entry but no data; MemberSize gave them 0 bytes.
    for (const ContainerFileNode& file : folder.files)
        if ((file.kind == CONTAINER_KIND_PATCH || file.kind == CONTAINER_KIND_SAMPLE) &&
            (stream.Tell() != file.offset || !WriteMember(file, stream)))
            return false;
    return true;
}

// Names must fit an entry's 16-bit size.
bool NamesFit(const ContainerFolderNode& folder)
{
    // This is (65535 - 8) / 2 - 1 = 32762 units, whose entry takes 65534 bytes; one unit more
    // would pass 65535.
    constexpr size_t MAX_NAME = (0xFFFFu - ENTRY_HEAD_SIZE) / 2 - 1;
    for (const ContainerFolderNode& sub : folder.folders)
        if (sub.name.size() > MAX_NAME || !NamesFit(sub))
            return false;
    for (const ContainerFileNode& file : folder.files)
        if (file.name.size() > MAX_NAME)
            return false;
    return true;
}
} // namespace

Path ContainerSideFilePath(const Path& sample)
{
    Path side(sample);
    side.ReplaceExtension(String("qov"), 255);
    return side;
}

// The caller must have set folder.offset. Returns the bytes taken by the folder's chunk and
// everything below it, or 0 when the layout outgrows 32 bits; a real size is at least 22, so 0 is
// free to mean failure. A root at 0 holding one file "Kick" has a chunk of 22 + 18 = 40 bytes, so
// that file lands at 40.
uint64_t ComputeContainerLayout(ContainerFolderNode& folder)
{
    uint64_t chunk = CHUNK_HEADER_SIZE;
    for (const ContainerFolderNode& sub : folder.folders)
        chunk += EntrySize(sub.name);
    for (const ContainerFileNode& file : folder.files)
        chunk += EntrySize(file.name);
    uint64_t cursor = uint64_t(folder.offset) + chunk;
    for (ContainerFolderNode& sub : folder.folders)
    {
        // Checked before the cast, which would otherwise quietly drop the high bits.
        if (cursor > 0xFFFFFFFFu)
            return 0;
        sub.offset = static_cast<uint32_t>(cursor);
        const uint64_t size = ComputeContainerLayout(sub);
        if (size == 0)
            return 0;
        cursor += size;
    }
    for (ContainerFileNode& file : folder.files)
    {
        if (cursor > 0xFFFFFFFFu)
            return 0;
        file.offset = static_cast<uint32_t>(cursor);
        cursor += MemberSize(file);
    }
    return cursor > 0xFFFFFFFFu ? 0 : cursor - folder.offset;
}

bool WriteContainerFile(ContainerFolderNode& root, const Path& target, const uint8_t* preamble, uint32_t preambleSize)
{
    // Offsets in the tables count from the start of the file, so the root begins behind the
    // preamble.
    root.offset = preamble != nullptr ? preambleSize : 0;
    // Both checks come before the target is opened, so a tree that cannot be laid out leaves an
    // existing target untouched.
    if (!NamesFit(root) || ComputeContainerLayout(root) == 0)
        return false;
    return WriteLaidOutContainer(root, target, preamble, preambleSize);
}

bool WriteLaidOutContainer(const ContainerFolderNode& root, const Path& target, const uint8_t* preamble,
                           uint32_t preambleSize)
{
    // A tree laid out for a different preamble length has offsets that do not fit this file.
    if (root.offset != (preamble != nullptr ? preambleSize : 0))
        return false;
    FileStream stream;
    if (stream.Open(target, true, true, false, FILE_TYPE_ANY) != FILE_OK)
        return false;
    bool ok = preamble == nullptr || stream.Write(preamble, preambleSize) == preambleSize;
    ok = ok && WriteFolderChunk(root, stream);
    // Closed before the result is given, because a write failure may surface only on closing.
    // After a failure the partial file is left in place.
    stream.Close();
    return ok && !stream.CloseFailed();
}
