/*
 * These tests drive a file stream through opening, reading, writing, seeking, copying and chunk
 * searches, using small files built in memory and written to a temporary folder. Bytes, Chunk and
 * Form produce the content, so the expected offsets can be worked out by hand. A stream has to be
 * opened before it transfers data, and reads and writes share one position that Seek moves. The
 * chunk searches work in two steps: a form is located first, and its locator then serves as the
 * parent for finding chunks inside it.
 */
#include "engine/content/FileStream.h"

#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace contenttest;
using testsupport::ReadFileBytes;
using testsupport::TempDir;

namespace
{
// The values run 3, 10, 17 and so on, modulo 256. Since 7 is odd, all 256 byte values occur before
// the pattern repeats, so a copy that is off by a few bytes does not compare equal.
std::string Bytes(size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(static_cast<char>(i * 7 + 3));
    return out;
}

// The size field holds the body length without header or pad byte. Chunk("NAME", "odd", true,
// true) gives 4 + 4 + 3 + 1 = 12 bytes with a size field of 3.
std::string Chunk(const char* id, const std::string& body, bool bigEndian, bool pad)
{
    std::string out(id, 4);
    Put32(out, static_cast<uint32_t>(body.size()), bigEndian);
    out += body;
    if (pad && body.size() % 2 != 0)
        out.push_back('\0');
    return out;
}

// The size field covers the four type bytes as well as the chunks, so a form without chunks is 12
// bytes long and states a size of 4.
std::string Form(const char* id, const char* type, const std::string& chunks, bool bigEndian)
{
    std::string out(id, 4);
    Put32(out, static_cast<uint32_t>(chunks.size() + 4), bigEndian);
    out.append(type, 4);
    return out + chunks;
}
} // namespace

TEST(FileStream, OpenAnswersTheFileLayerCodes)
{
    TempDir dir;
    auto file = dir.WriteFile("a.bin", "hello");
    FileStream stream;
    EXPECT_EQ(stream.bytesPerSector, 0u);

    Path inContainer;
    inContainer.MakeMonolithPath(FilePath(dir / "lib.zqs"), Win("m\\s.wav"));
    // The three flags of Open are write, create and streaming, in that order. A path into a
    // container is turned down with its own code, distinct from the one for a missing file.
    EXPECT_EQ(stream.Open(inContainer, false, false, false, FILE_TYPE_ANY), FILE_NOT_PLAIN_PATH);
    EXPECT_FALSE(stream.IsOpen());

    EXPECT_EQ(stream.Open(FilePath(dir / "missing.bin"), false, false, false, FILE_TYPE_ANY), FILE_REFUSED);
    // A refused open leaves an error code behind, and the next successful open resets it to 0.
    EXPECT_NE(stream.GetLastError(), 0u);
    EXPECT_FALSE(stream.IsOpen());

    ASSERT_EQ(stream.Open(FilePath(file), false, false, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_EQ(stream.GetLastError(), 0u);
    EXPECT_EQ(stream.bytesPerSector, 512u);
    EXPECT_EQ(stream.GetOpenFlags(), FileStream::FLAG_SEQUENTIAL_SCAN);
    // A second open leaves the first file open and readable.
    EXPECT_EQ(stream.Open(FilePath(dir / "missing.bin"), false, false, false, FILE_TYPE_ANY), FILE_ALREADY_OPEN);
    char text[5];
    EXPECT_EQ(stream.Read(text, 5), 5u);
    EXPECT_EQ(std::string(text, 5), "hello");
    EXPECT_TRUE(stream.IsEnd());
    stream.Close();
    EXPECT_TRUE(stream.GetPath().IsEmpty());
    // A closed stream has no position: Tell answers 0xFFFFFFFF and IsEnd is true, so a loop that
    // runs until IsEnd also stops on a closed stream.
    EXPECT_EQ(stream.Tell(), 0xFFFFFFFFu);
    EXPECT_TRUE(stream.IsEnd());

    // Streaming opens ask for random access.
    ASSERT_EQ(stream.Open(FilePath(file), false, false, true, FILE_TYPE_ANY), FILE_OK);
    EXPECT_TRUE(stream.IsStreaming());
    EXPECT_EQ(stream.GetOpenFlags(), FileStream::FLAG_RANDOM_ACCESS);
}

TEST(FileStream, CreateWriteSeekAndReadBack)
{
    TempDir dir;
    Path path = FilePath(dir / "new.bin");
    {
        // The inner scope destroys the stream before the file is read back below.
        FileStream out;
        ASSERT_EQ(out.Open(path, true, true, false, FILE_TYPE_ANY), FILE_OK);
        EXPECT_EQ(out.Write("abcdef", 0), 0u);
        EXPECT_EQ(out.Write("abcdef", 6), 6u);
        // The second argument of Seek chooses between an absolute offset (false) and one relative
        // to the current position (true). Writing "XY" at 2 gives "abXYef" and position 4, and the
        // relative step of -1 leads back to the 'Y' at 3.
        EXPECT_EQ(out.Seek(2, false), FILE_OK);
        EXPECT_EQ(out.Write("XY", 2), 2u);
        EXPECT_EQ(out.Seek(-1, true), FILE_OK);
        char c = 0;
        EXPECT_EQ(out.Read(&c, 1), 1u); // a read right after a write
        EXPECT_EQ(c, 'Y');
        // The read moved the position to 4, so 'Z' replaces 'e' and the position becomes 5. The
        // size stays 6 because nothing was written past the old end.
        EXPECT_EQ(out.Write("Z", 1), 1u); // and a write right after a read
        EXPECT_EQ(out.GetSize(), 6u);
        EXPECT_EQ(out.Tell(), 5u);
        EXPECT_EQ(out.Seek(-10, false), FILE_SEEK_OR_FOLDER_FAILED);
    }
    EXPECT_EQ(ReadFileBytes(dir / "new.bin"), "abXYZf");

    // Open for writing without create keeps the content; create empties it.
    FileStream again;
    ASSERT_EQ(again.Open(path, true, false, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_EQ(again.GetSize(), 6u);
    again.Close();
    // Create without write still empties the existing file, so the flag destroys content even on a
    // stream that cannot write.
    ASSERT_EQ(again.Open(path, false, true, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_EQ(again.GetSize(), 0u);
    EXPECT_EQ(again.Write("no", 2), 0u) << "created for reading only";
}

TEST(FileStream, KeyRowDescramblesByFilePosition)
{
    TempDir dir;
    const std::string plain = Bytes(40);
    uint8_t key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<uint8_t>(0xA0 + i);
    std::string scrambled = plain;
    // XOR with the same key byte restores the original, so this loop scrambles exactly as the
    // stream has to descramble. The key index is the file offset modulo 16.
    for (size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ key[i % 16]);
    auto file = dir.WriteFile("s.bin", scrambled);

    FileStream stream;
    // The stream gets the address of the array rather than a copy of its bytes, so key has to
    // outlive the reads.
    stream.keyRow = key;
    ASSERT_EQ(stream.Open(FilePath(file), false, false, false, FILE_TYPE_ANY), FILE_OK);
    ASSERT_EQ(stream.Seek(14, false), FILE_OK);
    char got[10];
    ASSERT_EQ(stream.Read(got, 10), 10u); // key bytes 14, 15, 0, 1, ... 7
    EXPECT_EQ(std::string(got, 10), plain.substr(14, 10));
    // A read running past the end descrambles what it got.
    ASSERT_EQ(stream.Seek(35, false), FILE_OK);
    char tail[10];
    ASSERT_EQ(stream.Read(tail, 10), 5u);
    EXPECT_EQ(std::string(tail, 5), plain.substr(35, 5));
    stream.Close();
    EXPECT_EQ(stream.keyRow, key) << "the key row survives Close";
}

TEST(FileStream, WriteStringCutsAt1023CharactersAndWritesTheNul)
{
    TempDir dir;
    FileStream stream;
    ASSERT_EQ(stream.Open(FilePath(dir / "t.txt"), true, true, false, FILE_TYPE_ANY), FILE_OK);
    // Of the 2000 characters 1023 are kept, and the NUL makes 1024 bytes. The returned count
    // includes the NUL, which is why "ab" gives 3 and an empty text gives 1.
    EXPECT_EQ(stream.WriteString(std::string(2000, 'q').c_str()), 1024u);
    EXPECT_EQ(stream.WriteString("ab"), 3u);
    EXPECT_EQ(stream.WriteString(""), 1u);
    stream.Close();
    // The NULs are appended as characters, because a "\0" literal would be taken as an empty C
    // string and add nothing.
    EXPECT_EQ(ReadFileBytes(dir / "t.txt"), std::string(1023, 'q') + '\0' + "ab" + '\0' + '\0');
}

TEST(FileStream, WriteStringOnSeveralThreadsKeepsEachText)
{
    // Each call formats into its own buffer, so texts never mix.
    TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // t is captured by value because the loop changes it while threads already run. dir is
        // captured by reference, which holds because the threads are joined before it is
        // destroyed.
        threads.emplace_back(
            [&dir, t]
            {
                FileStream stream;
                stream.Open(FilePath(dir / ("f" + std::to_string(t))), true, true, false, FILE_TYPE_ANY);
                const std::string line(200, static_cast<char>('a' + t));
                for (int i = 0; i < 300; ++i)
                    stream.WriteString(line.c_str());
            });
    }
    // Joining first makes sure that all streams are closed before the files are compared. Each
    // file should then hold 300 texts of 201 bytes, 60300 in total.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
    {
        std::string expected;
        for (int i = 0; i < 300; ++i)
            expected += std::string(200, static_cast<char>('a' + t)) + '\0';
        EXPECT_EQ(ReadFileBytes(dir / ("f" + std::to_string(t))), expected) << "thread " << t;
    }
}

TEST(FileStream, CountLinesCountsNewlinesAndKeepsThePosition)
{
    TempDir dir;
    std::string text = "one\ntwo\nthree\n";
    text += std::string(3000, 'x') + "\n"; // across several 1024-byte pieces
    auto file = dir.WriteFile("l.txt", text);
    FileStream stream;
    EXPECT_EQ(stream.CountLines(0), 0u) << "closed";
    ASSERT_EQ(stream.Open(FilePath(file), false, false, false, FILE_TYPE_ANY), FILE_OK);
    stream.Seek(5, false);
    // The argument is the offset where counting starts, independent of the current position 5.
    // From 0 there are four newlines. From 4, just behind the first newline, there are three, and
    // a start past the end gives 0.
    EXPECT_EQ(stream.CountLines(0), 4u);
    EXPECT_EQ(stream.Tell(), 5u);
    EXPECT_EQ(stream.CountLines(4), 3u);
    EXPECT_EQ(stream.CountLines(100000), 0u);
}

TEST(FileStream, CopyFromCopiesExactlyOrReportsAShortSource)
{
    TempDir dir;
    // 0x80000 is 524288, so the source has 527288 bytes, enough for one copy longer than a large
    // piece plus a remainder.
    const std::string source = Bytes(0x80000 + 3000); // more than one large piece
    auto from = dir.WriteFile("src.bin", source);
    FileStream in;
    FileStream out;
    EXPECT_FALSE(out.CopyFrom(in, 10)) << "both closed";
    ASSERT_EQ(in.Open(FilePath(from), false, false, false, FILE_TYPE_ANY), FILE_OK);
    ASSERT_EQ(out.Open(FilePath(dir / "dst.bin"), true, true, false, FILE_TYPE_ANY), FILE_OK);
    EXPECT_TRUE(out.CopyFrom(in, 0));
    EXPECT_EQ(in.Tell(), 0u) << "a count of 0 reads nothing";

    in.Seek(7, false);
    EXPECT_TRUE(out.CopyFrom(in, 100));                             // through the small buffer
    EXPECT_TRUE(out.CopyFrom(in, static_cast<int32_t>(0x80000 + 10))); // through the large one
    // The earlier steps used 7 + 100 + 524298 = 524405 bytes, so 2883 remain and a request for
    // 5000 has to report failure.
    EXPECT_FALSE(out.CopyFrom(in, 5000)) << "the source ends early";
    out.Close();
    const std::string copied = ReadFileBytes(dir / "dst.bin");
    // The failed copy may already have written part of its data, so only a minimum size is
    // required and only the bytes of the two complete copies are compared.
    ASSERT_GE(copied.size(), 100u + 0x80000 + 10);
    EXPECT_EQ(copied.substr(0, 100 + 0x80000 + 10), source.substr(7, 100 + 0x80000 + 10));
}

TEST(FileStream, ChunkFindersOnWav)
{
    TempDir dir;
    std::string fmt(16, '\x01');
    std::string wav = Form("RIFF", "WAVE", Chunk("fmt ", fmt, false, false) + Chunk("data", Bytes(8), false, false),
                           false);
    // A foreign form first: the finder skips it.
    std::string file = Form("LIST", "INFO", Chunk("ICMT", "hi", false, false), false) + wav;
    auto path = dir.WriteFile("a.wav", file);
    // The foreign form takes 12 bytes of form header plus 8 + 2 for its chunk, so the RIFF form
    // starts at 22.
    const uint32_t base = 12 + 10;

    FileStream stream;
    ASSERT_EQ(stream.Open(FilePath(path), false, false, false, FILE_TYPE_ANY), FILE_OK);
    ChunkLocator riff{FourCC("RIFF"), FourCC("WAVE")};
    ASSERT_TRUE(stream.FindFormChunk(riff, false, 0));
    // A form's data position lies behind its type, 12 bytes after its start. Its size still counts
    // the type: the form is 52 bytes long and reports 44.
    EXPECT_EQ(riff.dataPosition, base + 12);
    EXPECT_EQ(riff.size, static_cast<int32_t>(wav.size() - 8));

    ChunkLocator format{FourCC("fmt ")};
    ASSERT_TRUE(stream.FindChunk(format, riff, false, false, 0));
    EXPECT_EQ(format.dataPosition, base + 20);
    EXPECT_EQ(format.size, 16);
    ChunkLocator data{FourCC("data")};
    ASSERT_TRUE(stream.FindChunk(data, riff, false, false, 0));
    // The 16 format bytes start at base + 20 and end at base + 36, and the 8-byte header of the
    // data chunk puts its content at base + 44.
    EXPECT_EQ(data.dataPosition, base + 44);
    EXPECT_EQ(data.size, 8);
    ChunkLocator missing{FourCC("cue ")};
    EXPECT_FALSE(stream.FindChunk(missing, riff, false, false, 0));

    // The earlier searches moved the stream. Going back to 0 makes sure that the miss below comes
    // from the id and not from the starting point.
    stream.Seek(0, false);
    ChunkLocator aiff{FourCC("FORM"), FourCC("AIFF")};
    EXPECT_FALSE(stream.FindFormChunk(aiff, false, 0));
}

TEST(FileStream, ChunkFindersOnAiffAlignOddChunks)
{
    TempDir dir;
    std::string comm(18, '\x02');
    std::string chunks = Chunk("NAME", "odd", true, true) + Chunk("COMM", comm, true, true) +
                         Chunk("SSND", Bytes(9), true, true);
    auto path = dir.WriteFile("a.aif", Form("FORM", "AIFF", chunks, true));

    FileStream stream;
    ASSERT_EQ(stream.Open(FilePath(path), false, false, false, FILE_TYPE_ANY), FILE_OK);
    ChunkLocator form{FourCC("FORM"), FourCC("AIFF")};
    ASSERT_TRUE(stream.FindFormChunk(form, true, 2));
    EXPECT_EQ(form.dataPosition, 12u);
    EXPECT_EQ(form.size, static_cast<int32_t>(chunks.size() + 4));
    ChunkLocator common{FourCC("COMM")};
    ASSERT_TRUE(stream.FindChunk(common, form, true, false, 2));
    // The form header takes 12 bytes, the padded NAME chunk another 12, and the COMM header 8, so
    // the content starts at 32.
    EXPECT_EQ(common.dataPosition, 12u + 12 + 8);
    EXPECT_EQ(common.size, 18);
    ChunkLocator sound{FourCC("SSND")};
    ASSERT_TRUE(stream.FindChunk(sound, form, true, false, 2));
    // The reported size is the stated 9, without the pad byte, so a reader does not take padding
    // for sound data.
    EXPECT_EQ(sound.size, 9);
    // Without the alignment the search lands on the pad byte and misses.
    ChunkLocator unaligned{FourCC("COMM")};
    // Unaligned, the step over NAME ends at 20 + 3 = 23, one byte before the COMM header at 24.
    // The condition fails only on a hit at the true position 32.
    EXPECT_FALSE(stream.FindChunk(unaligned, form, true, false, 0) && unaligned.dataPosition == 32u);
}

TEST(FileStream, ChunkFindersRefuseBrokenFiles)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::string negative = "RIFF";
    // Read as a signed 32-bit number this size is negative, the smallest value there is.
    Put32(negative, 0x80000000u);
    negative += "WAVE";
    // Form states a size of 4 here, so the chunk appended next lies outside the form until the
    // loop below enlarges riff.size.
    std::string negativeChunk = Form("RIFF", "WAVE", "", false);
    negativeChunk += "fmt ";
    // As a signed size this is -16. The id is the one being searched for, so the finder has to
    // reject the match because of its size.
    Put32(negativeChunk, 0xFFFFFFF0u);
    std::string huge = Form("RIFF", "WAVE", "", false);
    huge += "JUNK";
    // This is the largest signed 32-bit value. Adding the 8 header bytes, or rounding up to an
    // even size, would overflow a signed 32-bit number.
    Put32(huge, 0x7FFFFFFFu);
    const Case cases[] = {
        {"empty", ""},
        {"short header", "RIFF\x04"},
        {"negative form size", negative},
        {"negative chunk size", negativeChunk},
        {"chunk larger than the file", huge},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        auto path = dir.WriteFile("broken.wav", c.bytes);
        FileStream stream;
        ASSERT_EQ(stream.Open(FilePath(path), false, false, false, FILE_TYPE_ANY), FILE_OK);
        ChunkLocator riff{FourCC("RIFF"), FourCC("WAVE")};
        // Refusing the file at the form and failing later in the chunk search both count as
        // correct, and neither may hang or report a chunk.
        if (!stream.FindFormChunk(riff, false, 0))
            continue; // refused at the form
        // The parent claims more than the file holds; the search must end.
        riff.size = 0x7FFFFFF0;
        ChunkLocator format{FourCC("fmt ")};
        EXPECT_FALSE(stream.FindChunk(format, riff, false, false, 2)) << c.what;
    }
}
