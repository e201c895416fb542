#pragma once

// The Slices element of a zone: the boundaries of its slice list
// (SliceList.h), one Slice element per boundary in ascending order, each
// with the V lines "position" (frame) and "flags". A zone without slices
// writes "<Slices/>".
//
// The grammar hands the slices as one list: per Slice an ("index", i) pair
// followed by its values. The reader starts a new boundary at every
// "index" pair, takes "position" and "flags" into it, and replaces the
// zone's list (positions sorted and made unique); the zone's start and end
// slices are cleared (-1) for the next rebuild of its slice settings.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

class Zone;

void WriteZoneSlices(const Zone& zone, FileStream& stream, int32_t indent);
// Answers the boundaries read; 0 also when the list could not be stored.
int32_t ReadZoneSlices(Zone& zone, const ValueList& list);
