#pragma once

// The picture map: pictures by id ("PICTURE" resources, TGA images decoded
// into pixel surfaces) with the descriptor of each (frames, their layout,
// the fixed borders of stretched drawing, transparency). The descriptors
// come from the map's "PM" record; each entry record is the descriptor
// record of uia/src/PictureDescriptor.h (33 bytes, so 37 with its id).
//
// A picture without a record gets the default descriptor (one frame, no
// borders) and its transparency from its own pixels, found at its first
// decode and kept with the entry.

#include "kelt/src/Framework/ResourceMap_Kelt.h"

#include "uia/src/PictureDescriptor.h"

class UIA_PixelSurface;

class PictureEntry_Kelt : public ResourceMapEntry_Kelt
{
public:
    // Stores the picture and gives it the entry's descriptor.
    void SetObject(ResourceObjectPtr_Kelt object) override;
    bool Read(GP_DataStream& stream) override;
    bool Write(GP_DataStream& stream) override;

    const PictureDescriptor& GetDescriptor() const { return descriptor; }
    // A descriptor of the entry's own (as a record supplies it).
    void SetDescriptor(const PictureDescriptor& value);
    // True until a record or the first decode has filled in the descriptor.
    bool IsDescriptorMissing() const { return descriptorMissing; }
    // The transparency the first decode found.
    void TakeDetectedTransparency(bool transparent);

private:
    PictureDescriptor descriptor;
    bool descriptorMissing = true;
};

class PictureMap_Kelt : public ResourceMap_Kelt
{
public:
    static constexpr const char* TYPE_NAME = "PM";
    static constexpr const char* PICTURE_TYPE_NAME = "PICTURE";

    std::unique_ptr<ResourceMapEntry_Kelt> CreateEntry() override;
    // Decodes the "PICTURE" resource of id; no object when it is missing or
    // cannot be decoded.
    ResourceObjectPtr_Kelt LoadEntry(ResourceMapEntry_Kelt& entry, uint32_t id, uint32_t flag) override;
    const char* GetTypeName() const override { return TYPE_NAME; }

    // Typed Acquire.
    UIA_PixelSurface* AcquirePicture(uint32_t id, uint32_t flag)
    {
        return static_cast<UIA_PixelSurface*>(Acquire(id, flag));
    }
    // Files a descriptor under id (writers build PM records this way).
    void SetDescriptor(uint32_t id, const PictureDescriptor& descriptor);
    PictureEntry_Kelt* FindPictureEntry(uint32_t id) const
    {
        return static_cast<PictureEntry_Kelt*>(FindEntry(id));
    }
};
