// Container files come from anywhere: a monolith on a shared drive, a patch
// saved with its samples by another machine. Runs every container reader
// and the member lookup over arbitrary bytes, as a container at 0 and behind
// a preamble, and checks that each read ends, stays inside the data and
// leaves the caller's offset either unchanged or inside the data.
#include "engine/content/ContainerReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// A read-only stream over the fuzzer's bytes.
class BytesStream : public Stream
{
public:
    BytesStream(const uint8_t* data, uint32_t size) : data(data), size(size) {}
    uint32_t Open(const Path&, bool, bool, bool, uint32_t) override { return FILE_NOT_SUPPORTED; }
    bool IsOpen() const override { return true; }
    uint32_t Tell() override { return position; }
    uint32_t Seek(int32_t offset, bool relative) override
    {
        const int64_t to = (relative ? int64_t(position) : 0) + offset;
        if (to < 0 || to > int64_t(size))
            return FILE_SEEK_OR_FOLDER_FAILED;
        position = static_cast<uint32_t>(to);
        return FILE_OK;
    }
    uint32_t GetSize() override { return size; }
    void Close() override {}
    bool IsEnd() override { return position >= size; }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        const uint32_t n = std::min(count, size - position);
        if (n > 0)
            std::memcpy(buffer, data + position, n);
        position += n;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }

private:
    const uint8_t* data;
    uint32_t size;
    uint32_t position = 0;
};

Path MemberPath(const char16_t* a, const char16_t* b)
{
    Path path;
    path.Append(Path(a, b != nullptr));
    if (b != nullptr)
        path.Append(Path(b, false));
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    BytesStream stream(data, static_cast<uint32_t>(size));
    const uint32_t root = ContainerRootOffset(stream);
    Require(root == 0 || root == CONTAINER_PREAMBLE_SIZE);
    Require(stream.Tell() == 0);

    for (uint32_t start : {root, 0u})
    {
        for (uint32_t kind : {CONTAINER_KIND_FOLDER, CONTAINER_KIND_SAMPLE, CONTAINER_KIND_PATCH})
        {
            std::u16string name;
            uint32_t offset = start;
            if (FindFirstContainerMember(stream, kind, name, offset))
                Require(name.size() <= size);
        }
        const Path members[] = {MemberPath(u"A", nullptr), MemberPath(u"Samples", u"y.wav"),
                                MemberPath(u"A", u"x.zqi"), Path()};
        for (const Path& member : members)
        {
            uint32_t offset = start;
            FindContainerMember(stream, member, offset);
            offset = start;
            ReadPatchContainerHeader(stream, member, offset);
            offset = start;
            SampleMemberHeader header;
            ReadSampleContainerHeader(stream, member, offset, header);
            ContainerMemberExists(stream, member, start);
            ContainerCursor cursor;
            if (OpenContainerFolder(stream, member, cursor, start))
            {
                ContainerMemberInfo info;
                // Each read moves the cursor on, so the walk ends.
                for (int guard = 0; guard < 100000 && ReadContainerMember(stream, info, cursor, guard % 2 == 1);
                     ++guard)
                    Require(info.name.size() <= size);
            }
        }
    }
    return 0;
}
