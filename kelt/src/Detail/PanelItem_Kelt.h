#pragma once

// A panel item: the background of a form or control. Nothing, a colour, one
// frame of a picture, or a picture stretched to its rectangle between the
// fixed borders of its descriptor. While its owner has it acquired, it holds
// one use of its picture in the picture map.
//
// Record (20 bytes, little-endian): uint32 version (1), uint32 kind,
// uint32 colour 0xAARRGGBB, then the picture reference (uint32 version 1,
// uint32 picture id, 0 for none). A newer version is a fatal error
// ("Invalid Panel Item resource version!").
//
// GUI thread only.

#include "kelt/src/Detail/ResourceRef_Kelt.h"

#include "gp/src/Common/GP_Rect.h"

#include <cstdint>

class GP_DataStream;
class PictureMap_Kelt;
class UIA_PixelSurface;

class PanelItem_Kelt
{
public:
    static constexpr uint32_t RECORD_VERSION = 1;
    static constexpr uint32_t RECORD_BYTES = 20;
    static constexpr uint32_t KIND_NONE = 0;
    static constexpr uint32_t KIND_COLOUR = 1;
    static constexpr uint32_t KIND_PICTURE = 2;
    static constexpr uint32_t KIND_BORDERED = 3;

    PanelItem_Kelt() = default;
    virtual ~PanelItem_Kelt() = default;
    PanelItem_Kelt(const PanelItem_Kelt&) = delete;
    PanelItem_Kelt& operator=(const PanelItem_Kelt&) = delete;

    // Reading changes the ids only: the owner acquires the picture after.
    virtual bool Read(GP_DataStream& stream);
    virtual bool Write(GP_DataStream& stream) const;

    // Takes one use of the picture when an id is set and none is held; false
    // only when a use is due and the map is null.
    bool AcquirePicture(PictureMap_Kelt* map, uint32_t flag);
    void ReleasePicture(PictureMap_Kelt* map);
    // A new id gives the held picture back to the map; then the picture of
    // the id is taken as AcquirePicture does, and its answer returned. A
    // held picture without map keeps its id (false).
    bool SetPicture(uint32_t id, PictureMap_Kelt* map, uint32_t flag);

    // Whether what lies below shows through: kind 0, a colour of alpha below
    // 0xFF, a transparent picture, or a picture kind without picture.
    bool IsTransparent() const;
    // Gives the rectangle the picture's frame size (kind 2), or that size in
    // the directions the picture does not stretch (kind 3).
    void FitToPicture(GP_Rect& rect) const;
    // Draws the part clip of the item that fills rect.
    void Draw(UIA_PixelSurface& surface, const GP_Rect& rect, uint32_t frame, const GP_Rect& clip) const;

    void SetKind(uint32_t value) { kind = value; }
    void SetColour(uint32_t value) { colour = value; }
    // The id alone, for an item whose picture is not taken.
    void SetPictureId(uint32_t id) { picture.SetId(id); }
    uint32_t GetKind() const { return kind; }
    uint32_t GetColour() const { return colour; }
    uint32_t GetPictureId() const { return picture.GetId(); }
    UIA_PixelSurface* GetPicture() const { return picture.Get(); }

private:
    PictureRef_Kelt picture;
    uint32_t kind = KIND_NONE;
    uint32_t colour = 0xFFB0B0B0;
};
