// The plug-in state a host hands back is a patch in memory, and any bytes may
// arrive. Reads them as a patch (preamble tests, line count, the compressed
// body) and checks that reading ends and stays within the data, that the
// body taken in one piece (with and without its check, read or handed over
// as one block) reads as the same text as the body read in pieces, then
// stores the decoded text as a body and checks that it reads back the same.
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string ReadBody(PatchMemoryStream& stream, uint32_t piece)
{
    std::string text;
    char buffer[4096];
    for (;;)
    {
        uint32_t got = stream.Read(buffer, piece);
        Require(got <= piece);
        text.append(buffer, got);
        if (got < piece || text.size() > (1u << 22))
            return text;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint32_t bytes = static_cast<uint32_t>(size);
    IsLegacyPatchData(data, bytes);
    PatchMemoryStream stream;
    Require(stream.Open(data, bytes, false) == FILE_OK);
    Require(stream.GetSize() == bytes);
    PatchPreamble::IsPresent(stream);
    Require(stream.Tell() == 0);
    uint32_t start = 0;
    if (size >= PATCH_PREAMBLE_SIZE)
    {
        PatchPreamble preamble;
        Require(stream.ReadRaw(preamble.bytes, PATCH_PREAMBLE_SIZE) == PATCH_PREAMBLE_SIZE);
        start = PATCH_PREAMBLE_SIZE;
    }
    stream.CountLines(start);
    Require(stream.Tell() == start);
    const uint32_t piece = size > 0 ? 1 + data[size - 1] % 4096 : 1000;
    const std::string text = ReadBody(stream, piece);
    Require(stream.Tell() <= bytes);
    stream.Close();

    for (const bool check : {true, false})
    {
        const auto open = [&](PatchMemoryStream& body, bool whole)
        {
            Require(body.Open(data, bytes, false) == FILE_OK);
            uint8_t header[PATCH_PREAMBLE_SIZE];
            Require(body.ReadRaw(header, start) == start);
            if (!check)
                body.SkipBodyCheck();
            if (whole)
                body.TakeBodyWhole();
        };
        PatchMemoryStream pieces;
        open(pieces, false);
        const std::string expected = ReadBody(pieces, piece);
        PatchMemoryStream whole;
        open(whole, true);
        Require(ReadBody(whole, piece) == expected);
        PatchMemoryStream taken;
        open(taken, true);
        size_t count = 0;
        const uint8_t* block = taken.TakeWholeText(count);
        const std::string handed = block != nullptr ? std::string(reinterpret_cast<const char*>(block), count)
                                                    : ReadBody(taken, piece);
        // ReadBody stops after 4 MB; a block holds the whole text.
        Require(handed.compare(0, expected.size(), expected) == 0);
        Require(handed.size() == expected.size() || expected.size() > (1u << 22));
    }

    PatchMemoryStream writer;
    Require(writer.Open(nullptr, 0, true) == FILE_OK);
    Require(writer.Write(text.data(), static_cast<uint32_t>(text.size())) == text.size());
    writer.Close();
    PatchMemoryStream reader;
    Require(reader.Open(writer.GetData(), writer.GetSize(), false) == FILE_OK);
    Require(ReadBody(reader, 4096) == text);
    return 0;
}
