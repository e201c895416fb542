/*
 * Checks the bytes the data stream writes for each type in both byte orders, and what it returns
 * for whole, short and damaged input. Two helpers do the setup: one runs a writer and returns its
 * bytes, the other opens a reader over given bytes. Strings are stored as a length followed by
 * their bytes, so much of the care goes to lengths the stream can't back. Memory, file and unsized
 * streams take turns underneath, and the stream's state tells an exact end from a failure.
 */
#include "gp/src/Common/GP_DataStream.h"
#include "gp/src/Common/GP_FileDataStream.h"
#include "gp/src/Common/GP_FileTypes.h"
#include "gp/src/Common/GP_MemoryDataStream.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Returns a copy of the bytes up to the write position, since the buffer belongs to the local
// stream.
std::vector<uint8_t> Written(int32_t order, const std::function<void(GP_DataStream&)>& write)
{
    GP_MemoryDataStream s;
    s.OpenOwned(GP_Stream::WRITE, 0, 64);
    s.SetByteOrder(order);
    write(s);
    const unsigned char* p = s.GetMemoryStream().GetBuffer();
    return std::vector<uint8_t>(p, p + s.GetMemoryStream().Tell());
}

struct ReadOver
{
    // The parameter has the member's name and has been moved from, so the body needs this-> to
    // reach the bytes that were kept.
    explicit ReadOver(std::vector<uint8_t> bytes, int32_t order = 1) : bytes(std::move(bytes))
    {
        s.OpenBuffer(GP_Stream::READ, this->bytes.data(), static_cast<uint32_t>(this->bytes.size()));
        s.SetByteOrder(order);
    }
    // The stream reads from this buffer, so it is declared first and thus destroyed last.
    std::vector<uint8_t> bytes;
    GP_MemoryDataStream s;
};
} // namespace

TEST(GP_DataStream, EncodingsInBothByteOrders)
{
    using V = std::vector<uint8_t>;
    struct Case
    {
        const char* what;
        int32_t order;
        std::function<void(GP_DataStream&)> write;
        V bytes;
    };
    // Order 1 puts the low byte first and order 2 the high byte. A string is a 32-bit length in
    // that order, then its characters without a terminator, so a null string and an empty one both
    // become four zero bytes.
    const Case cases[] = {
        {"int32 big", 2, [](GP_DataStream& d) { d.WriteInt32(0x11223344); }, V{0x11, 0x22, 0x33, 0x44}},
        {"int32 native", 1, [](GP_DataStream& d) { d.WriteInt32(0x11223344); }, V{0x44, 0x33, 0x22, 0x11}},
        {"int32 order 0 reverses", 0, [](GP_DataStream& d) { d.WriteInt32(0x11223344); }, V{0x11, 0x22, 0x33, 0x44}},
        {"int16 big", 2, [](GP_DataStream& d) { d.WriteInt16(0x1234); }, V{0x12, 0x34}},
        {"double big", 2, [](GP_DataStream& d) { d.WriteDouble(1.0); }, V{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"double native", 1, [](GP_DataStream& d) { d.WriteDouble(1.0); }, V{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"float big", 2, [](GP_DataStream& d) { d.WriteFloat(1.0f); }, V{0x3F, 0x80, 0, 0}},
        {"empty string", 1, [](GP_DataStream& d) { d.WriteString(""); }, V{0, 0, 0, 0}},
        {"null string", 1, [](GP_DataStream& d) { d.WriteString(static_cast<const char*>(nullptr)); }, V{0, 0, 0, 0}},
        {"string big", 2, [](GP_DataStream& d) { d.WriteString("ab"); }, V{0, 0, 0, 2, 'a', 'b'}},
        {"bools", 1, [](GP_DataStream& d) { d.WriteBool(true); d.WriteBool(false); }, V{1, 0}},
        {"byte", 2, [](GP_DataStream& d) { d.WriteByte(0xFE); }, V{0xFE}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.order, c.write), c.bytes) << c.what;
}

TEST(GP_DataStream, ReadsValuesBack)
{
    {
        ReadOver r({0xFF, 0xFF, 0xFF, 0x02, 0x11, 0x22, 0x33, 0x44});
        EXPECT_EQ(r.s.ReadInt8(), -1);
        // The 16 bits come back unsigned: FF FF is 65535, while the single FF before it is -1.
        EXPECT_EQ(r.s.ReadInt16(), 65535);
        EXPECT_EQ(r.s.ReadBool(), 2); // stored byte unchanged: true
    }
    {
        ReadOver r({0x11, 0x22, 0x33, 0x44, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0}, 2);
        EXPECT_EQ(r.s.ReadUInt32(), 0x11223344u);
        EXPECT_EQ(r.s.ReadDouble(), 1.0);
        EXPECT_EQ(r.s.ReadFloat(), 1.0f);
        // The values take 4 + 8 + 4 bytes, exactly what is there. Ending on the last byte gives
        // AT_END, not FAILED.
        EXPECT_EQ(r.s.GetStream()->GetState(), GP_Stream::AT_END);
    }
    {
        ReadOver r({3, 0, 0, 0, 'a', 0, 'c', 0, 0, 0, 0});
        // The stored length decides, not the first NUL, so all three characters arrive. The four
        // zero bytes after them are the next string's length.
        std::string withNul = r.s.ReadString();
        EXPECT_EQ(withNul, std::string("a\0c", 3));
        EXPECT_EQ(r.s.ReadString(), "");
    }
}

TEST(GP_DataStream, ShortStrings)
{
    // Here the length is a single byte: 0 for the empty string, then 3 for the one after it.
    ReadOver r({0, 3, 'x', 'y', 'z'});
    auto empty = r.s.ReadShortString();
    EXPECT_STREQ(empty.get(), "");
    auto xyz = r.s.ReadShortString();
    EXPECT_STREQ(xyz.get(), "xyz");
}

TEST(GP_DataStream, DamagedStringLengthIsRefusedWithoutAllocating)
{
    // A length of 0x7FFFFFF0 in a stream with 3 bytes left.
    ReadOver r({0xF0, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c'});
    EXPECT_EQ(r.s.ReadString(), "");
    EXPECT_EQ(r.s.GetStream()->GetState(), GP_Stream::FAILED);
    EXPECT_EQ(r.s.ReadInt32(), 0); // a failed stream reads nothing: zeros
}

// A stream that cannot tell how much it holds (a pipe, a socket): it hands
// out its bytes and then reports a short transfer.
class UnsizedStream : public GP_Stream
{
public:
    explicit UnsizedStream(std::string bytes) : bytes(std::move(bytes))
    {
        // There is nothing to open, so the base class's fields are set by hand to make the stream
        // readable.
        state = OPEN;
        mode = READ;
    }
    uint32_t Read(void* buffer, uint32_t count) override
    {
        const auto n = static_cast<uint32_t>(std::min<size_t>(count, bytes.size() - at));
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        // Only a read that wants more than is left fails. One that takes exactly the rest leaves
        // the state as it was.
        if (n < count)
            state = FAILED;
        return n;
    }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    int32_t Tell() override { return static_cast<int32_t>(at); }
    // Any seek fails the stream, so its length can't be found by going to the end.
    void Seek(int32_t, int32_t) override { state = FAILED; }

private:
    std::string bytes;
    size_t at = 0;
};

TEST(GP_DataStream, StringsOfAStreamOfUnknownSizeGrowOnlyWithTheBytesThatArrive)
{
    // A whole string, then one whose stored length (64 MiB) the stream runs
    // out of after three bytes.
    UnsizedStream unsized(std::string("\x02\0\0\0ok\0\0\0\x04" "abc", 13));
    GP_DataStream s(&unsized);
    s.SetByteOrder(1);
    EXPECT_EQ(s.ReadString(), "ok");
    const std::string damaged = s.ReadString();
    EXPECT_TRUE(damaged.empty()) << damaged.size() << " bytes";
    // A capacity below 1 MiB shows that the stored 64 MiB were not reserved up front.
    EXPECT_LT(damaged.capacity(), 1u << 20);
    EXPECT_EQ(unsized.GetState(), GP_Stream::FAILED);
}

TEST(GP_DataStream, ShortReadCountsMissingBytesAsZero)
{
    ReadOver r({0x01, 0x02});
    // The two bytes present fill the low half, and the missing high half counts as zero.
    EXPECT_EQ(r.s.ReadUInt32(), 0x0201u);
    EXPECT_EQ(r.s.GetStream()->GetState(), GP_Stream::FAILED);
}

TEST(GP_FileDataStream, BigEndianFileRoundTrip)
{
    testsupport::TempDir dir;
    GP_Path path((dir / "song.mid").string());
    path.SetFileType(GP_FileTypes::GetType(GP_FileTypes::MIDI));
    {
        // The inner scope ends the writer before the file is read back.
        GP_FileDataStream out;
        ASSERT_TRUE(out.Open(path, GP_Stream::WRITE));
        out.SetByteOrder(2);
        out.WriteBytes("MThd", 4);
        out.WriteInt32(6);
        out.WriteInt16(1);
        out.WriteString("track");
    }
    // The 19 bytes are the tag (4), the int32 (4), the int16 (2), the string's length (4) and its
    // text (5).
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "song.mid"),
              std::string("MThd\0\0\0\x06\0\x01\0\0\0\x05track", 19));
    GP_FileDataStream in;
    ASSERT_TRUE(in.Open(path, GP_Stream::READ));
    in.SetByteOrder(2);
    char tag[4];
    EXPECT_EQ(in.ReadBytes(tag, 4), 4u);
    EXPECT_EQ(in.ReadInt32(), 6);
    EXPECT_EQ(in.ReadInt16(), 1);
    EXPECT_EQ(in.ReadString(), "track");
    // A length past the end of the file is refused as well.
    in.GetFileStream().Seek(8, GP_Stream::FROM_START); // reads 00 01 00 00 as a length
    // Read high byte first, the length is 65536, but only 7 of the 19 bytes remain after it.
    EXPECT_EQ(in.ReadString(), "");
    EXPECT_EQ(in.GetFileStream().GetState(), GP_Stream::FAILED);
}
