/*
 * Exercises the streams that store a patch as raw header bytes followed by a zlib body, once over
 * a file and once over growing memory. A writer takes WriteRaw for the header, Write for the text
 * and Close to finish the body; a reader takes ReadRaw up to the body and then Read until it comes
 * up short. Stock zlib serves as the independent judge of what was written, through Inflate and
 * Deflated. Most read tests build their input with MemoryPatch, then damage, cut or extend it and
 * compare the reading modes with each other. RecordingMemory stands in for the memory system where
 * growth or failed storage is under test.
 */
#include "engine/patchfiles/PatchFileStream.h"
#include "engine/patchfiles/PatchMemoryStream.h"

#include "platform/memory/PF_VirtualMemory.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace
{
Path FilePath(const std::filesystem::path& file)
{
    Path p;
    p.ParseNative(file.string().c_str());
    return p;
}

// Text lines as a patch body holds them.
std::string BodyText(int lines)
{
    // Each pass adds exactly one newline, so the argument is also the number that CountLines has
    // to return. The varying digits keep the text from collapsing into a single repeated match.
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "  <V name=\"key" + std::to_string(i) + "\" value=\"" + std::to_string(i * 0.37) + "\"/>\n";
    return text;
}

std::string Header(size_t size)
{
    // The values run from 0xA0 to 0xD1 and start again every 50 bytes, so a header that is shifted
    // by a few bytes or taken for text does not compare equal.
    std::string header;
    for (size_t i = 0; i < size; ++i)
        header.push_back(static_cast<char>(0xA0 + i % 50));
    return header;
}

// Bytes that deflate cannot shrink.
std::string Noise(size_t size, unsigned seed)
{
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on
    // every run; the size checks that depend on this noise stay repeatable.
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random());
    return out;
}

// The text stock zlib decodes from a body; empty when it cannot.
std::string Inflate(const std::string& body, size_t expected)
{
    // The 16 spare bytes let a slightly too long text decode and then fail the comparison. A text
    // longer than that does not fit, uncompress reports an error and the result is empty.
    std::string out(expected + 16, '\0');
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                   static_cast<uLong>(body.size())) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// A zlib stream of the text as stock zlib writes it.
std::string Deflated(const std::string& text)
{
    // compressBound is the worst case, so the buffer also suffices for text that does not shrink.
    // The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    std::string out(compressBound(static_cast<uLong>(text.size())), '\0');
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size())),
              Z_OK);
    out.resize(size);
    return out;
}

// The Adler-32 trailer of a zlib stream of the text.
std::string AdlerTrailer(const std::string& text)
{
    // zlib stores the sum with its high byte first. For "ab" the low half is 1 + 97 + 98 = 196 and
    // the high half 98 + 196 = 294, so the sum is 0x012600C4 and the trailer 01 26 00 c4.
    const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(text.data()),
                              static_cast<uInt>(text.size()));
    return {static_cast<char>(sum >> 24), static_cast<char>(sum >> 16), static_cast<char>(sum >> 8),
            static_cast<char>(sum)};
}

// Everything Read delivers, in pieces of the given size.
std::string ReadAll(PatchFileStream& stream, uint32_t piece)
{
    std::string out;
    std::vector<char> buffer(piece);
    for (;;)
    {
        // A read shorter than asked for marks the end, so a text whose length is a multiple of the
        // piece takes one more read that returns 0. The piece must not be 0, or the loop would
        // never finish.
        uint32_t got = stream.Read(buffer.data(), piece);
        out.append(buffer.data(), got);
        if (got < piece)
            return out;
    }
}

// The real memory system, recording every size committed; commits fail once
// the allowance of successful commits is used up.
class RecordingMemory : public platform::MemorySystem
{
public:
    // The default allowance is so large that in practice it never runs out; a small one picks the
    // exact commit that fails.
    explicit RecordingMemory(int allowance = 1 << 30) : allowance(allowance) {}
    void* Commit(size_t bytes) override
    {
        if (allowance-- <= 0)
            return nullptr;
        // Only requests within the allowance are recorded, in order and with the size asked for,
        // so a test can compare the whole growth sequence.
        commits.push_back(bytes);
        return platform::SystemMemory().Commit(bytes);
    }
    void Release(void* data, size_t bytes) override { platform::SystemMemory().Release(data, bytes); }
    // Page locking is always refused and the working set call merely answers true, so using this
    // class changes no process-wide limits.
    platform::PageLockResult Lock(void*, size_t) override { return platform::PageLockResult::NOT_ALLOWED; }
    void Unlock(void*, size_t) override {}
    uint64_t PhysicalMemoryBytes() override { return platform::SystemMemory().PhysicalMemoryBytes(); }
    uint64_t PageLockLimitBytes() override { return 0; }
    bool SetWorkingSet(uint64_t, uint64_t) override { return true; }

    std::vector<size_t> commits;
    int allowance;
};

// A patch in memory: raw header, compressed text.
std::string MemoryPatch(const std::string& header, const std::string& text)
{
    PatchMemoryStream stream;
    EXPECT_EQ(stream.Open(nullptr, 0, true), FILE_OK);
    stream.WriteRaw(header.data(), static_cast<uint32_t>(header.size()));
    EXPECT_EQ(stream.Write(text.data(), static_cast<uint32_t>(text.size())), text.size());
    // Close has to come before the bytes are taken, since it finishes the body. The stream keeps
    // its storage afterwards, and the copy is made before the stream goes away.
    stream.Close();
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}
} // namespace

TEST(PatchFileStream, RawHeaderThenCompressedTextRoundTripsThroughAFile)
{
    TempDir dir;
    const std::string header = Header(170);
    const std::string text = BodyText(3000); // several staging buffers of input and output
    const Path path = FilePath(dir / "patch.zqi");
    {
        PatchFileStream out;
        ASSERT_EQ(out.Open(path, true, true, false, FILE_TYPE_ANY), FILE_OK);
        EXPECT_EQ(out.WriteRaw(header.data(), 170), 170u);
        // Written in uneven pieces, as the line writer does.
        for (size_t at = 0; at < text.size(); at += 777)
        {
            // The last piece is cut to what is left, so the final call does not read beyond the
            // text.
            uint32_t piece = static_cast<uint32_t>(std::min<size_t>(777, text.size() - at));
            EXPECT_EQ(out.Write(text.data() + at, piece), piece);
        }
        out.Close();
        // Asked after Close, so a failure while the last compressed bytes are written out would be
        // seen as well.
        EXPECT_FALSE(out.HasWriteFailed());
    }
    const std::string bytes = ReadFileBytes(dir / "patch.zqi");
    ASSERT_GT(bytes.size(), 172u);
    EXPECT_EQ(bytes.substr(0, 170), header);
    // zlib's wrapper for deflate with a 32 KB window at the default level.
    EXPECT_EQ(static_cast<uint8_t>(bytes[170]), 0x78);
    // Low nibble 8 of the first byte means deflate, high nibble 7 a window of 2^(7+8) = 32768
    // bytes. Both bytes together must be a multiple of 31: 0x789C = 30876 = 31 * 996.
    EXPECT_EQ(static_cast<uint8_t>(bytes[171]), 0x9C);
    EXPECT_EQ(Inflate(bytes.substr(170), text.size()), text);

    PatchFileStream in;
    ASSERT_EQ(in.Open(path, false, false, false, FILE_TYPE_ANY), FILE_OK);
    std::string readHeader(170, '\0');
    EXPECT_EQ(in.ReadRaw(readHeader.data(), 170), 170u);
    EXPECT_EQ(readHeader, header);
    // The pieces of 1000 do not line up with the 777 used for writing, so the result cannot depend
    // on where the writes were split.
    EXPECT_EQ(ReadAll(in, 1000), text);
    char more[16];
    EXPECT_EQ(in.Read(more, sizeof(more)), 0u);
    EXPECT_EQ(in.Write("x", 1), 0u) << "a reading stream compresses nothing";
}

TEST(PatchFileStream, RawOnlyWritesHoldExactlyThoseBytes)
{
    TempDir dir;
    const std::string header = Header(8);
    {
        PatchFileStream out;
        ASSERT_EQ(out.Open(FilePath(dir / "raw.cfg"), true, true, false, FILE_TYPE_ANY), FILE_OK);
        // No compressed write happens here, and the stream is closed by leaving the scope. The
        // file must then hold no trace of a zlib body, not even an empty one.
        out.WriteRaw(header.data(), 4);
        out.WriteRaw(header.data() + 4, 4);
    }
    EXPECT_EQ(ReadFileBytes(dir / "raw.cfg"), header);
}

TEST(PatchFileStream, RawWriteFinishesTheBodyAndLaterCompressedWritesStoreNothing)
{
    TempDir dir;
    const std::string text = BodyText(20);
    const Path path = FilePath(dir / "trailer.zqi");
    {
        PatchFileStream out;
        ASSERT_EQ(out.Open(path, true, true, false, FILE_TYPE_ANY), FILE_OK);
        EXPECT_EQ(out.Write(text.data(), static_cast<uint32_t>(text.size())), text.size());
        // A raw write after text has to end the zlib stream first, otherwise these bytes would
        // land in the middle of compressed data. From then on the body is closed, which is why the
        // next Write answers 0.
        EXPECT_EQ(out.WriteRaw("TAIL", 4), 4u);
        EXPECT_EQ(out.Write("lost", 4), 0u);
    }
    const std::string bytes = ReadFileBytes(dir / "trailer.zqi");
    ASSERT_GT(bytes.size(), 4u);
    // Being the very last bytes also shows that neither the refused write nor the closing of the
    // stream added anything behind them.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "TAIL");
    EXPECT_EQ(Inflate(bytes.substr(0, bytes.size() - 4), text.size()), text);
}

TEST(PatchFileStream, OpenResults)
{
    TempDir dir;
    const Path path = FilePath(dir / "never.zqi");
    PatchFileStream stream;
    // The same stream object goes through both refusals before it is opened for real, so a failed
    // open must leave it usable.
    EXPECT_EQ(stream.Open(path, true, true, true, FILE_TYPE_ANY), FILE_NOT_SUPPORTED);
    EXPECT_FALSE(std::filesystem::exists(dir / "never.zqi")) << "a refused open leaves the file alone";
    EXPECT_EQ(stream.Open(path, false, false, false, FILE_TYPE_ANY), FILE_REFUSED);
    ASSERT_EQ(stream.Open(path, true, true, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_EQ(stream.Write("abc", 3), 3u);
    // Opening again while a body is being written must neither truncate the file nor reset the
    // compressor; the "abc" decoded at the end would be lost otherwise.
    EXPECT_EQ(stream.Open(path, true, true, false, FILE_TYPE_ANY), FILE_ALREADY_OPEN);
    stream.Close();
    EXPECT_EQ(Inflate(ReadFileBytes(dir / "never.zqi"), 3), "abc") << "the second open kept the first body";
}

TEST(PatchFileStream, CountLinesLeavesTheNextReadAtTheBodyStart)
{
    TempDir dir;
    const std::string header = Header(170);
    const std::string text = BodyText(2500);
    const Path path = FilePath(dir / "count.zqi");
    {
        PatchFileStream out;
        ASSERT_EQ(out.Open(path, true, true, false, FILE_TYPE_ANY), FILE_OK);
        out.WriteRaw(header.data(), 170);
        out.Write(text.data(), static_cast<uint32_t>(text.size()));
    }
    PatchFileStream in;
    ASSERT_EQ(in.Open(path, false, false, false, FILE_TYPE_ANY), FILE_OK);
    std::string readHeader(170, '\0');
    in.ReadRaw(readHeader.data(), 170);
    // The argument is the offset where the body starts. Counting inflates the body to its end, so
    // the decoder must begin anew along with the position, or the text read afterwards would be
    // empty.
    EXPECT_EQ(in.CountLines(170), 2500u);
    EXPECT_EQ(in.Tell(), 170u);
    EXPECT_EQ(ReadAll(in, 4096), text);
}

TEST(PatchFileStream, CorruptBodyReadsAsAShorterText)
{
    TempDir dir;
    const std::string text = BodyText(400);
    PatchMemoryStream writer;
    ASSERT_EQ(writer.Open(nullptr, 0, true), FILE_OK);
    writer.Write(text.data(), static_cast<uint32_t>(text.size()));
    writer.Close();
    std::string body(reinterpret_cast<const char*>(writer.GetData()), writer.GetSize());
    // XOR with a nonzero value changes each byte it touches. The first half stays intact, and
    // since 400 lines of at least 36 characters make over 14,000 bytes of text, the first thousand
    // lie well before the damage.
    for (size_t i = body.size() / 2; i < body.size(); i += 3)
        body[i] = static_cast<char>(body[i] ^ 0x5A);
    const auto file = dir.WriteFile("broken.zqi", body);
    PatchFileStream in;
    ASSERT_EQ(in.Open(FilePath(file), false, false, false, FILE_TYPE_ANY), FILE_OK);
    char buffer[64];
    // Inflating ends at the damage: the text up to it, then whatever the
    // damaged codes decode to until the decompressor stops.
    const std::string got = ReadAll(in, 512);
    EXPECT_NE(got, text);
    ASSERT_GT(got.size(), 1000u);
    EXPECT_EQ(got.substr(0, 1000), text.substr(0, 1000));
    EXPECT_EQ(in.Read(buffer, sizeof(buffer)), 0u);
}

// Without the body check a stream delivers the same bytes from every body,
// whole, damaged or cut short; only a wrong checksum on a body that decodes
// to its end mark then counts as reaching the body's end.
TEST(PatchFileStream, SkippedBodyCheckDeliversTheSameBytes)
{
    const std::string text = BodyText(400);
    const std::string intact = MemoryPatch("", text);
    ASSERT_GT(intact.size(), 100u);
    std::string wrongChecksum = intact;
    // The last byte belongs to the Adler-32 trailer, so flipping one bit leaves the compressed
    // data whole and spoils only the checksum.
    wrongChecksum.back() = static_cast<char>(wrongChecksum.back() ^ 0x01);
    std::string damagedData = intact;
    for (size_t i = damagedData.size() / 2; i < damagedData.size(); i += 3)
        damagedData[i] = static_cast<char>(damagedData[i] ^ 0x5A);
    struct BodyCase
    {
        const char* name;
        std::string body;
        bool wholeText; // every byte of the text comes before the damage
        bool endChecked;
        bool endSkipped;
    };
    // A wrong checksum is the one case where both modes differ. With the trailer cut short the
    // text is complete, yet neither mode counts it as the end of the body.
    const BodyCase cases[] = {
        {"intact", intact, true, true, true},
        {"wrong checksum", wrongChecksum, true, false, true},
        {"cut in the checksum", intact.substr(0, intact.size() - 2), true, false, false},
        {"cut in the data", intact.substr(0, intact.size() / 2), false, false, false},
        {"damaged data", damagedData, false, false, false},
    };
    for (const BodyCase& c : cases)
    {
        for (uint32_t piece : {512u, PatchFileStream::STAGING_BYTES})
        {
            PatchMemoryStream checked;
            ASSERT_EQ(checked.Open(c.body.data(), static_cast<uint32_t>(c.body.size()), false), FILE_OK);
            const std::string checkedText = ReadAll(checked, piece);
            PatchMemoryStream skipped;
            ASSERT_EQ(skipped.Open(c.body.data(), static_cast<uint32_t>(c.body.size()), false), FILE_OK);
            // Set between opening and the first read, so the whole body is inflated in the one
            // mode.
            skipped.SkipBodyCheck();
            const std::string skippedText = ReadAll(skipped, piece);
            EXPECT_EQ(skippedText, checkedText) << c.name << ", pieces of " << piece;
            if (c.wholeText)
                EXPECT_EQ(checkedText, text) << c.name;
            EXPECT_EQ(checked.ReachedBodyEnd(), c.endChecked) << c.name;
            EXPECT_EQ(skipped.ReachedBodyEnd(), c.endSkipped) << c.name;
            // Nothing follows any of these bodies, so the count has to be 0 even where decoding
            // stops early and input is left over.
            EXPECT_EQ(skipped.BytesAfterBody(), 0u) << c.name;
            char more[16];
            EXPECT_EQ(skipped.Read(more, sizeof(more)), 0u) << c.name;
        }
    }
}

// A body taken in one piece reads exactly as the same body read in pieces:
// the same bytes, with and without the body check, from every body whole,
// damaged or cut short, from one that inflates to far more than patch texts
// do (the room for its text grows), from an empty text and from one followed
// by other bytes; ReachedBodyEnd holds for the same bodies. A complete body's
// text can also be taken as one block.
TEST(PatchFileStream, BodyTakenWholeReadsAsTheBodyReadInPieces)
{
    const std::string text = BodyText(3000);
    const std::string intact = MemoryPatch("", text);
    std::string wrongChecksum = intact;
    wrongChecksum.back() = static_cast<char>(wrongChecksum.back() ^ 0x01);
    std::string damagedData = intact;
    for (size_t i = damagedData.size() / 2; i < damagedData.size(); i += 3)
        damagedData[i] = static_cast<char>(damagedData[i] ^ 0x5A);
    std::string badHeader = intact;
    // With the lowest bit flipped 0x9C becomes 0x9D, and 0x789D = 30877 leaves a remainder of 1
    // when divided by 31.
    badHeader[1] = static_cast<char>(badHeader[1] ^ 0x01); // the header's check fails
    // Headers whose check holds but which zlib refuses for this stream.
    const auto withHeader = [&intact](uint8_t method, uint8_t flags)
    {
        std::string body = intact;
        // Adds what is missing to the next multiple of 31, at most 30, so it stays in the low five
        // bits and leaves the upper flags alone. For 0x88 and 0x80 the sum 34944 leaves 7, so 24
        // is added and the flags become 0x98.
        flags = static_cast<uint8_t>(flags + (31 - (method * 256 + flags) % 31) % 31);
        body[0] = static_cast<char>(method);
        body[1] = static_cast<char>(flags);
        return body;
    };
    struct BodyCase
    {
        const char* name;
        std::string patch;
        uint32_t headerBytes; // raw bytes read before the body
        bool complete;        // decodes to its end mark with a matching checksum
    };
    // In the altered headers 0x88 asks for a 64 KB window, 0xA0 sets the dictionary bit 0x20, and
    // 0x77 names method 7 instead of 8; 0x68 merely announces 16 KB and must decode. "Nothing
    // written" and "empty text" differ: without compressed output there is no zlib stream at all,
    // while Deflated("") is a complete one holding no bytes.
    const BodyCase cases[] = {
        {"intact", intact, 0, true},
        {"behind a header", MemoryPatch(Header(170), text), 170, true},
        {"followed by other bytes", intact + Noise(5000, 3), 0, true},
        {"wrong checksum", wrongChecksum, 0, false},
        {"cut in the checksum", intact.substr(0, intact.size() - 2), 0, false},
        {"cut in the data", intact.substr(0, intact.size() / 2), 0, false},
        {"cut after the header", intact.substr(0, 2), 0, false},
        {"damaged data", damagedData, 0, false},
        {"bad zlib header", badHeader, 0, false},
        {"window beyond 32 KB", withHeader(0x88, 0x80), 0, false},
        {"preset dictionary", withHeader(0x78, 0xA0), 0, false},
        {"not deflate", withHeader(0x77, 0x80), 0, false},
        {"smaller window", withHeader(0x68, 0x80), 0, true},
        // A fixed-code block of "a", "b", the reserved length code 286 and
        // the end code, which zlib stops at.
        {"a reserved length code", std::string("\x78\x9c\x4b\x4c\x1a\x03\x00", 7) + AdlerTrailer("ab"), 0,
         false},
        {"no body", Header(170), 170, false},
        {"nothing written", MemoryPatch(Header(8), ""), 8, false},
        {"empty text", Header(8) + Deflated(""), 8, true},
        {"inflating a thousandfold", MemoryPatch("", std::string(3u << 20, 'x')), 0, true},
        {"incompressible", MemoryPatch("", Noise(200000, 7)), 0, true},
    };
    for (const BodyCase& c : cases)
    {
        for (const bool check : {true, false})
        {
            const auto open = [&](PatchMemoryStream& stream, bool whole)
            {
                // A fatal assertion leaves only this lambda, not the test, so the checks after a
                // failed open still run.
                ASSERT_EQ(stream.Open(c.patch.data(), static_cast<uint32_t>(c.patch.size()), false), FILE_OK);
                std::string header(c.headerBytes, '\0');
                EXPECT_EQ(stream.ReadRaw(header.data(), c.headerBytes), c.headerBytes);
                // Both switches are set after the raw header has been read and before the first
                // Read, when the stream stands at the start of the body.
                if (!check)
                    stream.SkipBodyCheck();
                if (whole)
                    stream.TakeBodyWhole();
            };
            for (const uint32_t piece : {777u, PatchFileStream::STAGING_BYTES})
            {
                PatchMemoryStream pieces;
                open(pieces, false);
                PatchMemoryStream whole;
                open(whole, true);
                const std::string expected = ReadAll(pieces, piece);
                const std::string got = ReadAll(whole, piece);
                const std::string where = std::string(c.name) + (check ? ", checked" : ", unchecked") +
                                          ", pieces of " + std::to_string(piece);
                // Sizes are compared first and the contents with a plain ==, so a mismatch reports
                // two numbers instead of printing megabytes of text.
                EXPECT_EQ(got.size(), expected.size()) << where;
                EXPECT_TRUE(got == expected) << where;
                EXPECT_EQ(whole.ReachedBodyEnd(), pieces.ReachedBodyEnd()) << where;
                char more[16];
                EXPECT_EQ(whole.Read(more, sizeof(more)), 0u) << where;
            }
            // The text handed over in one block: only from a body that
            // decodes to its end mark with a matching checksum, checked or
            // not, and then nothing more to read; otherwise read as before.
            PatchMemoryStream pieces;
            open(pieces, false);
            const std::string expected = ReadAll(pieces, PatchFileStream::STAGING_BYTES);
            // A new stream is needed because reading uses up the body; the block must be asked for
            // before anything has been read.
            PatchMemoryStream taken;
            open(taken, true);
            // Starts at a value that is not a valid answer, so the 0 expected on refusal must
            // really have been stored by the call.
            size_t count = 99;
            const uint8_t* block = taken.TakeWholeText(count);
            const std::string where =
                std::string(c.name) + (check ? ", checked" : ", unchecked") + ", taken whole";
            // The outcome does not depend on the body check: a wrong checksum refuses the block
            // even on a stream that skips the check for ordinary reads.
            EXPECT_EQ(block != nullptr, c.complete) << where;
            if (block != nullptr)
            {
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(block), count) == expected) << where;
                EXPECT_TRUE(taken.ReachedBodyEnd()) << where;
                char more[16];
                EXPECT_EQ(taken.Read(more, sizeof(more)), 0u) << where;
            }
            else
            {
                EXPECT_EQ(count, 0u) << where;
                // A refused block must not consume anything; the stream still delivers the same
                // partial text as one read in pieces.
                EXPECT_TRUE(ReadAll(taken, 777) == expected) << where;
            }
        }
    }
}

// Taken whole from a file behind a header: the bytes behind the body's end
// mark are counted, and counting lines inflates the body afresh, before and
// after it was read.
TEST(PatchFileStream, BodyTakenWholeFromAFile)
{
    TempDir dir;
    const std::string text = BodyText(2500);
    // The four extra bytes lie behind the checksum, outside the zlib stream, and are what
    // BytesAfterBody has to report below.
    const std::string patch = MemoryPatch(Header(170), text) + "TAIL";
    const auto file = dir.WriteFile("whole.zqi", patch);
    PatchFileStream in;
    ASSERT_EQ(in.Open(FilePath(file), false, false, false, FILE_TYPE_ANY), FILE_OK);
    std::string header(170, '\0');
    ASSERT_EQ(in.ReadRaw(header.data(), 170), 170u);
    in.TakeBodyWhole();
    EXPECT_EQ(in.CountLines(170), 2500u);
    // Counting must leave the taken body untouched as well, so the complete text can still be read
    // from here.
    EXPECT_EQ(in.Tell(), 170u);
    EXPECT_EQ(ReadAll(in, 4096), text);
    EXPECT_TRUE(in.ReachedBodyEnd());
    EXPECT_EQ(in.BytesAfterBody(), 4u);
    EXPECT_EQ(in.CountLines(170), 2500u) << "the count after the whole body has been read";
}

TEST(PatchMemoryStream, GrowsByDoublingAndKeepsItsBytesAfterClose)
{
    RecordingMemory memory;
    // Locals are destroyed in reverse order, so the stream goes first, while the recording memory
    // system still exists.
    platform::ScopedMemorySystem use(memory);
    const std::string noise = Noise(19950, 7); // about 20000 compressed bytes
    PatchMemoryStream stream;
    ASSERT_EQ(stream.Open(nullptr, 0, true), FILE_OK);
    EXPECT_EQ(stream.Write(noise.data(), static_cast<uint32_t>(noise.size())), noise.size());
    stream.Close();
    EXPECT_GT(stream.GetSize(), 16384u);
    EXPECT_LE(stream.GetSize(), 32768u);
    EXPECT_EQ(stream.GetCapacity(), 32768u);
    // The list is exact: one commit per doubling and no others. About 20000 bytes need two steps
    // beyond the first block, as 16384 is still too small.
    EXPECT_EQ(memory.commits, (std::vector<size_t>{8192, 16384, 32768}));
    const std::string body(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    EXPECT_EQ(Inflate(body, noise.size()), noise);
}

TEST(PatchMemoryStream, SeekClampsToTheContents)
{
    const std::string patch = MemoryPatch(Header(20), BodyText(5));
    struct Case
    {
        int32_t start;
        int32_t offset;
        bool relative;
        uint32_t result;
        uint32_t position;
    };
    const int32_t size = static_cast<int32_t>(patch.size());
    // A target outside the contents moves to the nearer edge and still reports failure: from 10,
    // an offset of -11 means -1 and ends at 0, and an offset of size means size + 10 and ends at
    // size. Seeking exactly to the end succeeds.
    const Case cases[] = {
        {0, 10, false, FILE_OK, 10},
        {0, size, false, FILE_OK, static_cast<uint32_t>(size)},
        {0, size + 1, false, FILE_SEEK_OR_FOLDER_FAILED, static_cast<uint32_t>(size)},
        {0, 1 << 30, false, FILE_SEEK_OR_FOLDER_FAILED, static_cast<uint32_t>(size)},
        {10, -4, true, FILE_OK, 6},
        {10, -11, true, FILE_SEEK_OR_FOLDER_FAILED, 0},
        {10, size, true, FILE_SEEK_OR_FOLDER_FAILED, static_cast<uint32_t>(size)},
    };
    for (const Case& c : cases)
    {
        PatchMemoryStream stream;
        ASSERT_EQ(stream.Open(patch.data(), static_cast<uint32_t>(patch.size()), false), FILE_OK);
        stream.Seek(c.start, false);
        EXPECT_EQ(stream.Seek(c.offset, c.relative), c.result) << c.start << " " << c.offset;
        EXPECT_EQ(stream.Tell(), c.position) << c.start << " " << c.offset;
    }
}

TEST(PatchMemoryStream, ReadsAPatchAndRefusesRawWritesWhenReading)
{
    const std::string header = Header(170);
    const std::string text = BodyText(900);
    const std::string patch = MemoryPatch(header, text);
    PatchMemoryStream stream;
    ASSERT_EQ(stream.Open(patch.data(), static_cast<uint32_t>(patch.size()), false), FILE_OK);
    EXPECT_EQ(stream.GetSize(), patch.size());
    std::string readHeader(170, '\0');
    EXPECT_EQ(stream.ReadRaw(readHeader.data(), 170), 170u);
    EXPECT_EQ(readHeader, header);
    // Counting comes between the header and the text on purpose: it has to hand the stream back at
    // offset 170 for the full read that follows.
    EXPECT_EQ(stream.CountLines(170), 900u);
    EXPECT_EQ(ReadAll(stream, 300), text);
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(stream.WriteRaw("x", 1), 0u);
    EXPECT_EQ(stream.GetSize(), patch.size());

    Path anyPath;
    anyPath.ParseNative("/tmp/x.zqi");
    // Memory streams open from bytes, not from paths. The answer is the same although this stream
    // is still open for reading.
    EXPECT_EQ(stream.Open(anyPath, false, false, false, FILE_TYPE_ANY), FILE_NOT_SUPPORTED);
}

TEST(PatchMemoryStream, StorageFailuresWriteNothingAndAnswerZero)
{
    {
        // With no allowance at all even the first block is refused. Opening for reading fails too,
        // so that path also needs storage of its own.
        RecordingMemory none(0);
        platform::ScopedMemorySystem use(none);
        PatchMemoryStream stream;
        EXPECT_EQ(stream.Open(nullptr, 0, true), FILE_REFUSED);
        EXPECT_FALSE(stream.IsOpen());
        const std::string data = "abc";
        EXPECT_EQ(stream.Open(data.data(), 3, false), FILE_REFUSED);
        EXPECT_EQ(stream.Write("abc", 3), 0u);
    }
    // The first block is granted, its growth is not.
    RecordingMemory once(1);
    platform::ScopedMemorySystem use(once);
    PatchMemoryStream stream;
    ASSERT_EQ(stream.Open(nullptr, 0, true), FILE_OK);
    const std::string header = Header(8000);
    EXPECT_EQ(stream.WriteRaw(header.data(), 8000), 8000u);
    // The first block has 8192 bytes and 8000 are used, so 300 more would need a second commit.
    // Nothing is stored, not even the 192 bytes that would fit.
    EXPECT_EQ(stream.WriteRaw(header.data(), 300), 0u) << "no room to grow: nothing written";
    const std::string noise = Noise(40000, 3);
    EXPECT_EQ(stream.Write(noise.data(), static_cast<uint32_t>(noise.size())), 0u);
    EXPECT_TRUE(stream.HasWriteFailed());
    // Four bytes would fit the block, but a failed body stays failed, so later writes answer 0
    // too.
    EXPECT_EQ(stream.Write("more", 4), 0u);
    stream.Close();
    EXPECT_EQ(stream.GetCapacity(), 8192u);
    EXPECT_LE(stream.GetSize(), 8192u);
    // The raw header written before the failure must survive it and the Close unchanged.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetData()), 8000), header);
}

TEST(PatchMemoryStream, InterleavedStreamsKeepTheirOwnStagingData)
{
    const std::string textA = BodyText(3000);
    // The texts differ in length and ending, so bytes that leak from one stream into the other
    // show up, and b runs dry while a still has text to deliver.
    const std::string textB = BodyText(2000) + "tail of b\n";
    const std::string patchA = MemoryPatch("", textA);
    const std::string patchB = MemoryPatch("", textB);
    PatchMemoryStream a;
    PatchMemoryStream b;
    ASSERT_EQ(a.Open(patchA.data(), static_cast<uint32_t>(patchA.size()), false), FILE_OK);
    ASSERT_EQ(b.Open(patchB.data(), static_cast<uint32_t>(patchB.size()), false), FILE_OK);
    std::string gotA;
    std::string gotB;
    char piece[700];
    for (bool more = true; more;)
    {
        uint32_t fromA = a.Read(piece, sizeof(piece));
        gotA.append(piece, fromA);
        uint32_t fromB = b.Read(piece, sizeof(piece));
        gotB.append(piece, fromB);
        // Goes on until both streams return 0 in the same round, so the exhausted one is asked
        // again and again and must keep answering 0.
        more = fromA > 0 || fromB > 0;
    }
    EXPECT_EQ(gotA, textA);
    EXPECT_EQ(gotB, textB);
}

TEST(PatchMemoryStream, SaveOnOneThreadWhileAnotherLoads)
{
    const std::string loadText = BodyText(20000);
    const std::string loadPatch = MemoryPatch(Header(170), loadText);
    const std::string saveText = BodyText(15000);
    // Each string is written by one thread only and read after both joins, so no lock is needed. A
    // thread that fails to open returns early and leaves its string empty, which the comparisons
    // at the end report.
    std::string loaded;
    std::string saved;
    std::thread loader(
        [&]
        {
            PatchMemoryStream stream;
            if (stream.Open(loadPatch.data(), static_cast<uint32_t>(loadPatch.size()), false) != FILE_OK)
                return;
            char header[170];
            stream.ReadRaw(header, 170);
            // The odd piece sizes, 333 here and 501 in the saver, give many short calls and so
            // many chances for the two threads to overlap.
            loaded = ReadAll(stream, 333);
        });
    std::thread saver(
        [&]
        {
            PatchMemoryStream stream;
            if (stream.Open(nullptr, 0, true) != FILE_OK)
                return;
            for (size_t at = 0; at < saveText.size(); at += 501)
                stream.Write(saveText.data() + at, static_cast<uint32_t>(std::min<size_t>(501, saveText.size() - at)));
            // The body is finished only by Close; bytes taken before it would lack the end of the
            // zlib stream, and Inflate would return nothing.
            stream.Close();
            saved.assign(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
        });
    loader.join();
    saver.join();
    EXPECT_EQ(loaded, loadText);
    EXPECT_EQ(Inflate(saved, saveText.size()), saveText);
}
