#pragma once

// The byte form of zones, groups and whole programs that the clipboard and
// the undo buffers carry: one versioned record through the framework's data
// stream. The record is private to this program (clipboard contents within
// one process, undo files that live from module start to module exit), so
// it stores every setting exactly and nothing for other readers.
//
// Layout (all values little-endian, GP_DataStream byte order 1):
//
//   header, 20 bytes
//     u32  magic 0x4C444D51 (the bytes "QMDL")
//     u32  kind: 1 zone list, 2 group list (with their zones), 3 program
//     u16  format version (1)
//     u16  0
//     u32  payload bytes that follow the header
//     u32  payload check: FNV-1a (32 bits) over the payload bytes
//   payload
//     kind 1: i32 n, then n zone records
//     kind 2: i32 g, then g group records; i32 n, then n zone records
//             whose group index counts within the g groups
//     kind 3: the program record; i32 g, group records; i32 n, zone records
//
// Records are sequences of fields written by one transfer routine per type
// (ModelRecord.cpp), in the order the types declare their fields; a bool is
// one byte (any non-zero byte reads as true), a text is an i32 length and
// its bytes, a path its stored form as a text, an optional record a u8
// presence byte (0 or 1) followed by the record when present, an array its
// fixed number of elements. A zone stores its sample as the sample's file
// path (an empty text for none) and not as a pointer.
//
// A reader refuses, without touching anything, a record that is too short
// for its header or for what its header announces, carries another magic,
// kind or version, fails its check, holds counts above the model's limits or
// above what the remaining bytes can hold, names a group outside the record,
// or leaves bytes over at its end.

#include "engine/content/Path.h"
#include "engine/model/Program.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class ModelRecordKind : uint32_t
{
    ZONES = 1,
    GROUPS = 2,
    PROGRAM = 3,
};

constexpr uint32_t MODEL_RECORD_MAGIC = 0x4C444D51;
constexpr uint16_t MODEL_RECORD_VERSION = 1;
constexpr uint32_t MODEL_RECORD_HEADER_BYTES = 20;

// What a reader found: a program that no engine owns, holding the decoded
// groups and zones (and, for kind 3, the program's settings), with the
// sample path of each zone beside it. Zones hold no sample pointer.
struct DecodedModel
{
    ModelRecordKind kind = ModelRecordKind::ZONES;
    std::unique_ptr<Program> program = std::make_unique<Program>();
    std::vector<Path> zoneSamples;
};

// Writes the record of the given kind: kind 1 the listed zones, kind 2 the
// listed groups with all their zones, kind 3 the whole program (the lists
// are not read). Indexes outside the program are skipped. False when the
// record cannot be built (out of memory).
bool EncodeModelRecord(ModelRecordKind kind, const Program& source, const std::vector<int32_t>& indexes,
                       std::vector<uint8_t>& out);

// Reads a record of the expected kind into out; false (out unusable) for
// any record the layout note above refuses.
bool DecodeModelRecord(const uint8_t* data, size_t size, ModelRecordKind expected, DecodedModel& out);

// FNV-1a over bytes.
uint32_t ModelRecordCheck(const uint8_t* data, size_t size) noexcept;
