// Feeds clipboard and undo records to their readers. The first byte picks
// the record kind and whether the bytes are taken as they are (exercising the
// header checks) or wrapped in a header with a matching length and check
// (exercising the payload parser, which a random check would never reach).
// A record that decodes is pasted into a program and written again.

#include "engine/model/ModelClipboard.h"
#include "engine/model/ModelRecord.h"
#include "engine/model/UndoBuffers.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t selector = data[0];
    ++data;
    --size;
    auto kind = static_cast<ModelRecordKind>(1 + selector % 3);
    std::vector<uint8_t> record;
    if ((selector & 0x80) != 0)
    {
        record.assign(data, data + size);
    }
    else
    {
        record.resize(MODEL_RECORD_HEADER_BYTES);
        uint32_t words[2] = {MODEL_RECORD_MAGIC, static_cast<uint32_t>(kind)};
        uint16_t version[2] = {MODEL_RECORD_VERSION, 0};
        uint32_t tail[2] = {static_cast<uint32_t>(size), ModelRecordCheck(data, size)};
        std::memcpy(record.data(), words, 8);
        std::memcpy(record.data() + 8, version, 4);
        std::memcpy(record.data() + 12, tail, 8);
        record.insert(record.end(), data, data + size);
    }

    Program target;
    target.AddGroup(-1);
    switch (kind)
    {
    case ModelRecordKind::ZONES:
        PasteZones(target, 0, record.data(), record.size());
        break;
    case ModelRecordKind::GROUPS:
        PasteGroups(target, record.data(), record.size());
        break;
    case ModelRecordKind::PROGRAM:
        UndoBuffers::Decode(record.data(), record.size(), target);
        break;
    }
    // Whatever was accepted must write again and read back the same.
    std::vector<uint8_t> again;
    if (UndoBuffers::Encode(target, again))
    {
        Program copy;
        if (UndoBuffers::Decode(again.data(), again.size(), copy) != UndoBuffers::OK)
            __builtin_trap();
        std::vector<uint8_t> third;
        if (!UndoBuffers::Encode(copy, third) || third != again)
            __builtin_trap();
    }
    return 0;
}
