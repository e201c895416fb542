#pragma once

// The GUI library's resources. Everything the library draws comes from
// resources linked into the module (platform/resources/PF_Resources.h):
//   "PM"      picture maps: the descriptor of each picture (frames, fixed
//             borders, transparency)        kelt/src/Framework/PictureMap_Kelt.h
//   "PICTURE" the pictures, TGA images (32-bit, bottom-up, in the module)
//   "FM"      font maps: the fonts by id    kelt/src/Fonts/FontMap_Kelt.h
//   "FNT"     bitmap fonts: glyph strips, caret, colours  kelt/src/Fonts/Font_Kelt.h
//   "FRM"     form records, read by the forms through LoadResource
//   "TTFd"    TrueType font files (the module holds none)
// All records are little-endian and start with a uint32 version; a reader
// takes every version up to its newest and stops the program with a fatal
// error naming the record for a newer one. The project's resources are
// written by quaverly-rc (tools/rc) from text sources with these same
// classes' writers.
//
// A resource container bundles one picture map and one font map for the
// forms of one window. The editor's container belongs to the application
// object; dialogs build their own. Pictures and fonts are made on first use
// and freed when their last user gives them back.
//
// GUI thread only; nothing is locked.

#include "gp/src/Common/GP_ResourceDataStream.h"

#include <cstdint>
#include <memory>

class FontMap_Kelt;
class PictureMap_Kelt;

class ResourceContainer_Kelt
{
public:
    ResourceContainer_Kelt();
    // Releases the maps when the owner has not.
    virtual ~ResourceContainer_Kelt();
    ResourceContainer_Kelt(const ResourceContainer_Kelt&) = delete;
    ResourceContainer_Kelt& operator=(const ResourceContainer_Kelt&) = delete;

    // A new little-endian stream over the module resource (id, type name);
    // null when there is none. The caller owns it.
    virtual std::unique_ptr<GP_ResourceDataStream> LoadResource(uint32_t id, const char* typeName);
    // Loads picture map pmId, then font map fmId over it. True when both
    // loaded (or already initialised); otherwise nothing stays built.
    virtual bool Init(uint32_t pmId, uint32_t fmId);
    // Merges one more picture map and/or font map (an id of 0 asks for
    // none). False when not initialised, both ids are 0, or a merge failed.
    virtual bool AddResources(uint32_t pmId, uint32_t fmId);
    // When initialised: deletes the font map, then the picture map.
    virtual void Release();
    virtual std::unique_ptr<PictureMap_Kelt> CreatePictureMap();
    virtual std::unique_ptr<FontMap_Kelt> CreateFontMap(PictureMap_Kelt* pictureMap);

    bool IsInitialised() const { return initialised; }
    PictureMap_Kelt* GetPictureMap() const { return pictureMap.get(); }
    FontMap_Kelt* GetFontMap() const { return fontMap.get(); }

private:
    void DeleteMaps();

    bool initialised = false;
    std::unique_ptr<PictureMap_Kelt> pictureMap;
    std::unique_ptr<FontMap_Kelt> fontMap;
};
