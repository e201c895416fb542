#pragma once

// The bytes of TrueType font files by font id ("TTFd" resources), for the
// faces that FreeType makes from them (TrueTypeFaceMap_Kelt). A face reads
// its data for as long as it lives, so the face map holds one use of the
// data per live face.
//
// The data maps also hold the process's FreeType library: the first map
// made while none holds it initialises FreeType, and the last one destroyed
// ends it. A map made while initialisation fails holds none, and no face can
// be made through it.
//
// GUI thread only; the library handle and its count are not synchronised.

#include "kelt/src/Framework/ResourceMap_Kelt.h"

#include <cstdint>
#include <memory>

struct FT_LibraryRec_;

class TrueTypeData_Kelt
{
public:
    virtual ~TrueTypeData_Kelt() = default;

    int32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

class TrueTypeDataMap_Kelt : public ResourceMap_Kelt
{
public:
    static constexpr const char* TYPE_NAME = "TTFd";

    TrueTypeDataMap_Kelt();
    ~TrueTypeDataMap_Kelt() override;

    // The bytes of the "TTFd" resource of the font id: empty data (size 0)
    // when there is none; no object when it cannot be read whole.
    ResourceObjectPtr_Kelt LoadEntry(ResourceMapEntry_Kelt& entry, uint32_t fontId, uint32_t flag) override;
    const char* GetTypeName() const override { return TYPE_NAME; }

    TrueTypeData_Kelt* AcquireData(uint32_t fontId) { return static_cast<TrueTypeData_Kelt*>(Acquire(fontId, 0)); }
    // The FreeType library when this map holds it, else null.
    FT_LibraryRec_* GetLibrary() const;
    // How many data maps hold the library now.
    static uint32_t GetLibraryUsers();

private:
    bool holdsLibrary = false;
};
