// Older text patches reach the legacy loader from files and from host
// projects (the plug-in's state), so any bytes may arrive at LoadMemory and
// ScanMemory. The first byte picks how the rest is handed over: as stored
// (header and compressed body), or as a text body that the harness puts
// behind a header (magic pair, second magic, byte order and revision chosen
// by the selector's bits) and compresses, so that mutations reach the
// grammar and the parse actions. Each input is loaded into a rack (as a
// multi or into a program target) and scanned; afterwards the result must
// be one of the loader's codes, the load progress back at -1, every listed
// sample named, and the rack consistent (FuzzRack.h).
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchxml/LegacyPatchLoader.h"

#include "platform/user/PF_DebugOutput.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/fuzz/patchxml/FuzzRack.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
using fuzzrack::CheckRack;
using fuzzrack::FuzzEngine;
using fuzzrack::Require;

constexpr uint32_t MAGICS[] = {LegacyPatchLoader::MULTI_MAGIC, LegacyPatchLoader::MULTI_MAGIC_2,
                               LegacyPatchLoader::INSTRUMENT_MAGIC, LegacyPatchLoader::INSTRUMENT_MAGIC_2};

std::string WrapBody(const uint8_t* data, size_t size, uint8_t selector)
{
    uint8_t header[LEGACY_HEADER_SIZE] = {};
    const uint32_t magic = MAGICS[selector / 2 % 4];
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<uint8_t>(magic >> (8 * i));
    header[8] = selector & 0x40 ? 129 : 100;
    if (selector & 0x80)
        ByteSwapRecord36(header);
    PatchMemoryStream stream;
    Require(stream.Open(nullptr, 0, true) == FILE_OK);
    stream.WriteRaw(header, LEGACY_HEADER_SIZE);
    stream.Write(data, static_cast<uint32_t>(size));
    stream.Close();
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetDebugOutputSink([](const std::string&) {});
    platform::SetMessageBoxResponder([](const platform::MessageBoxRequest&)
                                     { return platform::BoxButton::OK; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 22))
        return 0;
    const uint8_t selector = data[0];
    const std::string bytes = selector % 2 != 0
                                  ? WrapBody(data + 1, size - 1, selector)
                                  : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    static FuzzEngine engine;
    LegacyPatchLoader loader;
    loader.SetEngine(&engine);
    // Selector bit 5 loads into a program target, else as a multi.
    const int32_t target = selector & 0x20 ? 260 : -1;
    const auto count = static_cast<uint32_t>(bytes.size());
    const int32_t result = loader.LoadMemory(bytes.data(), count, target, true);
    Require(result >= 0 && result <= 4);
    Require(engine.progress == -1.0f);
    CheckRack(engine.rack);

    SampleReferenceList references(2);
    const int32_t scanned = loader.ScanMemory(bytes.data(), count, references);
    Require(scanned >= 0 && scanned <= 4);
    for (const SampleReference& reference : references)
        Require(!reference.path.IsEmpty() && reference.replacement.IsEmpty());

    engine.rack.Reset();
    engine.samples.clear();
    return 0;
}
