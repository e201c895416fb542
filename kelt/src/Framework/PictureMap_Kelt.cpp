/*
 * Decodes pictures on first use and joins each with its descriptor. Acquire calls LoadEntry, which
 * may fill in a missing descriptor from the decoded pixels, and then SetObject, which copies the
 * descriptor onto the surface before the base entry takes ownership. A descriptor changed after
 * that reaches the surface only when a picture is next stored in the entry.
 */
#include "kelt/src/Framework/PictureMap_Kelt.h"

#include "kelt/src/Framework/ModuleResource_Kelt.h"

#include "uia/src/UIA_PixelSurface.h"

void PictureEntry_Kelt::SetObject(ResourceObjectPtr_Kelt object)
{
    // The pointer carries no type, so this cast relies on LoadEntry putting nothing but
    // UIA_PixelSurface objects into these entries.
    auto* picture = static_cast<UIA_PixelSurface*>(object.get());
    if (picture != nullptr)
    {
        picture->SetHasAlpha(descriptor.HasAlpha());
        picture->SetFrameLayout(descriptor.GetFrameLayout());
        picture->SetFrameCount(descriptor.GetFrameCount());
        picture->SetVerticalSlicing((descriptor.GetSliceFlags() & PictureDescriptor::SLICE_VERTICAL) != 0);
        picture->SetHorizontalSlicing((descriptor.GetSliceFlags() & PictureDescriptor::SLICE_HORIZONTAL) != 0);
        picture->SetSliceTop(descriptor.GetSliceTop());
        picture->SetSliceBottom(descriptor.GetSliceBottom());
        picture->SetSliceLeft(descriptor.GetSliceLeft());
        picture->SetSliceRight(descriptor.GetSliceRight());
    }
    ResourceMapEntry_Kelt::SetObject(std::move(object));
}

bool PictureEntry_Kelt::Read(GP_DataStream& stream)
{
    // The flag is cleared only after a complete read, so an entry whose first record fails still
    // counts as having no descriptor.
    if (!descriptor.Read(stream))
        return false;
    descriptorMissing = false;
    return true;
}

bool PictureEntry_Kelt::Write(GP_DataStream& stream)
{
    return descriptor.Write(stream);
}

void PictureEntry_Kelt::SetDescriptor(const PictureDescriptor& value)
{
    descriptor = value;
    descriptorMissing = false;
}

void PictureEntry_Kelt::TakeDetectedTransparency(bool transparent)
{
    descriptor.SetHasAlpha(transparent);
    descriptorMissing = false;
}

std::unique_ptr<ResourceMapEntry_Kelt> PictureMap_Kelt::CreateEntry()
{
    return std::make_unique<PictureEntry_Kelt>();
}

ResourceObjectPtr_Kelt PictureMap_Kelt::LoadEntry(ResourceMapEntry_Kelt& entry, uint32_t id, uint32_t)
{
    auto& pictureEntry = static_cast<PictureEntry_Kelt&>(entry);
    std::unique_ptr<GP_ResourceDataStream> stream = OpenModuleResource_Kelt(id, PICTURE_TYPE_NAME);
    if (stream == nullptr)
        return NoResourceObject_Kelt();
    auto picture = std::make_unique<UIA_PixelSurface>();
    // Once TakeDetectedTransparency has run this is false, so a picture decoded again after its
    // last Release uses the transparency kept in the descriptor.
    const bool detect = pictureEntry.IsDescriptorMissing();
    if (!picture->LoadTGA(*stream, 0, detect))
        return NoResourceObject_Kelt();
    if (detect)
        pictureEntry.TakeDetectedTransparency(picture->HasAlpha());
    return OwnResourceObject_Kelt(std::move(picture));
}

void PictureMap_Kelt::SetDescriptor(uint32_t id, const PictureDescriptor& descriptor)
{
    static_cast<PictureEntry_Kelt&>(FindOrCreateEntry(id)).SetDescriptor(descriptor);
}
