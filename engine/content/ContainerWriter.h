#pragma once

// Writing a container file: a tree of folders with patch and sample members
// in one file, optionally behind a patch preamble (a patch saved with its
// samples). The layout is that ContainerReader.h reads, version 0x110 with
// variable entries, little-endian, every offset absolute in the file.
//
// Two passes over one tree: ComputeContainerLayout opens every source, fixes
// its size and every offset; WriteContainerFile then writes exactly those
// bytes. A member is copied with exactly the size the layout recorded: a
// source that has changed size (or cannot be read any more) in between fails
// the write. A source that could not be opened in the layout pass counts 0
// bytes and writes only its header.
//
// Control thread (the patch saver); never on the audio thread.

#include "engine/content/ContainerReader.h"
#include "engine/content/Path.h"

#include <cstdint>
#include <string>
#include <vector>

class FileStream;

struct ContainerFileNode
{
    uint16_t kind = CONTAINER_KIND_SAMPLE; // 2 sample, 3 patch
    std::u16string name;
    Path source;
    uint32_t keyIndex = CONTAINER_PLAIN_KEY_INDEX;
    uint8_t format = 1;    // samples: 1 WAV, 2 AIFF
    uint8_t patchType = 0; // patches: 1 instrument, 2 multi, 3 bank
    // Set by the layout pass.
    uint32_t sampleSize = 0;
    uint32_t sideFileSize = 0;
    uint32_t patchSize = 0;
    bool sourceOpened = false;
    bool sideFileOpened = false;
    uint32_t offset = 0xFFFFFFFFu;
};

struct ContainerFolderNode
{
    std::u16string name;
    std::vector<ContainerFolderNode> folders;
    std::vector<ContainerFileNode> files;
    uint32_t offset = 0; // set by the layout pass
};

// The side file of a sample: its path with the extension "qov".
Path ContainerSideFilePath(const Path& sample);

// Fixes the offsets and sizes below folder (whose offset is set) and answers
// the size of its subtree in bytes; 0 when it would not fit in 32 bits.
uint64_t ComputeContainerLayout(ContainerFolderNode& folder);

// Writes preamble (size bytes, may be null) and the tree to target, created
// or truncated. False when the file cannot be created, a write fails, a
// member's source does not match its recorded size, or the tree does not fit
// in 32-bit offsets; the file is then incomplete (the caller writes to a
// temporary name and removes it).
bool WriteContainerFile(ContainerFolderNode& root, const Path& target, const uint8_t* preamble,
                        uint32_t preambleSize);
// The write pass alone, over a tree whose layout is already computed (root's
// offset the preamble size, or 0 without one).
bool WriteLaidOutContainer(const ContainerFolderNode& root, const Path& target, const uint8_t* preamble,
                           uint32_t preambleSize);
