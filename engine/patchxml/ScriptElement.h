#pragma once

// The Script element: one script slot's record (ScriptSource.h) inside a
// program's or the multi's Scripts element.
//
// Written as <Script index="i" version="0.50">, then the source text as one
// V line "sourceText" that bypasses the line writer's buffer (escaped, so
// carriage returns and line feeds become &#013; and &#010; and the whole
// source of any length stays on one line), the flags sourceEditorOpen,
// touchedButNotApplied and bypass, password and description (escaped, each
// only when not empty), one straight line "persistent_var_<name>" per
// persistent value, then </Script>. A slot with a password is written with
// its editor closed, and writing closes the record's editor flag: the
// password is a lock of the user interface, not a protection of the text.
// The straight lines are indented by (indent + 1) levels without a cap and
// are not counted in the stream's lines.
//
// The reader empties the persistent values, marks the slot for a rebuild
// (the script language compiles it again), takes the keys in list order
// and appends every "persistent_var_" entry as the line "name value". A new
// password of at least two characters that differs from the one the slot
// held clears accessFlag; a password is never logged or shown.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ScriptSource.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

// The version the writer puts on every Script element.
inline constexpr uint16_t SCRIPT_ELEMENT_VERSION = 0x50;
// The prefix of a persistent variable's key.
inline constexpr const char* PERSISTENT_VAR_PREFIX = "persistent_var_";

// Writes the element at level indent with the record's persistent values
// (lines "name value"; a line without a blank is written with an empty
// value); 1.
int32_t WriteScript(ScriptSource& script, FileStream& stream, int32_t index, int32_t indent);

// Applies the element's list; answers the entries applied.
int32_t ReadScriptXml(ScriptSource& script, const ValueList& list);
