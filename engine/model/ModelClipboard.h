#pragma once

// The clipboard formats of zones and groups, and copy and paste through
// them.
//
// A copy turns zones, or groups with all their zones, into a model record
// (ModelRecord.h) and puts it on the clipboard under the format of its kind;
// a paste reads the record back into any program. The system offers no
// clipboard of its own here, so a process-wide store holds one record per
// format in its place; RegisterClipboardFormats (module start) gives the two
// formats their names and numbers.
//
// Threads: the control thread; the store has a lock of its own. A paste
// changes the program's structure: the caller suspends the slot around it.

#include "engine/model/Program.h"

#include <cstdint>
#include <vector>

constexpr const char* ZONE_CLIPBOARD_FORMAT_NAME = "Quaverly Zones";
constexpr const char* GROUP_CLIPBOARD_FORMAT_NAME = "Quaverly Groups";

// Registers the two formats (once; later calls keep the numbers). True when
// both have a number.
bool RegisterClipboardFormats();
// The format numbers; 0 before registration.
uint32_t GetZoneClipboardFormat() noexcept;
uint32_t GetGroupClipboardFormat() noexcept;

// The process-wide clipboard store: one record per registered format.
// Putting under an unregistered format (0) fails.
bool PutClipboardData(uint32_t format, const std::vector<uint8_t>& bytes);
bool GetClipboardData(uint32_t format, std::vector<uint8_t>& bytes);
void ClearClipboard();

// Copies the listed zones (or groups with their zones) to the clipboard;
// false when nothing valid is listed, the formats are not registered or the
// record cannot be built.
bool CopyZonesToClipboard(const Program& program, const std::vector<int32_t>& zoneIndexes);
bool CopyGroupsToClipboard(const Program& program, const std::vector<int32_t>& groupIndexes);

// Pastes a zone record into group targetGroup of the program; the new zones
// are appended and take their samples through the engine (AcquireSample).
// Answers the index of the first new zone, or -1 when the record is refused,
// the group does not exist or the zones would pass 4096 (the program is then
// unchanged).
int32_t PasteZones(Program& program, int32_t targetGroup, const uint8_t* data, size_t size);
// Pastes a group record: the groups are appended with their zones, their
// modules rebuilt. The index of the first new group, or -1 as above (4096
// groups or zones at most).
int32_t PasteGroups(Program& program, const uint8_t* data, size_t size);
// The same from the clipboard.
int32_t PasteZonesFromClipboard(Program& program, int32_t targetGroup);
int32_t PasteGroupsFromClipboard(Program& program);
