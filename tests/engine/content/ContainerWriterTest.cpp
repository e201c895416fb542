// Container files written by the writer and read back by the readers, on
// real files: the layout behind a preamble, entry order and sizes, member
// headers and data, a source that changes between the passes, and chunks
// whose counts and entry sizes lie.

#include "engine/content/ContainerReader.h"
#include "engine/content/ContainerWriter.h"
#include "engine/content/FileStream.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace
{
using namespace contenttest;
using testsupport::TempDir;

// Reads four bytes, lowest first: 72 2a 01 3e gives 0x3e012a72. Each byte goes through uint8_t
// because a plain char above 0x7F may be negative and would set the higher bits too. The last one
// is widened to uint32_t before the shift, as shifting by 24 could reach the sign bit of an int.
// The caller must keep at + 3 inside the string.
uint32_t Get32(const std::string& bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The same order for two bytes: 10 01 gives 0x110.
uint16_t Get16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Binary mode keeps the bytes as they lie on disk, so positions in the result are file offsets. A
// file that cannot be opened gives an empty string.
std::string ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ContainerFileNode Member(uint16_t kind, const std::u16string& name, const std::filesystem::path& source)
{
    ContainerFileNode node;
    node.kind = kind;
    node.name = name;
    node.source = FilePath(source);
    node.patchType = kind == CONTAINER_KIND_PATCH ? 1 : 0;
    return node;
}

// Gives each test its own folder of four small source files. Their lengths carry the size checks:
// x.zqi and y.wav have 11 bytes, y.qov 4 and inner.wav 5. No node names y.qov; the writer finds it
// as the side file of y.wav.
class ContainerWriter : public testing::Test
{
protected:
    ContainerWriter()
    {
        dir.WriteFile("x.zqi", "patch bytes");
        dir.WriteFile("y.wav", "RIFF sample");
        dir.WriteFile("y.qov", "side");
        dir.WriteFile("inner.wav", "inner");
    }

    // Root: folders A (holding inner.wav) and B (empty), the patch x.zqi and
    // the sample y.wav (with its side file).
    ContainerFolderNode Tree()
    {
        ContainerFolderNode root;
        root.folders.resize(2);
        root.folders[0].name = u"A";
        root.folders[0].files.push_back(Member(CONTAINER_KIND_SAMPLE, u"inner.wav", dir / "inner.wav"));
        root.folders[1].name = u"B";
        root.files.push_back(Member(CONTAINER_KIND_PATCH, u"x.zqi", dir / "x.zqi"));
        root.files.push_back(Member(CONTAINER_KIND_SAMPLE, u"y.wav", dir / "y.wav"));
        return root;
    }

    TempDir dir;
};

// Walks the file as raw bytes, without the readers, so a mistake shared by writer and readers
// cannot hide. The root chunk has a 22-byte header and entries of 12, 12, 20 and 20 bytes, 86 in
// all. Behind the 170-byte preamble it ends at 256, where A's chunk starts.
TEST_F(ContainerWriter, LayoutBehindAPreambleHasAbsoluteOffsetsAndEntriesInOrder)
{
    ContainerFolderNode root = Tree();
    const std::string preamble = PreambleBytes();
    ASSERT_TRUE(WriteContainerFile(root, FilePath(dir / "c.zqi"), reinterpret_cast<const uint8_t*>(preamble.data()),
                                   170));
    const std::string bytes = ReadAll(dir / "c.zqi");
    ASSERT_EQ(bytes.substr(0, 170), preamble);
    ASSERT_EQ(Get32(bytes, 170), CONTAINER_CHUNK_MAGIC);
    EXPECT_EQ(Get16(bytes, 174), 0x110);
    EXPECT_EQ(Get32(bytes, 184), 4u);

    // Entries A, B, x.zqi, y.wav; each 10 + 2 x name length bytes.
    struct Expected
    {
        std::u16string name;
        uint16_t kind;
    };
    const Expected expected[] = {{u"A", 1}, {u"B", 1}, {u"x.zqi", 3}, {u"y.wav", 2}};
    size_t at = 170 + 22;
    std::vector<uint32_t> offsets;
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(std::string(e.name.begin(), e.name.end()));
        EXPECT_EQ(Get16(bytes, at), 10 + 2 * e.name.size());
        EXPECT_EQ(Get16(bytes, at + 6), e.kind);
        std::u16string name;
        for (size_t i = 0; i < e.name.size(); ++i)
            name.push_back(static_cast<char16_t>(Get16(bytes, at + 8 + 2 * i)));
        EXPECT_EQ(name, e.name);
        EXPECT_EQ(Get16(bytes, at + 8 + 2 * e.name.size()), 0) << "terminating zero unit";
        offsets.push_back(Get32(bytes, at + 2));
        // The entry's own size field leads to the next entry. After the loop this is the end of
        // the root chunk.
        at += Get16(bytes, at);
    }
    EXPECT_EQ(Get16(bytes, 170 + 22 + 12 + 12), 20) << "a 5-character name makes a 20-byte entry";
    // A's chunk follows the root chunk; B's follows A's subtree; then x, then y.
    EXPECT_EQ(offsets[0], at);
    EXPECT_EQ(Get32(bytes, offsets[0]), CONTAINER_CHUNK_MAGIC);
    EXPECT_EQ(Get32(bytes, offsets[1]), CONTAINER_CHUNK_MAGIC);
    EXPECT_EQ(Get32(bytes, offsets[1] + 14), 0u) << "an empty folder has a chunk of no entries";
    EXPECT_EQ(offsets[2], offsets[1] + 22);
    EXPECT_EQ(Get32(bytes, offsets[2]), CONTAINER_PATCH_MEMBER_MAGIC);
    // Sample offsets are stored XORed with the mask, so the same XOR gives the plain offset back.
    // The patch member before it takes 27 header bytes and 11 data bytes.
    const uint32_t y = offsets[3] ^ CONTAINER_SAMPLE_OFFSET_MASK;
    EXPECT_EQ(y, offsets[2] + 27 + 11);
    EXPECT_EQ(Get32(bytes, y), CONTAINER_SAMPLE_MEMBER_MAGIC);
    // 31 header bytes, 11 of sample and 4 of side file: y.wav is the last member, and its side
    // file follows the sample directly.
    EXPECT_EQ(bytes.size(), y + 31 + 11 + 4);
    EXPECT_EQ(bytes.substr(y + 31), "RIFF sampleside");
}

TEST_F(ContainerWriter, ReadersFindWhatTheWriterWrote)
{
    ContainerFolderNode root = Tree();
    const std::string preamble = PreambleBytes();
    ASSERT_TRUE(WriteContainerFile(root, FilePath(dir / "c.zqb"), reinterpret_cast<const uint8_t*>(preamble.data()),
                                   170));
    FileStream file;
    ASSERT_EQ(file.Open(FilePath(dir / "c.zqb"), false, false, false, FILE_TYPE_ANY), FILE_OK);
    ASSERT_EQ(ContainerRootOffset(file), 170u);

    std::u16string name;
    // Goes in as the start of the folder chunk and comes back as the place of the member, so it
    // must be set to 170 again before the next search.
    uint32_t offset = 170;
    ASSERT_TRUE(FindFirstContainerMember(file, CONTAINER_KIND_PATCH, name, offset));
    EXPECT_EQ(name, u"x.zqi");
    offset = 170;
    ASSERT_TRUE(ReadPatchContainerHeader(file, Win("x.zqi"), offset));
    char data[12] = {};
    // The header reader has moved the offset past the member's header to its data.
    ASSERT_EQ(file.Seek(static_cast<int32_t>(offset), false), FILE_OK);
    ASSERT_EQ(file.Read(data, 11), 11u);
    EXPECT_STREQ(data, "patch bytes");

    offset = 170;
    // Folder A comes first and holds a sample, but the answer is y.wav: the search stays within
    // the entries of the given chunk.
    ASSERT_TRUE(FindFirstContainerMember(file, CONTAINER_KIND_SAMPLE, name, offset));
    EXPECT_EQ(name, u"y.wav");
    offset = 170;
    SampleMemberHeader header;
    ASSERT_TRUE(ReadSampleContainerHeader(file, Win("A\\inner.wav"), offset, header));
    EXPECT_EQ(header.sampleSize, 5u);
    EXPECT_EQ(header.sideFileSize, 0u);
    EXPECT_EQ(header.format, 1);
    EXPECT_EQ(header.keyIndex, CONTAINER_PLAIN_KEY_INDEX);

    offset = 170;
    EXPECT_FALSE(ReadSampleContainerHeader(file, Win("x.zqi"), offset, header)) << "a patch member is no sample";
    ContainerCursor cursor;
    // Opening an empty folder succeeds; only the first read from it reports that nothing is there.
    ASSERT_TRUE(OpenContainerFolder(file, Win("B\\"), cursor, 170));
    ContainerMemberInfo info;
    EXPECT_FALSE(ReadContainerMember(file, info, cursor, false)) << "an empty folder lists nothing";
    EXPECT_FALSE(ContainerMemberExists(file, Win("B\\q.wav"), 170));
    offset = 170;
    EXPECT_FALSE(FindFirstContainerMember(file, 7, name, offset));
}

TEST_F(ContainerWriter, ASourceThatChangedBetweenThePassesFailsTheWrite)
{
    ContainerFolderNode root = Tree();
    // Stores the layout in the tree, with the source sizes as they are now. The writes below reuse
    // it without a new layout pass, so y.wav must still have its 11 bytes; with 17 when grown or 5
    // when cut short the write fails.
    ASSERT_GT(ComputeContainerLayout(root), 0u);
    ASSERT_TRUE(WriteLaidOutContainer(root, FilePath(dir / "same.zqs"), nullptr, 0));
    dir.WriteFile("y.wav", "RIFF sample grown");
    EXPECT_FALSE(WriteLaidOutContainer(root, FilePath(dir / "changed.zqs"), nullptr, 0));
    dir.WriteFile("y.wav", "short");
    EXPECT_FALSE(WriteLaidOutContainer(root, FilePath(dir / "shrunk.zqs"), nullptr, 0));
    std::filesystem::remove(dir / "y.wav");
    EXPECT_FALSE(WriteLaidOutContainer(root, FilePath(dir / "gone.zqs"), nullptr, 0));

    // A source missing in the layout pass counts 0 bytes and still gives a
    // readable container.
    ContainerFolderNode again = Tree();
    ASSERT_TRUE(WriteContainerFile(again, FilePath(dir / "without.zqs"), nullptr, 0));
    FileStream file;
    ASSERT_EQ(file.Open(FilePath(dir / "without.zqs"), false, false, false, FILE_TYPE_ANY), FILE_OK);
    uint32_t offset = 0;
    SampleMemberHeader header;
    ASSERT_TRUE(ReadSampleContainerHeader(file, Win("y.wav"), offset, header));
    EXPECT_EQ(header.sampleSize, 0u);
    // y.wav is the last member, and the file ends right after its header. Its side file y.qov
    // still lies in the folder, so a missing sample brings no side file either.
    EXPECT_EQ(file.GetSize(), offset);
}

// Chunks that lie about their entries: every reader answers false and reads
// nothing outside the file.
TEST(ContainerReader, CorruptCountsAndEntrySizesAreRefused)
{
    TempDir dir;
    // 36 bytes: a 22-byte header and one entry of 10 + 2 x 2 = 14. The entry's size field is at
    // 22, the count at 14.
    std::string good = FolderChunk({{u"ab", 3, 100}});
    struct Case
    {
        const char* what;
        size_t at;       // byte to overwrite (16-bit)
        uint16_t value;
    };
    const Case cases[] = {
        {"entry size below 10", 22, 8},
        {"odd entry size", 22, 13},
        {"entry past the chunk", 22, 200},
        {"count beyond the file", 14, 5000},
        {"count of 0", 14, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        // Low byte first: 5000 is 0x1388, written as 88 13. The count has four bytes, and its
        // upper two stay 0.
        bytes[c.at] = static_cast<char>(c.value & 0xFF);
        bytes[c.at + 1] = static_cast<char>(c.value >> 8);
        dir.WriteFile("bad.zqs", bytes);
        FileStream file;
        ASSERT_EQ(file.Open(FilePath(dir / "bad.zqs"), false, false, false, FILE_TYPE_ANY), FILE_OK);
        std::u16string name;
        uint32_t offset = 0;
        EXPECT_FALSE(FindFirstContainerMember(file, CONTAINER_KIND_PATCH, name, offset));
        offset = 0;
        EXPECT_FALSE(FindContainerMember(file, Win("ab"), offset));
        EXPECT_FALSE(ContainerMemberExists(file, Win("ab"), 0));
        ContainerCursor cursor;
        ContainerMemberInfo info;
        // Opening a damaged folder may succeed or fail, but once it is open, reading its first
        // entry must fail.
        if (OpenContainerFolder(file, Path(), cursor, 0))
            EXPECT_FALSE(ReadContainerMember(file, info, cursor, false));
    }
    // The unchanged chunk reads.
    dir.WriteFile("good.zqs", good);
    FileStream file;
    ASSERT_EQ(file.Open(FilePath(dir / "good.zqs"), false, false, false, FILE_TYPE_ANY), FILE_OK);
    std::u16string name;
    uint32_t offset = 0;
    EXPECT_TRUE(FindFirstContainerMember(file, CONTAINER_KIND_PATCH, name, offset));
    EXPECT_EQ(name, u"ab");
    EXPECT_EQ(offset, 100u);
}

// The other byte order, UTF-16 names big-endian, reads with the same
// results.
TEST(ContainerReader, FirstMemberOfAByteReversedChunk)
{
    TempDir dir;
    dir.WriteFile("be.zqs", FolderChunk({{u"F", 1, 40}, {u"s.wav", 2, 77}, {u"p.zqi", 3, 90}}, true));
    FileStream file;
    ASSERT_EQ(file.Open(FilePath(dir / "be.zqs"), false, false, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_EQ(ContainerRootOffset(file), 0u);
    std::u16string name;
    uint32_t offset = 0;
    // The folder entry F comes first and is passed over, which needs its size field read in the
    // right byte order.
    ASSERT_TRUE(FindFirstContainerMember(file, CONTAINER_KIND_SAMPLE, name, offset));
    EXPECT_EQ(name, u"s.wav");
    EXPECT_EQ(offset, 77u) << "sample offsets come back unmasked";
    offset = 0;
    ASSERT_TRUE(FindFirstContainerMember(file, CONTAINER_KIND_PATCH, name, offset));
    EXPECT_EQ(name, u"p.zqi");
    EXPECT_EQ(offset, 90u);
}
} // namespace
