#pragma once

// The Sample element of a zone: the stored path of its sample ("file_ex2",
// the path's stored form, escaped) and whether it was purged ("purged").
//
// The stored path is written by path mode (XmlObjectWriter.h) and read back
// made absolute against the patch's folder, except a path into the content
// library, which stays as it is (the sample loader resolves it).
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/model/ParameterList.h"

#include <cstdint>

class Sample;

// The element at level indent for a stored path (empty without a sample).
void WriteSampleElement(FileStream& stream, int32_t indent, const Path& storedPath, bool purged);

// The path of the first "file_ex2" entry, absolute against folder; empty
// without one.
Path ReadStoredSamplePath(const ParameterSource& list, const Path& folder);
// Whether the element's "purged" entry is "yes".
bool IsSampleElementPurged(const ParameterSource& list);
