// The engine's side of the XML patch loader (PatchLoaderEngine): the zone
// sample reader.

#include "engine/core/Engine.h"

#include "engine/patchxml/SampleElement.h"

int32_t Engine::ReadZoneSampleXml(int32_t programIndex, int32_t zoneIndex, const ParameterSource& list,
                                  const Path& patchFolder, bool loadPurged)
{
    const Path path = ReadStoredSamplePath(list, patchFolder);
    if (path.IsEmpty())
        return 1;
    return LoadZoneSample(programIndex, zoneIndex, path, nullptr, loadPurged || IsSampleElementPurged(list));
}
