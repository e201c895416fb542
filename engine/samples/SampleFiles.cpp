// The file-facing half of Sample: opening a sample's bytes from a path (a
// plain file or a member of a monolith container), writing WAV files and
// side files beside the sample.

#include "engine/samples/Sample.h"

#include "engine/content/ContainerReader.h"
#include "engine/content/FileOperations.h"
#include "engine/content/FileStream.h"
#include "engine/samples/ExtensionModules.h"
#include "engine/samples/SideFile.h"
#include "platform/audiofile/PF_AudioStream.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Sample members of monolith containers start with this 31-byte header.
constexpr uint32_t MEMBER_MAGIC = 0x16ccf80a;
// The fields read below are the magic at byte 0, the version at 4, the key index at 10, the
// sample's length at 19 and the side file's length at 23. The sample's bytes start right after the
// header.
constexpr uint32_t MEMBER_HEADER_BYTES = 31;
// The highest version accepted; lower ones pass too.
constexpr uint16_t MEMBER_VERSION = 0x110;
constexpr uint32_t PLAIN_KEY_INDEX = 255;
// Side files are small; anything larger is not one of ours.
constexpr uint32_t SIDE_FILE_MAX_BYTES = 16u << 20;

// A window [base, base + length) of a Stream, seen as a whole audio file.
// A writable window starts empty and grows with what is written.
class StreamWindow : public platform::AudioByteStream
{
public:
    // Keeps a reference to the stream, which must stay open for as long as the window is used.
    StreamWindow(Stream& stream, uint32_t base, int64_t length, bool writable)
        : stream(stream), base(base), length(length), writable(writable)
    {
    }

    int64_t Length() override { return length; }

    int64_t Seek(int64_t offset, int whence) override
    {
        // Any other `whence` counts from the start of the window.
        int64_t from = whence == FROM_CURRENT ? position : whence == FROM_END ? length : 0;
        int64_t target = from + offset;
        // Seeking to the very end is allowed, beyond it is not. The INT32_MAX limit comes from the
        // stream, whose Seek is given a 32-bit position. A refused seek leaves the position
        // unchanged.
        if (target < 0 || target > length || base + target > INT32_MAX)
            return -1;
        position = target;
        return position;
    }

    int64_t Read(void* buffer, int64_t count) override
    {
        if (count <= 0 || position >= length)
            return 0;
        // Stops at the window's end, so a container member never reads into what follows it: with
        // a length of 100 and position 90, a request for 64 bytes gets 10.
        int64_t n = std::min<int64_t>({count, length - position, INT32_MAX});
        // The stream is positioned before each read because its own position is not the window's:
        // ReadSideFileBytes moves the same file in between.
        if (stream.Seek(static_cast<int32_t>(base + position), false) != FILE_OK)
            return 0;
        uint32_t got = stream.Read(buffer, static_cast<uint32_t>(n));
        position += got;
        return got;
    }

    int64_t Write(const void* buffer, int64_t count) override
    {
        if (!writable || count <= 0 || count > INT32_MAX || base + position + count > INT32_MAX)
            return 0;
        if (stream.Seek(static_cast<int32_t>(base + position), false) != FILE_OK)
            return 0;
        uint32_t written = stream.Write(buffer, static_cast<uint32_t>(count));
        // A short write advances by what was really written, and the caller sees the difference in
        // the return value.
        position += written;
        // Writing over earlier bytes leaves the length alone; it grows only when the position
        // passes the old end.
        length = std::max(length, position);
        return written;
    }

    int64_t Tell() override { return position; }

private:
    Stream& stream;
    uint32_t base;
    int64_t length;
    bool writable;
    int64_t position = 0;
};

// Works byte by byte, so neither the host's byte order nor the alignment of p matters. Bytes 01 02
// 03 04 give 0x01020304 as big endian and 0x04030201 as little endian. The casts come before the
// shifts because p[0] << 24 could overflow a signed int.
uint32_t Read32(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3])
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

// Where a sample's bytes (and its side file's) lie in the opened file.
struct SampleBytes
{
    // For a plain file base stays 0 and length is the whole file.
    uint32_t base = 0;
    int64_t length = 0;
    bool inContainer = false;
    uint32_t sideFileBytes = 0; // inside a container: the side file follows the sample
};

// Opens the file that holds the sample of path and finds its bytes. 0 or a
// SampleError code, with the explanation in detail.
int32_t OpenSampleBytes(const Path& path, FileStream& file, SampleBytes& where, String& detail)
{
    PathKind kind = path.GetKind();
    if (kind == PathKind::Plain)
    {
        if (file.Open(path, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        {
            // Tells a missing file from one that exists but cannot be opened; only the latter gets
            // an explanation.
            if (!path.Exists())
                return ToCode(SampleError::FILE_NOT_FOUND);
            detail.Format("The system refuses to open it (error %u).", file.GetLastError());
            return ToCode(SampleError::CANNOT_OPEN);
        }
        where.length = file.GetSize();
        return 0;
    }
    if (kind == PathKind::Foreign)
    {
        detail = "Files of this kind are read through the format converter, which is not available.";
        return ToCode(SampleError::UNSUPPORTED_FORMAT);
    }
    if (kind != PathKind::InMonolith)
        return ToCode(SampleError::FILE_NOT_FOUND);

    Path container;
    Path member;
    // On success `file` stays open on the container, not on the member, and the caller reads
    // through a window over it.
    if (!path.SplitMonolithPath(container, member) || file.Open(container, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return ToCode(SampleError::FILE_NOT_FOUND);
    // offset goes into the search as the container's root and is used afterwards as the position
    // of the member's header.
    uint32_t offset = ContainerRootOffset(file);
    if (!FindContainerMember(file, member, offset))
        return ToCode(SampleError::FILE_NOT_FOUND);
    uint8_t header[MEMBER_HEADER_BYTES];
    int64_t size = file.GetSize();
    if (int64_t(offset) + MEMBER_HEADER_BYTES > size || file.Seek(static_cast<int32_t>(offset), false) != FILE_OK ||
        file.Read(header, MEMBER_HEADER_BYTES) != MEMBER_HEADER_BYTES)
    {
        detail.Format("The member header at byte %u of the container is cut short.", offset);
        return ToCode(SampleError::CORRUPT_FILE);
    }
    // Anything that is not the little-endian magic is taken as big endian for now; the next test
    // reads the magic again in that order, so a header that matches neither is refused as corrupt.
    bool bigEndian = Read32(header, false) != MEMBER_MAGIC;
    uint16_t version = bigEndian ? uint16_t(header[4] << 8 | header[5]) : uint16_t(header[5] << 8 | header[4]);
    if (Read32(header, bigEndian) != MEMBER_MAGIC || version > MEMBER_VERSION)
    {
        detail.Format("No sample member header at byte %u of the container.", offset);
        return ToCode(SampleError::CORRUPT_FILE);
    }
    if (Read32(header + 10, bigEndian) != PLAIN_KEY_INDEX)
    {
        detail = "Not supported: a scrambled container member.";
        return ToCode(SampleError::UNSUPPORTED_FEATURE);
    }
    uint32_t sampleBytes = Read32(header + 19, bigEndian);
    uint32_t sideBytes = Read32(header + 23, bigEndian);
    int64_t start = int64_t(offset) + MEMBER_HEADER_BYTES;
    // The sample's length is tested first, so the second subtraction cannot go below zero. With
    // 669 bytes left, lengths of 600 and 100 fail because only 69 remain for the side file.
    if (sampleBytes > size - start || sideBytes > size - start - sampleBytes)
    {
        detail.Format("The member at byte %u declares %u + %u bytes, only %lld follow.", offset, sampleBytes, sideBytes,
                      static_cast<long long>(size - start));
        return ToCode(SampleError::CORRUPT_FILE);
    }
    where.base = static_cast<uint32_t>(start);
    where.length = sampleBytes;
    where.inContainer = true;
    where.sideFileBytes = sideBytes;
    return 0;
}

// An empty path means that the sample has no side file of its own, as for a container member.
Path SideFilePath(const Path& samplePath)
{
    Path side = samplePath;
    if (samplePath.GetKind() != PathKind::Plain || !side.ReplaceExtension("qov", 0))
        return Path();
    return side;
}

// The side file's bytes: beside a plain file, or behind a container member.
std::vector<uint8_t> ReadSideFileBytes(const Path& samplePath, FileStream& file, const SampleBytes& where)
{
    // An empty result covers every failure here: no side file, an unreasonable size or a short
    // read. A damaged side file must not stop a sample from loading.
    std::vector<uint8_t> bytes;
    if (where.inContainer)
    {
        // The size is checked before the buffer is allocated, since it comes from the file.
        if (where.sideFileBytes == 0 || where.sideFileBytes > SIDE_FILE_MAX_BYTES)
            return bytes;
        bytes.resize(where.sideFileBytes);
        if (file.Seek(static_cast<int32_t>(where.base + where.length), false) != FILE_OK ||
            file.Read(bytes.data(), where.sideFileBytes) != where.sideFileBytes)
            bytes.clear();
        return bytes;
    }
    Path sidePath = SideFilePath(samplePath);
    FileStream side;
    if (sidePath.IsEmpty() || side.Open(sidePath, false, false, false, FILE_TYPE_ANY) != FILE_OK)
        return bytes;
    uint32_t size = side.GetSize();
    if (size == 0 || size > SIDE_FILE_MAX_BYTES)
        return bytes;
    bytes.resize(size);
    if (side.Read(bytes.data(), size) != size)
        bytes.clear();
    return bytes;
}

int32_t WriteSideFileFor(const Sample& sample, const Path& samplePath, platform::AudioByteStream& sampleFile)
{
    Path sidePath = SideFilePath(samplePath);
    if (sidePath.IsEmpty())
        return ToCode(SampleError::WRITE_FAILED);
    SampleStamp stamp;
    // The stamp is computed before the output is opened, so a failure here leaves an existing side
    // file untouched.
    if (!ComputeSampleStamp(sample, sampleFile, stamp))
        return ToCode(SampleError::CANNOT_OPEN);
    std::vector<uint8_t> bytes = BuildSideFile(sample, stamp);
    FileStream out;
    if (out.Open(sidePath, true, true, false, FILE_TYPE_ANY) != FILE_OK)
        return ToCode(SampleError::WRITE_FAILED);
    bool written = out.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
    // Closed before the deletion below, as some systems refuse to delete an open file.
    out.Close();
    if (!written)
    {
        // A partly written side file is removed rather than left for a later load to find.
        DeleteFileAtPath(sidePath);
        return ToCode(SampleError::WRITE_FAILED);
    }
    return 0;
}

} // namespace

int32_t Sample::LoadFile(const Path& source, int32_t groupChannelCount, bool purge, uint32_t flags)
{
    lastError = String();
    Path copy = source; // the caller may pass this sample's own path
    FileStream file;
    SampleBytes where;
    String detail;
    int32_t code = OpenSampleBytes(copy, file, where, detail);
    if (code != 0)
    {
        lastError = detail;
        return code;
    }
    StreamWindow window(file, where.base, where.length, false);
    // The old stream source belongs to the previous file and is let go before new data is loaded.
    DetachStreamSource();
    if (streamsFromDisk != 0 && !StreamingModuleLoaded())
    {
        // Nothing could read the rest of the file: the sample plays from memory.
        streamsFromDisk = 0;
        preloadSize = 0;
    }
    code = LoadFromStream(window, groupChannelCount, purge, flags);
    if (code != 0)
        return code;
    // A streaming sample needs a source for the frames that are not resident. If none can be
    // attached, the settings are switched to memory playback and the file is loaded a second time
    // under them.
    if (!purge && streamsFromDisk != 0)
    {
        std::string native;
        if (!file.GetPath().ToNativeString(native) || !AttachStreamSource(window, native, where.base))
        {
            streamsFromDisk = 0;
            preloadSize = 0;
            code = LoadFromStream(window, groupChannelCount, false, flags);
            if (code != 0)
                return code;
        }
    }
    // Set only after a successful load, so a failed one leaves the earlier path in place.
    path = copy;
    if (purge)
        return 0;

    std::vector<uint8_t> side = ReadSideFileBytes(copy, file, where);
    // A missing side file is not made here; PrepareSampleMarks does that once a playback mode
    // needs the marks.
    if (side.empty())
        return 0;
    SampleStamp stamp;
    // From here on the sample itself is loaded, so trouble with the side file still returns 0.
    if (!ComputeSampleStamp(*this, window, stamp))
        return 0;
    if (ParseSideFile(side.data(), side.size(), stamp, *this) != SideFileStatus::OK)
    {
        // Stale or damaged: its marks are not taken; it is rebuilt beside a
        // plain file (a container member's stays as the container has it).
        spectralMarks.Free();
        // Both lists are freed, as parsing may have filled one before it failed.
        transientMarks.Free();
        UpdateSideFile();
        if (!where.inContainer)
            WriteSideFileFor(*this, copy, window);
    }
    return 0;
}

int32_t Sample::WriteWav(const Path& target)
{
    lastError = String();
    if (target.GetKind() != PathKind::Plain || !target.IsFile())
        return Fail(SampleError::WRITE_FAILED, "WAV files are written to plain file paths only.");
    // The WAV goes to a neighbouring .part file first, so the target keeps its old content until
    // the new file is completely written.
    Path partial = target;
    partial.AddToName(".part", true);
    FileStream file;
    if (file.Open(partial, true, true, false, FILE_TYPE_ANY) != FILE_OK)
        return Fail(SampleError::WRITE_FAILED, "The system refuses to create it (error %u).", file.GetLastError());
    // Starts with length 0 and grows as WriteWavToStream writes.
    StreamWindow window(file, 0, 0, true);
    int32_t code = WriteWavToStream(window);
    file.Close();
    if (code == 0 && (DeleteFileAtPath(target) != FILE_OK || MoveFileAtPath(target, partial) != FILE_OK))
        code = Fail(SampleError::WRITE_FAILED, "The written file could not take the target's name.");
    if (code != 0)
        DeleteFileAtPath(partial);
    return code;
}

// Renews the marks in memory only; writing them out is left to the caller, through WriteSideFile
// or WriteSideFileFor. It returns false, with the marks untouched, when no analysis is installed
// or the sample has no data to analyse.
bool Sample::UpdateSideFile()
{
    SampleAnalysisFunction analysis = GetSampleAnalysis();
    if (analysis == nullptr || purged != 0 || !IsDataLoaded())
        return false;
    analysis(*this);
    return true;
}

// Opens the sample's file again from its stored path, because the stamp in the side file is
// computed from the file's bytes and not just from the loaded sample.
int32_t Sample::WriteSideFile()
{
    FileStream file;
    SampleBytes where;
    String detail;
    int32_t code = OpenSampleBytes(path, file, where, detail);
    if (code != 0)
        return code;
    // A container member's side file lies inside the container, which is opened here only for
    // reading.
    if (where.inContainer)
        return ToCode(SampleError::WRITE_FAILED);
    StreamWindow window(file, where.base, where.length, false);
    return WriteSideFileFor(*this, path, window);
}
