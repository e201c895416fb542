#pragma once

#include "gp/src/Common/GP_ResourceDataStream.h"

#include <cstdint>
#include <memory>

// Opens a resource of the module (the module entry's resources, see
// uia/src/UIA_AppEntry.h) as a little-endian data stream. Null when there is
// no module entry, the id does not fit a resource id (1 to 65535 are
// filed; 0 names none) or the module has no such resource. GUI thread.
std::unique_ptr<GP_ResourceDataStream> OpenModuleResource_Kelt(uint32_t id, const char* typeName);

// True when the stream has not failed (a short read or seek fails it).
bool StreamGood_Kelt(const GP_DataStream& stream);

// Reads the uint32 version that starts a record into version. False when
// the stream failed. A version above newest is the newer record that a
// reader must not guess at: it ends the program through the fatal-error
// report, with the reader's file and line and the message.
bool ReadRecordVersion_Kelt(GP_DataStream& stream, uint32_t newest, const char* file, int32_t line,
                            const char* message, uint32_t& version);
