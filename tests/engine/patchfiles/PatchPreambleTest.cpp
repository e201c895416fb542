/*
 * Checks the fixed-size block at the front of a patch: which bytes its initialisers and setters
 * write, how it is recognised in native and swapped byte order, and how patches with an older
 * header are told from current ones. Expected bytes are spelled out as hex or built field by field
 * with Put16 and Put32, so the layout is pinned apart from the offsets the class uses. The
 * recognition tests write such bytes into a TempDir and open them through FilePath. The last test
 * wraps an older patch in a hand-built container and reaches it through a path inside that
 * container.
 */
#include "engine/patchfiles/PatchPreamble.h"

#include "engine/content/ContainerReader.h"
#include "engine/content/FileStream.h"
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/ProductVersion.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace
{
Path FilePath(const std::filesystem::path& file)
{
    Path p;
    p.ParseNative(file.string().c_str());
    return p;
}

std::string Bytes(const PatchPreamble& preamble)
{
    // The length is passed explicitly because the block holds zero bytes; building from a C string
    // would stop at offset 4 after InitType0.
    return std::string(reinterpret_cast<const char*>(preamble.bytes), PATCH_PREAMBLE_SIZE);
}

std::string Hex(const std::string& bytes, size_t at, size_t count)
{
    std::string out;
    char digits[4];
    for (size_t i = 0; i < count; ++i)
    {
        // The cast to uint8_t matters where char is signed: 0xEF would otherwise be promoted to a
        // negative int and print as ffffffef. Two digits and the terminator fit the four-byte
        // buffer.
        std::snprintf(digits, sizeof(digits), "%02x", static_cast<uint8_t>(bytes[at + i]));
        if (i > 0)
            out.push_back(' ');
        out.append(digits);
    }
    return out;
}

void Put32(std::string& out, uint32_t v, bool bigEndian = false)
{
    // Shifting instead of copying memory makes the result independent of the host: 0x11223344
    // gives 44 33 22 11, or 11 22 33 44 when bigEndian is set.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
}

void Put16(std::string& out, uint16_t v, bool bigEndian = false)
{
    out.push_back(static_cast<char>(bigEndian ? v >> 8 : v));
    out.push_back(static_cast<char>(bigEndian ? v : v >> 8));
}

// The first 36 bytes of an older patch, padded with a body.
std::string LegacyHeader(uint32_t magic, uint16_t version, bool bigEndian = false)
{
    // The three fields take 4 + 4 + 2 bytes, so the version sits at offset 8; resize fills the
    // rest of the header with zeros.
    std::string out;
    Put32(out, magic, bigEndian);
    Put32(out, 0x11223344, bigEndian);
    Put16(out, version, bigEndian);
    out.resize(LEGACY_HEADER_SIZE, '\0');
    return out + "compressed body follows";
}
} // namespace

TEST(PatchPreamble, InitialisersWriteTheIdentityFields)
{
    struct Case
    {
        // A pointer to member lets one loop run the three initialisers against the same
        // expectations; only the magic and the kind differ between them.
        void (PatchPreamble::*init)();
        const char* magic;
        uint16_t kind;
    };
    const Case cases[] = {
        {&PatchPreamble::InitType0, "01 ef 85 ab", 0},
        {&PatchPreamble::InitType1, "12 90 a8 7f", 1},
        {&PatchPreamble::InitType2, "12 90 a8 7f", 2},
    };
    for (const Case& c : cases)
    {
        PatchPreamble preamble;
        // Filling the block with 0xEE first makes a byte that an initialiser forgets visible,
        // above all in the tail that must be zero from offset 28 on.
        std::memset(preamble.bytes, 0xEE, sizeof(preamble.bytes));
        // The clock is read on both sides of the call, so the stamp may fall in either second and
        // the test still holds when the second changes in between.
        const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        (preamble.*c.init)();
        const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
        const std::string bytes = Bytes(preamble);
        EXPECT_EQ(Hex(bytes, 0, 4), c.magic);
        EXPECT_EQ(Hex(bytes, 4, 4), "00 00 00 00");
        // These bytes are 0x0100 in little-endian order, at the offset where LegacyHeader puts its
        // version; the legacy tests below treat 0x100 as current and 0x0f0 as old.
        EXPECT_EQ(Hex(bytes, 8, 2), "00 01");
        EXPECT_EQ(Hex(bytes, 10, 4), "72 2a 01 3e");
        EXPECT_EQ(preamble.Get16(PatchPreamble::KIND), c.kind);
        EXPECT_EQ(Hex(bytes, 15, 1), "00");
        // The version word the engine's own loader accepts, whatever the edition.
        EXPECT_EQ(Hex(bytes, 16, 4), "09 09 00 02");
        EXPECT_EQ(Hex(bytes, 20, 4), "76 61 75 51");
        EXPECT_GE(preamble.Get32(PatchPreamble::TIME_STAMP), before);
        EXPECT_LE(preamble.Get32(PatchPreamble::TIME_STAMP), after);
        EXPECT_EQ(bytes.substr(28), std::string(PATCH_PREAMBLE_SIZE - 28, '\0'));
    }
    // The same two values as numbers: 0x02000909 is stored as 09 09 00 02, and 0x51756176 as 76 61
    // 75 51.
    EXPECT_EQ(GetProgramVersionWord(), 0x02000909u);
    EXPECT_EQ(GetProductId(), 0x51756176u);
}

TEST(PatchPreamble, DescriptiveFieldsAreCutToTheirSize)
{
    PatchPreamble preamble;
    preamble.InitType1();
    preamble.SetAuthor("Somebody Else");
    // The author field fills offsets 58 to 65 and the URL 69 to 153, so of the hundred characters
    // 85 are kept. The zero checks at 66 and 154 show that neither setter runs past its field.
    preamble.SetUrl(std::string(100, 'u').c_str());
    preamble.SetSampleBytes(0x123456789AULL);
    const std::string bytes = Bytes(preamble);
    EXPECT_EQ(bytes.substr(58, 8), "Somebody") << "eight characters, no terminator";
    EXPECT_EQ(bytes[66], '\0');
    EXPECT_EQ(bytes.substr(69, 85), std::string(85, 'u'));
    EXPECT_EQ(bytes[154], '\0');
    EXPECT_EQ(preamble.Get32(PatchPreamble::SAMPLE_BYTES_LOW), 0x3456789Au);
    EXPECT_EQ(preamble.Get32(PatchPreamble::SAMPLE_BYTES_HIGH), 0x12u);
    EXPECT_EQ(preamble.GetSampleBytes(), 0x123456789AULL);
    // The 64-bit count is split into two words: 5,000,000,000 = 1 * 4,294,967,296 + 705,032,704.
    preamble.SetSampleBytes(5'000'000'000ULL);
    EXPECT_EQ(preamble.Get32(PatchPreamble::SAMPLE_BYTES_LOW), 705'032'704u);
    EXPECT_EQ(preamble.Get32(PatchPreamble::SAMPLE_BYTES_HIGH), 1u);
    EXPECT_EQ(Bytes(preamble).substr(50, 4), std::string("\x01\0\0\0", 4)) << "the high word, little-endian";
    // A shorter name must also clear what the longer one left behind; without the zero fill the
    // field would read "Annebody".
    preamble.SetAuthor("Ann");
    EXPECT_EQ(Bytes(preamble).substr(58, 8), std::string("Ann\0\0\0\0\0", 8));
}

TEST(PatchPreamble, IsPresentInEitherByteOrderAndRestoresThePosition)
{
    TempDir dir;
    PatchPreamble native;
    native.InitType0();
    PatchPreamble swapped = native;
    swapped.ByteSwap();
    EXPECT_EQ(Hex(Bytes(swapped), 0, 4), "ab 85 ef 01");
    EXPECT_EQ(Hex(Bytes(swapped), 8, 2), "01 00");
    // Read as a native word the swapped magic is 0x01ef85ab, which counts as swapped, while the
    // untouched block gives 0xab85ef01, which does not.
    uint32_t first = swapped.Get32(PatchPreamble::FIRST_MAGIC);
    EXPECT_TRUE(IsByteSwappedMagic(&first));
    first = native.Get32(PatchPreamble::FIRST_MAGIC);
    EXPECT_FALSE(IsByteSwappedMagic(&first));

    struct Case
    {
        const char* name;
        std::string bytes;
        bool present;
    };
    const Case cases[] = {
        {"native", Bytes(native) + "body", true},
        {"swapped", Bytes(swapped) + "body", true},
        {"exactly", Bytes(native), true},
        {"short", Bytes(native).substr(0, 100), false},
        {"other", std::string(300, 'x'), false},
    };
    for (const Case& c : cases)
    {
        FileStream stream;
        ASSERT_EQ(stream.Open(FilePath(dir.WriteFile(c.name, c.bytes)), false, false, false, FILE_TYPE_ANY), FILE_OK);
        // Starting at 50 proves two things at once: the check looks at the start of the file
        // wherever the stream stands, and it puts the position back, also when the answer is no.
        stream.Seek(50, false);
        EXPECT_EQ(PatchPreamble::IsPresent(stream), c.present) << c.name;
        EXPECT_EQ(stream.Tell(), 50u) << c.name;
    }
    // A compressed stream is looked at uncompressed.
    PatchFileStream compressed;
    // Opens the file that the loop above wrote for its "native" case, so this part depends on the
    // loop having run.
    ASSERT_EQ(compressed.Open(FilePath(dir / "native"), false, false, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_TRUE(PatchPreamble::IsPresent(compressed));
    EXPECT_EQ(compressed.Tell(), 0u);
}

TEST(PatchPreamble, ByteSwappedMagics)
{
    // The three true words are the first three reversed byte by byte, such as 0x7fa89012 and
    // 0x1290a87f. The word 0x722a013e is the reversed form of the field at offset 10, which is no
    // first magic, so it is not accepted.
    const struct
    {
        uint32_t word;
        bool swapped;
    } cases[] = {
        {0x7fa89012, false}, {0xab85ef01, false}, {0x10874353, false}, {0x1290a87f, true},
        {0x01ef85ab, true},  {0x53438710, true},  {0x722a013e, false}, {0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsByteSwappedMagic(&c.word), c.swapped) << std::hex << c.word;
    EXPECT_FALSE(IsByteSwappedMagic(nullptr));
}

TEST(PatchPreamble, HasContainerReadsTheFlagInTheFilesByteOrder)
{
    TempDir dir;
    PatchPreamble flagged;
    flagged.InitType1();
    flagged.Set32(PatchPreamble::CONTAINER_FLAG, 1);
    PatchPreamble swapped = flagged;
    swapped.ByteSwap();
    PatchPreamble plain;
    plain.InitType1();
    // A block without a valid magic must be turned down before any flag is looked at, even though
    // one of its bytes is set and its length would do.
    std::string notPreamble(200, '\0');
    notPreamble[42] = 1;
    const struct
    {
        const char* name;
        std::string bytes;
        bool container;
    } cases[] = {
        {"flagged", Bytes(flagged), true},
        {"swapped", Bytes(swapped), true},
        {"plain", Bytes(plain), false},
        {"short", Bytes(flagged).substr(0, 169), false},
        {"not a preamble", notPreamble, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatchPreamble::HasContainer(FilePath(dir.WriteFile(c.name, c.bytes))), c.container) << c.name;
    EXPECT_FALSE(PatchPreamble::HasContainer(FilePath(dir / "missing")));
}

TEST(PatchPreamble, LegacyHeaderRecognition)
{
    PatchPreamble current;
    current.InitType1();
    // The swapped cases need the version read in the file's own order. Stored big-endian, 0x0f0
    // would read as 0xf000 and seem current, while 0x100 would read as 0x0001 and seem old.
    const struct
    {
        const char* name;
        std::string bytes;
        bool legacy;
    } cases[] = {
        {"old version", LegacyHeader(0xb36ee55e, 0x0f0), true},
        {"current version", LegacyHeader(0xb36ee55e, 0x100), false},
        {"each magic", LegacyHeader(0x74b5a69b, 0x20), true},
        {"other byte order", LegacyHeader(0xa4d6e55a, 0x0f0, true), true},
        {"other byte order, current", LegacyHeader(0xa4d6e55a, 0x100, true), false},
        {"unknown magic", LegacyHeader(0x12345678, 0x10), false},
        {"too short", LegacyHeader(0xb36ee55e, 0x0f0).substr(0, 35), false},
        {"preamble of this engine", Bytes(current), false},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        // The memory and the file variant must agree on the same bytes; the file is overwritten
        // for each case.
        EXPECT_EQ(IsLegacyPatchData(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.legacy) << c.name;
        EXPECT_EQ(IsLegacyPatchFile(FilePath(dir.WriteFile("patch", c.bytes))), c.legacy) << c.name;
    }
    EXPECT_FALSE(IsLegacyPatchFile(FilePath(dir / "missing")));
    EXPECT_FALSE(IsLegacyPatchData(nullptr, 100));
}

TEST(PatchPreamble, LegacyPatchInsideAMonolithContainer)
{
    // preamble, root chunk with one patch member, member header, patch.
    auto container = [](uint32_t memberMagic, uint16_t legacyVersion)
    {
        PatchPreamble preamble;
        preamble.InitType1();
        preamble.Set32(PatchPreamble::CONTAINER_FLAG, 1);
        std::string out(reinterpret_cast<const char*>(preamble.bytes), PATCH_PREAMBLE_SIZE);
        const std::u16string name = u"old.zqi";
        // The chunk header below takes 4 + 2 + 4 * 4 = 22 bytes and the member entry 10 plus two
        // per character, so "old.zqi" with 7 characters gives 22 + 10 + 14 = 46.
        const uint32_t chunkSize = 22 + 10 + 2 * static_cast<uint32_t>(name.size());
        Put32(out, CONTAINER_CHUNK_MAGIC);
        Put16(out, 0x110);
        Put32(out, 0);
        Put32(out, 255);
        Put32(out, 1);
        Put32(out, 0);
        // The entry's length counts itself: 2 + 4 + 2 + 14 + 2 = 24 bytes for the seven-character
        // name.
        Put16(out, static_cast<uint16_t>(10 + 2 * name.size()));
        // The offset counts from the start of the file and points just behind the chunk, where the
        // member header begins. Changing any field above means changing chunkSize too.
        Put32(out, PATCH_PREAMBLE_SIZE + chunkSize);
        Put16(out, 3);
        for (char16_t c : name)
            Put16(out, static_cast<uint16_t>(c));
        Put16(out, 0);
        const std::string patch = LegacyHeader(0x7fa89012, legacyVersion);
        Put32(out, memberMagic);
        Put16(out, 0x110);
        Put32(out, 0);
        Put32(out, 255);
        out.push_back(1);
        Put32(out, 0);
        Put32(out, static_cast<uint32_t>(patch.size()));
        Put32(out, 0);
        return out + patch;
    };
    TempDir dir;
    // The member is legacy only when the name is found, the member header carries its magic and
    // the patch has an old version; each false case breaks one of these and keeps the other two.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* member;
        bool legacy;
    } cases[] = {
        {"old.zqs", container(0x4916e63c, 0x0f0), "old.zqi", true},
        {"new.zqs", container(0x4916e63c, 0x100), "old.zqi", false},
        {"absent.zqs", container(0x4916e63c, 0x0f0), "other.zqi", false},
        {"bad header.zqs", container(0x12345678, 0x0f0), "old.zqi", false},
    };
    for (const auto& c : cases)
    {
        Path file = FilePath(dir.WriteFile(c.name, c.bytes));
        Path member;
        member.Parse(c.member, PathStyle::BACKSLASH);
        Path inside;
        ASSERT_TRUE(inside.MakeMonolithPath(file, member)) << c.name;
        ASSERT_EQ(inside.GetKind(), PathKind::InMonolith);
        EXPECT_EQ(IsLegacyPatchFile(inside), c.legacy) << c.name;
    }
}
