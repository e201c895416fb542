#pragma once

// TrueType faces by face key = (pixel size << 24) | font id: the font id in
// the low 24 bits, the pixel size (1 to 255) in the high 8. Each face holds
// one use of its font's data in the data map (not owned; both maps belong
// to the font map) from its making to its deletion.
//
// GUI thread only.

#include "kelt/src/Framework/ResourceMap_Kelt.h"

class TrueTypeDataMap_Kelt;
class TrueTypeFace_Kelt;

class TrueTypeFaceMap_Kelt : public ResourceMap_Kelt
{
public:
    static constexpr const char* TYPE_NAME = "TTFs";
    static constexpr uint32_t MAX_FONT_ID = 0xFFFFFF;
    static constexpr uint32_t MAX_PIXEL_SIZE = 255;

    explicit TrueTypeFaceMap_Kelt(TrueTypeDataMap_Kelt* dataMap) : dataMap(dataMap) {}
    // Deletes the faces, each giving its data use back.
    ~TrueTypeFaceMap_Kelt() override;

    // Whether (font id, pixel size) fits the key's bits; a key of one that
    // does not would name another face.
    static bool FitsKey(uint32_t fontId, uint32_t pixelSize)
    {
        return fontId <= MAX_FONT_ID && pixelSize <= MAX_PIXEL_SIZE;
    }
    static uint32_t MakeKey(uint32_t fontId, uint32_t pixelSize) { return pixelSize << 24 | fontId; }

    // A face over the font's data at the key's pixel size; no object (and
    // the data use given back) when FreeType cannot make it.
    ResourceObjectPtr_Kelt LoadEntry(ResourceMapEntry_Kelt& entry, uint32_t key, uint32_t flag) override;
    const char* GetTypeName() const override { return TYPE_NAME; }

    TrueTypeFace_Kelt* AcquireFace(uint32_t key) { return static_cast<TrueTypeFace_Kelt*>(Acquire(key, 0)); }
    TrueTypeDataMap_Kelt* GetDataMap() const { return dataMap; }

protected:
    // Deletes the face (when its last use goes back, or the map is cleared)
    // and gives its use of the font data back.
    void DropObject(uint32_t key, ResourceMapEntry_Kelt& entry) override;

private:
    TrueTypeDataMap_Kelt* dataMap;
};
