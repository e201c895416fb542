#pragma once

// A reference to a picture of a picture map: its id and, while taken, one
// use of the picture. Fonts and panel items hold their pictures this way.
// The reference never releases by itself: its owner gives the use back
// (Release) with the map it took it from.
//
// Its record: uint32 version (written 1, ignored on reading), uint32 id
// (0 for none).

#include <cstdint>

class GP_DataStream;
class PictureMap_Kelt;
class UIA_PixelSurface;

class PictureRef_Kelt
{
public:
    PictureRef_Kelt() = default;
    virtual ~PictureRef_Kelt() = default;
    PictureRef_Kelt(const PictureRef_Kelt&) = delete;
    PictureRef_Kelt& operator=(const PictureRef_Kelt&) = delete;

    uint32_t GetId() const { return id; }
    // The id alone; a picture taken before stays taken until Release.
    void SetId(uint32_t value) { id = value; }
    UIA_PixelSurface* GetPicture() const { return picture; }
    bool IsTaken() const { return picture != nullptr; }

    // When an id is set and no picture is taken, takes one use from the map
    // (a missing picture leaves none taken). False only when a use was due
    // and there is no map.
    bool Acquire(PictureMap_Kelt* map, uint32_t flag);
    // Gives a taken use back to the map (nothing without map or picture).
    void Release(PictureMap_Kelt* map);

    bool ReadRecord(GP_DataStream& stream);
    bool WriteRecord(GP_DataStream& stream) const;

private:
    uint32_t id = 0;
    UIA_PixelSurface* picture = nullptr;
};
