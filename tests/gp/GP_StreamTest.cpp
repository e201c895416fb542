/*
 * Checks that memory, file and resource streams keep to one contract for position, short transfers
 * and state. A stream is opened, moved by reads, writes and seeks, then closed; Tell gives -1
 * whenever it is not open. A read that ends exactly at the end leaves AT_END, one that asks for
 * more leaves FAILED, and a valid seek brings the stream back into use. The file tests also look
 * at the bytes on disk, and the resource test registers its own small table.
 */
#include "gp/src/Common/GP_FileStream.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_MemoryStream.h"
#include "gp/src/Common/GP_ResourceStream.h"

#include "platform/resources/PF_Resources.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Builds a path that carries a file type, which write and read-write opens in these tests use. WAV
// is a mere default; the contents written are plain text.
GP_Path FilePath(const std::filesystem::path& p, int32_t type = GP_FileTypes::WAV)
{
    GP_Path path(p.string());
    path.SetFileType(GP_FileTypes::GetType(type));
    return path;
}
} // namespace

TEST(GP_MemoryStream, BorrowedBufferCutsWritesAtItsEnd)
{
    unsigned char buffer[10] = {};
    unsigned char data[12];
    for (int i = 0; i < 12; ++i)
        data[i] = static_cast<unsigned char>(i + 1);
    GP_MemoryStream s;
    ASSERT_TRUE(s.OpenBuffer(GP_Stream::WRITE, buffer, 10));
    // Twelve bytes are offered to a ten-byte buffer: the ten that fit are copied and counted, and
    // the cut marks the stream as failed.
    EXPECT_EQ(s.Write(data, 12), 10u);
    EXPECT_EQ(s.GetState(), GP_Stream::FAILED);
    EXPECT_EQ(std::memcmp(buffer, data, 10), 0);
    EXPECT_EQ(s.Write(data, 1), 0u); // failed: nothing more moves
}

TEST(GP_MemoryStream, OwnedBufferGrowsByItsStep)
{
    std::vector<unsigned char> data(300000);
    // Multiplying by 7 makes neighbouring bytes differ and the pattern repeat every 256, so a
    // block copied to a slightly wrong offset would show up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    GP_MemoryStream s;
    ASSERT_TRUE(s.OpenOwned(GP_Stream::WRITE, 0, 262144));
    EXPECT_EQ(s.GetSize(), 262144u);
    EXPECT_EQ(s.Write(data.data(), 300000), 300000u);
    // 300000 bytes exceed the first 262144, so one step is added: 2 * 262144 = 524288. The size is
    // the capacity, while Tell gives the bytes written.
    EXPECT_EQ(s.GetSize(), 524288u);
    EXPECT_EQ(s.GetState(), GP_Stream::OPEN);
    EXPECT_EQ(s.Tell(), 300000);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), data.data(), data.size()), 0);
    // Growth keeps what lies before the position.
    s.Seek(10, GP_Stream::FROM_START);
    std::vector<unsigned char> more(600000, 0xAB);
    EXPECT_EQ(s.Write(more.data(), 600000), 600000u);
    // Writing 600000 bytes from position 10 needs 600010. Two steps hold 524288, which is too few,
    // so the buffer grows to 3 * 262144 = 786432.
    EXPECT_EQ(s.GetSize(), 786432u);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), data.data(), 10), 0);
    EXPECT_EQ(s.GetBuffer()[10], 0xAB);
}

TEST(GP_MemoryStream, ReadsSeeksAndStates)
{
    unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char out[8] = {};
    GP_MemoryStream s;
    EXPECT_EQ(s.Tell(), -1);
    s.OpenBuffer(GP_Stream::READ, buffer, 8);
    s.Seek(5, GP_Stream::FROM_START);
    // From position 5 of 8 just three bytes remain; they are delivered, and the state still
    // becomes FAILED because five were asked for.
    EXPECT_EQ(s.Read(out, 5), 3u); // short read
    EXPECT_EQ(s.GetState(), GP_Stream::FAILED);
    EXPECT_EQ(out[0], 6);
    s.Seek(0, GP_Stream::FROM_START);
    EXPECT_EQ(s.GetState(), GP_Stream::OPEN);
    EXPECT_EQ(s.Read(out, 8), 8u); // exactly to the end
    EXPECT_EQ(s.GetState(), GP_Stream::AT_END);
    s.Seek(-2, GP_Stream::FROM_END);
    EXPECT_EQ(s.Tell(), 6);
    EXPECT_EQ(s.GetState(), GP_Stream::OPEN);
    // A target past the end is refused: the state turns to FAILED and the position stays at 6.
    s.Seek(1, GP_Stream::FROM_END);
    EXPECT_EQ(s.GetState(), GP_Stream::FAILED);
    EXPECT_EQ(s.Tell(), 6);
    // A seek to the very end is valid. It clears the failure and gives AT_END straight away,
    // without a read.
    s.Seek(0, GP_Stream::FROM_END);
    EXPECT_EQ(s.Tell(), 8);
    EXPECT_EQ(s.GetState(), GP_Stream::AT_END);
    // From position 8 this would lead to -1, before the start, and is refused like a target past
    // the end.
    s.Seek(-9, GP_Stream::FROM_CURRENT);
    EXPECT_EQ(s.GetState(), GP_Stream::FAILED);
    s.Close();
    EXPECT_EQ(s.Tell(), -1);
    s.Seek(0, GP_Stream::FROM_START); // a closed stream stays closed
    EXPECT_FALSE(s.IsOpen());
}

TEST(GP_FileStream, WriteThenReadBackThroughTheFileSystem)
{
    testsupport::TempDir dir;
    GP_FileStream out;
    ASSERT_TRUE(out.Open(FilePath(dir / "a.wav"), GP_Stream::WRITE));
    EXPECT_EQ(out.Write("hello world", 11), 11u);
    EXPECT_EQ(out.Tell(), 11);
    // Closed before the file is read by other means, so the comparison does not depend on when
    // written bytes reach the disk.
    out.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.wav"), "hello world");

    GP_FileStream in;
    // The path is passed without a file type here, which reading accepts and writing does not.
    ASSERT_TRUE(in.Open(GP_Path((dir / "a.wav").string()), GP_Stream::READ));
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, 5), 5u);
    EXPECT_EQ(in.GetState(), GP_Stream::OPEN);
    // Five of the eleven bytes are already consumed, so six remain. Asking for sixteen returns
    // those and fails the stream until the seek below.
    EXPECT_EQ(in.Read(buffer, 16), 6u);
    EXPECT_EQ(in.GetState(), GP_Stream::FAILED);
    in.Seek(0, GP_Stream::FROM_START);
    EXPECT_EQ(in.GetState(), GP_Stream::OPEN);
    EXPECT_EQ(in.Read(buffer, 11), 11u);
    EXPECT_EQ(std::string(buffer, 11), "hello world");
    in.Close();
    EXPECT_EQ(in.Tell(), -1);
    EXPECT_FALSE(in.Open(GP_Path((dir / "missing.wav").string()), GP_Stream::READ));
    // A missing file leaves FAILED, whereas the refused write opens in the next test leave CLOSED.
    EXPECT_EQ(in.GetState(), GP_Stream::FAILED);
}

TEST(GP_FileStream, WriteModeNeedsAFilePathWithAType)
{
    testsupport::TempDir dir;
    GP_FileStream s;
    EXPECT_FALSE(s.Open(GP_Path((dir / "untyped.bin").string()), GP_Stream::WRITE));
    EXPECT_EQ(s.GetState(), GP_Stream::CLOSED);
    // The trailing slash makes this a folder path, which cannot be opened for writing.
    GP_Path folder((dir.Path().string() + "/"));
    EXPECT_FALSE(s.Open(folder, GP_Stream::WRITE));
    EXPECT_EQ(s.GetState(), GP_Stream::CLOSED);
    // The path is valid and typed, so the refusal comes from 7 not being an accepted mode.
    EXPECT_FALSE(s.Open(FilePath(dir / "x.wav"), 7));
    // The refusal has to come before any file is created, so nothing may be left on disk.
    EXPECT_FALSE(std::filesystem::exists(dir / "untyped.bin"));
}

TEST(GP_FileStream, ReadWriteModeCreatesMissingFilesAndNeverTruncates)
{
    testsupport::TempDir dir;
    auto existing = dir.WriteFile("keep.wav", "0123456789");
    GP_FileStream s;
    ASSERT_TRUE(s.Open(FilePath(existing), GP_Stream::READ_WRITE));
    char two[2];
    EXPECT_EQ(s.Read(two, 2), 2u);
    // The read moved the position to 2, so "ab" replaces "23" and the other eight bytes stay as
    // they were.
    EXPECT_EQ(s.Write("ab", 2), 2u); // a write right after a read
    s.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(existing), "01ab456789");

    ASSERT_TRUE(s.Open(FilePath(dir / "new.wav"), GP_Stream::READ_WRITE));
    EXPECT_EQ(s.Write("xyz", 3), 3u);
    s.Close();
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "new.wav"), "xyz");
}

namespace
{
const unsigned char FORM_BYTES[] = {1, 0, 0, 0, 'o', 'k'};
// The entry points at the byte array instead of holding a copy. Both have static storage, so they
// outlive the registrar in the test.
const platform::ResourceEntry RESOURCES[] = {{"FRM", 7, FORM_BYTES, sizeof FORM_BYTES}};
} // namespace

TEST(GP_ResourceStream, ReadsAModuleResourceAndRefusesWrites)
{
    platform::ResourceRegistrar table(platform::CurrentModule(), RESOURCES, 1);
    GP_ResourceStream s;
    // The right type with a wrong id fails here, and the right id with a wrong type fails below,
    // so both parts of the lookup must match.
    EXPECT_FALSE(s.Open(platform::CurrentModule(), 8, "FRM"));
    EXPECT_FALSE(s.IsOpen());
    EXPECT_FALSE(s.Open(platform::CurrentModule(), 7, "PICTURE"));
    ASSERT_TRUE(s.Open(platform::CurrentModule(), 7, "frm")); // type names ignore case
    unsigned char out[6];
    EXPECT_EQ(s.Read(out, 6), 6u);
    EXPECT_EQ(s.GetState(), GP_Stream::AT_END);
    EXPECT_EQ(std::memcmp(out, FORM_BYTES, 6), 0);
    EXPECT_EQ(s.Write(out, 1), 0u);
    s.Seek(4, GP_Stream::FROM_START);
    EXPECT_EQ(s.Tell(), 4);
    s.Close();
    EXPECT_EQ(s.Tell(), -1);
}
