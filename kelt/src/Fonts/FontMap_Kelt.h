#pragma once

// The font map: fonts by id, made from "FNT" records on first use and
// attached to the picture map (not owned; the resource container owns it)
// and to this map's TrueType maps. Its "FM" record is the plain resource-map
// record: version 3, count, then per font its id and a uint32 0.
//
// The map owns its TrueType data map and face map. Faces are keyed by
// (pixel size << 24) | font id: font ids above 0xFFFFFF and pixel sizes
// above 255 get no face, since their key would name another one.
//
// GUI thread only.

#include "kelt/src/Fonts/TrueTypeDataMap_Kelt.h"
#include "kelt/src/Fonts/TrueTypeFaceMap_Kelt.h"
#include "kelt/src/Framework/ResourceMap_Kelt.h"

#include <memory>

class Font_Kelt;
class PictureMap_Kelt;
class TrueTypeFace_Kelt;

class FontMap_Kelt : public ResourceMap_Kelt
{
public:
    static constexpr const char* TYPE_NAME = "FM";
    static constexpr const char* FONT_TYPE_NAME = "FNT";

    // Makes the TrueType maps that are not given (a face map that is not
    // given is made over the data map).
    explicit FontMap_Kelt(PictureMap_Kelt* pictureMap, std::unique_ptr<TrueTypeDataMap_Kelt> dataMap = nullptr,
                          std::unique_ptr<TrueTypeFaceMap_Kelt> faceMap = nullptr);
    // Deletes the fonts, then the faces, then the font data.
    ~FontMap_Kelt() override;

    // The "FM" record; on success the TrueType maps load empty.
    bool Load(uint32_t id) override;
    // Deletes the fonts, then clears the face and data maps and the entries.
    void Clear() override;
    // Reads the "FNT" record of the id and attaches the font (a font whose
    // pictures are missing stays and draws nothing). No object without a
    // picture map, or for a missing or short record.
    ResourceObjectPtr_Kelt LoadEntry(ResourceMapEntry_Kelt& entry, uint32_t fontId, uint32_t flag) override;
    const char* GetTypeName() const override { return TYPE_NAME; }

    Font_Kelt* AcquireFont(uint32_t id, uint32_t flag) { return static_cast<Font_Kelt*>(Acquire(id, flag)); }
    // One use of the face of (font id, pixel size); null when it cannot be
    // made or the pair does not fit a face key.
    TrueTypeFace_Kelt* AcquireTrueTypeFace(uint32_t fontId, uint32_t pixelSize);
    void ReleaseTrueTypeFace(uint32_t fontId, uint32_t pixelSize);

    PictureMap_Kelt* GetPictureMap() const { return pictureMap; }
    TrueTypeDataMap_Kelt* GetTrueTypeDataMap() const { return dataMap.get(); }
    TrueTypeFaceMap_Kelt* GetTrueTypeFaceMap() const { return faceMap.get(); }

private:
    PictureMap_Kelt* pictureMap;
    std::unique_ptr<TrueTypeDataMap_Kelt> dataMap;
    std::unique_ptr<TrueTypeFaceMap_Kelt> faceMap;
};
