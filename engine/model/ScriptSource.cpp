/*
 * Resets the record of a script slot to its defaults and compares two records field by field.
 */
#include "engine/model/ScriptSource.h"

void ScriptSource::SetDefaults()
{
    sourceText = String();
    password = String();
    description = String();
    touchedButNotApplied = 0;
    bypass = 0;
    // Unlike the other flags this one resets to 1.
    rebuildPending = 1;
    persistentValues.clear();
    sourceEditorOpen = 0;
    accessFlag = 0;
    version = VERSION;
}

bool ScriptSource::operator==(const ScriptSource& other) const noexcept
{
    // The state flags count too: records with the same text differ while only one has
    // rebuildPending set.
    return sourceText == other.sourceText && password == other.password && description == other.description &&
           touchedButNotApplied == other.touchedButNotApplied && bypass == other.bypass &&
           rebuildPending == other.rebuildPending && persistentValues == other.persistentValues &&
           sourceEditorOpen == other.sourceEditorOpen && accessFlag == other.accessFlag && version == other.version;
}
