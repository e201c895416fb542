#pragma once

// What the controls share about their drawing items: taking and giving back
// an item's picture and font through the container form's maps, with the
// form's picture-variant flag. Nothing happens without a container.
//
// GUI thread only.

#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/TextPanelItem_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include "uia/src/UIA_PixelSurface.h"

inline uint32_t PictureFlag_Kelt(const Control_Kelt& control)
{
    const Form_Kelt* form = control.GetContainer();
    return form != nullptr && form->GetPictureVariant() ? 1 : 0;
}

inline void AttachTextPanelItem_Kelt(Control_Kelt& control, TextPanelItem_Kelt& item)
{
    if (control.GetContainer() != nullptr)
        item.AcquireResources(control.GetPictureMap(), control.GetFontMap(), PictureFlag_Kelt(control));
}

inline void ReleaseTextPanelItem_Kelt(Control_Kelt& control, TextPanelItem_Kelt& item)
{
    item.ReleaseResources(control.GetPictureMap(), control.GetFontMap());
}

inline void AttachPanelItem_Kelt(Control_Kelt& control, PanelItem_Kelt& item)
{
    if (control.GetContainer() != nullptr)
        item.AcquirePicture(control.GetPictureMap(), PictureFlag_Kelt(control));
}

inline void ReleasePanelItem_Kelt(Control_Kelt& control, PanelItem_Kelt& item)
{
    item.ReleasePicture(control.GetPictureMap());
}

// The number of frames of a picture (a count of 0 means one frame).
inline uint32_t FrameCount_Kelt(const UIA_PixelSurface* picture)
{
    if (picture == nullptr)
        return 0;
    return picture->GetFrameCount() == 0 ? 1 : picture->GetFrameCount();
}
