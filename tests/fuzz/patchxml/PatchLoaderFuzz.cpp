// Patches come from files, containers and host projects (the plug-in's
// state), so any bytes may reach the XML patch loader. The first byte picks
// how the rest is handed over: as a whole memory patch (preamble and
// compressed body as stored), or as the body of a patch whose preamble and
// compression the harness supplies, so that mutations reach the grammar and
// the element dispatch. Each input is loaded into a rack and scanned for
// missing samples; afterwards the result must be one of the loader's codes
// and the rack consistent (every zone in a group that exists).
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchxml/XmlPatchLoader.h"

#include "platform/user/PF_DebugOutput.h"
#include "platform/user/PF_MessageBox.h"
#include "tests/fuzz/patchxml/FuzzRack.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using fuzzrack::CheckRack;
using fuzzrack::FuzzEngine;
using fuzzrack::Require;

// The body wrapped in a preamble of the kind the selector picks and
// compressed as stored.
std::string WrapBody(const uint8_t* data, size_t size, uint8_t selector)
{
    PatchPreamble preamble;
    switch (selector / 2 % 3)
    {
    case 0:
        preamble.InitType0();
        break;
    case 1:
        preamble.InitType1();
        break;
    default:
        preamble.InitType2();
        break;
    }
    preamble.Set16(PatchPreamble::PROGRAM_COUNT, static_cast<uint16_t>(selector / 6));
    PatchMemoryStream stream;
    Require(stream.Open(nullptr, 0, true) == FILE_OK);
    stream.WriteRaw(preamble.bytes, PATCH_PREAMBLE_SIZE);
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
    XmlPatchLoader loader(&engine);
    const int32_t result = loader.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
    Require(result == 0 || result == 1 || result == 2 || result == 3 || result == 4 || result == 7 || result == 8);
    Require(engine.progress == -1.0f || result == 2);
    CheckRack(engine.rack);

    SampleReferenceList references;
    const int32_t scanned =
        loader.ScanMemoryForMissingSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), references);
    Require(scanned == result || result == 7 || result == 1);

    engine.rack.Reset();
    engine.samples.clear();
    return 0;
}
