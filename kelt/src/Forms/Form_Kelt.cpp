/*
 * Keeps the controls of one form in a list sorted by layer, back to front, and stands between them
 * and the stack that hosts the form. Drawing runs from the back of the list, mouse and key events
 * from the front, so the control drawn last is asked first. Controls arrive from a resource record
 * or through AddControl and belong to the form until RemoveControl hands them back. Changed areas
 * gather until GetDirtyRegion collects them. Requests for focus, capture, cursor and coordinates
 * are passed to the host, and a form without one drops them.
 */
#include "kelt/src/Forms/Form_Kelt.h"

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Controls/Control_Kelt.h"
#include "kelt/src/Detail/NameRegistry_Kelt.h"
#include "kelt/src/Forms/FormStack_Kelt.h"
#include "kelt/src/Framework/ModuleResource_Kelt.h"
#include "kelt/src/Framework/PictureMap_Kelt.h"
#include "kelt/src/Framework/ResourceContainer_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_DragDrop.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_PixelSurface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace
{
NameRegistry_Kelt<Form_Kelt::FormFactory>& FormRegistry()
{
    // Built on first use, so a class can register from a static initialiser in another source file
    // whatever the order of initialisation.
    static NameRegistry_Kelt<Form_Kelt::FormFactory> registry;
    return registry;
}

constexpr const char* SOURCE = "kelt/src/Forms/Form_Kelt.cpp";

GP_Rect SizeRect(int32_t w, int32_t h)
{
    return GP_Rect{0, 0, w, h};
}

// The file name of a legacy control path: the text after the last folder
// separator, extension included.
std::string FileNamePart(const char* text)
{
    const std::string path = text != nullptr ? text : "";
    // A path without a separator comes back whole, null gives an empty string, and
    // "old\ctl:Knob.x" gives "Knob.x", because the last of the three separators counts.
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
} // namespace

Form_Kelt::Form_Kelt()
{
    background.SetKind(PanelItem_Kelt::KIND_COLOUR);
    // The high byte 0xFF is what OnLoaded takes as opaque, so a form with this default background
    // does not count as transparent.
    background.SetColour(0xFFB0B0B0);
}

Form_Kelt::~Form_Kelt()
{
    // With the host gone first, nothing that Unload or a detaching control triggers below can
    // reach the stack through this half-destroyed form.
    host = nullptr;
    Form_Kelt::Unload();
    while (!controls.empty())
    {
        Control_Kelt* control = controls.back();
        // Off the list before it is detached, so a call back into the form during DetachContainer
        // no longer finds this control.
        controls.pop_back();
        control->DetachContainer();
        delete control;
    }
}

// Visits the controls from front to back and returns whether a visit answered true; with
// stopAtTrue the first such visit ends the walk. A visit may add, remove or reorder controls,
// which is why each method that changes the list sets listChanged.
template <typename Visit> bool Form_Kelt::WalkControls(Visit&& visit, bool stopAtTrue)
{
    bool answer = false;
    size_t i = controls.size();
    while (i > 0)
    {
        Control_Kelt* control = controls[i - 1];
        // Noted before the visit and later only compared as an address, so it does no harm if the
        // visit deletes that control.
        Control_Kelt* next = i > 1 ? controls[i - 2] : nullptr;
        listChanged = false;
        const bool took = visit(control);
        answer = answer || took;
        if (took && stopAtTrue)
            break;
        // The index is stale once the list has changed, so the walk finds its place again by the
        // noted neighbour. With A, B, C and a visit to C that removes A, the list is B, C; B is
        // found at 0, i becomes 1 and B is next. Simply counting down would give i = 2 and visit C
        // a second time. If the neighbour itself has gone, the walk ends.
        if (listChanged)
        {
            if (next == nullptr)
                break;
            auto it = std::find(controls.begin(), controls.end(), next);
            if (it == controls.end())
                break;
            i = static_cast<size_t>(it - controls.begin()) + 1;
        }
        else
        {
            --i;
        }
    }
    return answer;
}

// Chooses the route by id: ticks go to the timer entries, mouse ids to HandleMouse, keys to the
// first visible and enabled control that takes them, and point events to the controls under the
// point. What is left goes to every visible control, even after one has answered true.
bool Form_Kelt::OnEvent(uint32_t id, void* param)
{
    if (id == UIA_Event::TIMER)
        return RouteTick(param);
    if (id >= 1000 && id <= 1099)
        return HandleMouse(id, param);
    if (id >= 1100 && id <= 1199)
    {
        return WalkControls(
            [&](Control_Kelt* c) { return c->IsVisible() && c->IsEnabled() && c->HandleEvent(id, param); }, true);
    }
    if (id == ControlListener_Kelt::CHANGED)
    {
        if (captured != nullptr)
        {
            // The capturing control hears of the change while it still holds the capture. If it
            // lets go by itself here, the ReleaseCapture that follows does nothing.
            captured->HandleEvent(id, param);
            ReleaseCapture();
        }
        return true;
    }
    if (id == UIA_Event::DRAG_OVER)
    {
        const auto* drag = static_cast<const UIA_DragInfo*>(param);
        return drag != nullptr && RouteAtPoint(id, param, GP_Point{drag->x, drag->y});
    }
    if (id == ControlListener_Kelt::POINT)
    {
        const auto* point = static_cast<const GP_Point*>(param);
        return point != nullptr && RouteAtPoint(id, param, *point);
    }
    // Answered here, since the broadcast below would otherwise hand a drop to all visible controls
    // wherever they lie.
    if (id == UIA_Event::DROP)
        return false;
    return WalkControls([&](Control_Kelt* c) { return c->IsVisible() && c->HandleEvent(id, param); }, false);
}

// Offers the event from front to back to the visible, enabled controls whose rectangle holds the
// point, until one takes it. A control that declines lets the one beneath it have a try.
bool Form_Kelt::RouteAtPoint(uint32_t id, void* param, const GP_Point& point)
{
    return WalkControls(
        [&](Control_Kelt* c) {
            return c->IsVisible() && c->IsEnabled() && c->GetRect().Contains(point.x, point.y) &&
                   c->HandleEvent(id, param);
        },
        true);
}

bool Form_Kelt::RouteTick(void* param)
{
    // Entries removed while the walk runs are marked and skipped, and taken
    // out when the outermost walk ends; entries added during it wait for the
    // next tick.
    ++tickDepth;
    // The count is taken up front to leave out entries appended during the walk. The second test
    // in the loop is needed because a handler can reach ClearControls, which empties the list at
    // once. Access goes by index, as an append may move the vector's storage.
    const size_t n = timers.size();
    for (size_t i = 0; i < n && i < timers.size(); ++i)
    {
        if (timers[i].removed)
            continue;
        // An entry fires on the tick that finds its countdown at 0. With period 3 the countdown
        // goes 3, 2, 1, 0 over three ticks and the fourth fires, so it fires on every fourth tick;
        // period 0 fires on each one.
        if (timers[i].countdown == 0)
        {
            // Reloaded before the call, because the handler may remove entries or add some, after
            // which timers[i] need not be the same entry.
            timers[i].countdown = timers[i].period;
            timers[i].control->HandleEvent(UIA_Event::TIMER, param);
        }
        else
        {
            --timers[i].countdown;
        }
    }
    // A handler can cause a nested tick. Only the outermost walk may erase, since erasing in an
    // inner one would shift the entries under the outer index.
    if (--tickDepth == 0)
        std::erase_if(timers, [](const TimerEntry& e) { return e.removed; });
    return true;
}

bool Form_Kelt::LoadFromResource(int32_t frmId)
{
    // Stays at -1 when the resource is not found, and by then the old controls and background
    // picture are already gone.
    resourceId = -1;
    ClearControls();
    Unload();
    std::unique_ptr<GP_ResourceDataStream> stream;
    if (resources != nullptr)
        stream = resources->LoadResource(static_cast<uint32_t>(frmId), "FRM");
    if (!stream)
        return false;
    (void)Read(*stream);
    // The stream is let go before OnLoaded, which may acquire a picture and attach controls.
    stream.reset();
    resourceId = frmId;
    OnLoaded();
    return true;
}

// Without a minimum size the form takes the size as given and its controls stay put. With one,
// each side is clamped and the controls follow: with a minimum of 200x100, a form of 300x150 asked
// for 150x120 becomes 200x120.
void Form_Kelt::SetSize(const GP_Size& size)
{
    if (size.width == width && size.height == height)
        return;
    const GP_Size old{width, height};
    if (!hasMinimumSize)
    {
        width = size.width;
        height = size.height;
    }
    else
    {
        const int32_t w = std::max(size.width, minimumSize.width);
        const int32_t h = std::max(size.height, minimumSize.height);
        // The clamped size can equal the present one even though the request differed; then there
        // is nothing to lay out or redraw.
        if (w == width && h == height)
            return;
        width = w;
        height = h;
        ResizeControls(old);
    }
    InvalidateAll();
}

// Hiding drops the capture, cursor and hover state, so no control keeps the mouse while the form
// is off the screen. The hovered control gets no leave event for it.
void Form_Kelt::SetShown(bool value)
{
    shown = value;
    if (!shown)
    {
        ReleaseCapture();
        ClearCursorControl();
        hovered = nullptr;
        candidate = nullptr;
    }
}

// Either the whole form is opaque or nothing is reported; on false the region is left as it was.
bool Form_Kelt::GetOpaqueRegion(GP_Region& region) const
{
    if (transparent)
        return false;
    region.SetRect(SizeRect(width, height));
    return true;
}

// Brings everything derived from the background up to date: the picture, the transparency and the
// size. It also runs when SetBackgroundKind or SetBackgroundPicture changes something, so it has
// to bear repeated calls; controls are attached on the first call after construction or Unload
// only.
void Form_Kelt::OnLoaded()
{
    background.AcquirePicture(GetPictureMap(), pictureVariant ? 1 : 0);
    switch (background.GetKind())
    {
    case PanelItem_Kelt::KIND_NONE:
        transparent = true;
        break;
    case PanelItem_Kelt::KIND_COLOUR:
        // Any alpha below 0xFF makes the form transparent, so that GetOpaqueRegion does not claim
        // the area.
        transparent = (background.GetColour() >> 24) != 0xFF;
        break;
    case PanelItem_Kelt::KIND_PICTURE:
    case PanelItem_Kelt::KIND_BORDERED:
        transparent = background.GetPicture() != nullptr && background.GetPicture()->HasAlpha();
        break;
    default:
        transparent = false;
        break;
    }
    GP_Rect extent = SizeRect(width, height);
    background.FitToPicture(extent);
    width = extent.Width();
    height = extent.Height();
    // A form without a minimum size of its own uses its present size for both values, taken after
    // the picture had its say in the extent.
    if (!hasMinimumSize)
    {
        minimumSize = GP_Size{width, height};
        designSize = GP_Size{width, height};
    }
    if (host != nullptr)
        host->OnFormChanged(this);
    const bool wasLoaded = loaded;
    // Set before the walk, so a control added by one of the SetContainer calls is attached by
    // AddControl itself. It is not in the snapshot, hence no second attachment.
    loaded = true;
    if (!wasLoaded)
    {
        // A control attached here may add or remove controls: walk a copy
        // and skip those gone meanwhile.
        const std::vector<Control_Kelt*> snapshot = controls;
        for (Control_Kelt* control : snapshot)
            if (std::find(controls.begin(), controls.end(), control) != controls.end())
                control->SetContainer(this);
    }
}

// Gives up the focus and the picture but keeps the controls in the list. With loaded cleared, the
// next OnLoaded attaches them again.
void Form_Kelt::Unload()
{
    ForgetControlReferences();
    // Walks a copy, as giving up the focus calls out to the host and may come back to change the
    // list.
    for (Control_Kelt* control : std::vector<Control_Kelt*>(controls))
        if (control->IsFocused())
            SetFocusControl(control, false);
    background.ReleasePicture(GetPictureMap());
    loaded = false;
}

void Form_Kelt::InvalidateRegion(const GP_Region& region)
{
    GP_Region::Union(updateRegion, updateRegion, region);
}

void Form_Kelt::InvalidateRect(const GP_Rect& rect)
{
    if (rect.IsEmpty())
        return;
    GP_Region area(rect);
    GP_Region::Union(updateRegion, updateRegion, area);
}

// Collects what has to be redrawn and returns false if that is nothing. Control areas are merged
// with those the form noted itself, such as the place of a removed control.
bool Form_Kelt::GetDirtyRegion(GP_Region& region, uint32_t)
{
    // The full rectangle covers all smaller areas, so these are discarded here; left in place,
    // they would be drawn again on the next tick.
    if (allDirty)
    {
        allDirty = false;
        updateRegion.SetEmpty();
        for (Control_Kelt* control : controls)
            control->ClearDirty();
        region.SetRect(SizeRect(width, height));
        return !region.IsEmpty();
    }
    region.MoveFrom(updateRegion);
    GP_Region part;
    for (Control_Kelt* control : controls)
    {
        // A hidden control adds nothing of its own; the place it leaves is put into updateRegion
        // by OnControlVisibleChanged.
        if (!control->IsVisible())
            continue;
        if (control->GetDirtyRegion(part, control->TakeDirty()))
            GP_Region::Union(region, region, part);
    }
    return !region.IsEmpty();
}

void Form_Kelt::ClearDirty()
{
    allDirty = false;
    updateRegion.SetEmpty();
    for (Control_Kelt* control : controls)
        control->ClearDirty();
}

void Form_Kelt::InsertByLayer(Control_Kelt* control)
{
    // Behind the last control whose layer is not greater.
    auto it = controls.end();
    // Searching from the end puts a newcomer in front of its equals: with layers 0, 1, 1, 2 a
    // control of layer 1 goes to index 3, just before the 2. The list stays sorted, which
    // BringToFront relies on.
    while (it != controls.begin() && (*(it - 1))->GetLayer() > control->GetLayer())
        --it;
    controls.insert(it, control);
}

// The form takes ownership and deletes the control later unless RemoveControl takes it out first.
// The control ends up enabled and visible whatever its state was before. Null is ignored.
void Form_Kelt::AddControl(Control_Kelt* control)
{
    if (control == nullptr)
        return;
    control->SetEnabled(true);
    control->SetVisible(true);
    InsertByLayer(control);
    listChanged = true;
    // Before the form is loaded the control only waits in the list; OnLoaded attaches it then.
    if (loaded)
        control->SetContainer(this);
    control->Invalidate(0);
}

// Moves the control to the front of its own layer, never past a higher one. With a, b, c in layer
// 1 and d in layer 2, bringing a forward gives b, c, a, d.
void Form_Kelt::BringToFront(Control_Kelt* control)
{
    auto it = std::find(controls.begin(), controls.end(), control);
    if (it == controls.end())
        return;
    auto last = it;
    for (auto j = it + 1; j != controls.end() && (*j)->GetLayer() == control->GetLayer(); ++j)
        last = j;
    if (last == it)
        return;
    // Rotating by one closes the gap and keeps the order of the controls passed over.
    std::rotate(it, it + 1, last + 1);
    listChanged = true;
    control->Invalidate(0);
}

// Takes the control out without deleting it, so the caller owns it afterwards. If an id occurs
// twice, the rearmost control goes, whereas FindControl returns the frontmost. An unknown id
// changes nothing.
void Form_Kelt::RemoveControl(int32_t id)
{
    auto it = std::find_if(controls.begin(), controls.end(), [&](Control_Kelt* c) { return c->GetId() == id; });
    if (it == controls.end())
        return;
    Control_Kelt* control = *it;
    if (hovered == control)
        hovered = nullptr;
    if (candidate == control)
        candidate = nullptr;
    if (captured == control)
        ReleaseCapture();
    if (cursorControl == control)
        ClearCursorControl();
    if (control->IsFocused())
        SetFocusControl(control, false);
    control->DetachContainer();
    // Searched again because giving up the focus and detaching run foreign code that may have
    // changed the list and made the iterator invalid.
    it = std::find(controls.begin(), controls.end(), control);
    if (it != controls.end())
        controls.erase(it);
    listChanged = true;
    InvalidateRect(control->GetRect());
}

void Form_Kelt::DeleteControl(int32_t id)
{
    auto it = std::find_if(controls.begin(), controls.end(), [&](Control_Kelt* c) { return c->GetId() == id; });
    if (it == controls.end())
        return;
    Control_Kelt* control = *it;
    RemoveControl(id);
    delete control;
}

// Expects a control that the caller has already taken off the list, so that nothing finds it while
// it is being torn down.
void Form_Kelt::DetachAndDelete(Control_Kelt* control)
{
    if (control->IsFocused())
        SetFocusControl(control, false);
    control->DetachContainer();
    delete control;
}

void Form_Kelt::ClearControls()
{
    InvalidateAll();
    ForgetControlReferences();
    // Takes the last control anew in each round instead of iterating, so that calls back into the
    // form during the teardown may change the list.
    while (!controls.empty())
    {
        Control_Kelt* control = controls.back();
        controls.pop_back();
        listChanged = true;
        DetachAndDelete(control);
    }
    // After the loop, so that entries added during the teardown go too and none is left pointing
    // to a deleted control. In the middle of a tick this is what the size test in RouteTick
    // catches.
    timers.clear();
}

// For a control whose layer has changed: it is taken out and sorted in anew. With an unchanged
// layer it ends up in front of its equals.
void Form_Kelt::ReorderControl(Control_Kelt* control)
{
    auto it = std::find(controls.begin(), controls.end(), control);
    if (it == controls.end())
        return;
    controls.erase(it);
    InsertByLayer(control);
    listChanged = true;
}

// Serves both state changes: a control that is still enabled and visible keeps its mouse state,
// any other loses capture, hover and cursor, so mouse events no longer go to it through these
// pointers.
void Form_Kelt::DropReferencesTo(Control_Kelt* control)
{
    if (control->IsEnabled() && control->IsVisible())
        return;
    if (captured == control)
        ReleaseCapture();
    if (hovered == control)
        hovered = nullptr;
    if (candidate == control)
        candidate = nullptr;
    if (cursorControl == control)
        ClearCursorControl();
}

void Form_Kelt::OnControlEnabledChanged(Control_Kelt* control)
{
    DropReferencesTo(control);
    if (host != nullptr)
        host->OnControlEnabledChanged(control);
}

void Form_Kelt::OnControlVisibleChanged(Control_Kelt* control)
{
    DropReferencesTo(control);
    // GetDirtyRegion skips hidden controls, so the form must note the area itself or the old
    // picture would stay on the surface.
    if (!control->IsVisible())
        InvalidateRect(control->GetRect());
    if (host != nullptr)
        host->OnControlVisibleChanged(control);
}

void Form_Kelt::SetFocusControl(Control_Kelt* control, bool take)
{
    if (host != nullptr)
        host->SetFocusControl(control, this, take);
}

void Form_Kelt::SetKeyControl(Control_Kelt* control, bool on)
{
    if (host != nullptr)
        host->SetKeyControl(control, on);
}

void Form_Kelt::SetCursorControl(Control_Kelt* control, platform::CursorHandle cursor)
{
    cursorControl = control;
    if (host != nullptr)
        host->SetCursorForm(this, cursor);
}

void Form_Kelt::ClearCursorControl()
{
    // Without this test, a form that has set no cursor would clear one that another form of the
    // same host has set.
    if (cursorControl == nullptr)
        return;
    cursorControl = nullptr;
    if (host != nullptr)
        host->ClearCursorForm();
}

void Form_Kelt::RefreshControls()
{
    for (Control_Kelt* control : std::vector<Control_Kelt*>(controls))
        control->OnFormRefresh();
}

// Draws the background and then the controls from back to front, so later ones cover earlier ones.
// Each control gets only the part of the region inside its own rectangle as clip; those wholly
// outside are skipped.
bool Form_Kelt::Draw(UIA_PixelSurface& surface, const GP_Region& region)
{
    DrawBackground(surface, region);
    GP_Region clip;
    GP_Region area;
    for (Control_Kelt* control : controls)
    {
        if (!control->IsVisible() || region.ClassifyRect(control->GetRect()) == GP_Region::OUTSIDE)
            continue;
        area.SetRect(control->GetRect());
        GP_Region::Intersect(clip, region, area);
        control->Draw(surface, clip);
    }
    return true;
}

void Form_Kelt::DrawBackgroundPart(UIA_PixelSurface& surface, const GP_Rect& bounds, const GP_Rect& part)
{
    background.Draw(surface, bounds, 0, part);
}

void Form_Kelt::DrawBackground(UIA_PixelSurface& surface, const GP_Region& region)
{
    const GP_Rect bounds = SizeRect(width, height);
    // Each part is drawn with the bounds of the whole form, so that a background picture lines up
    // across separately drawn rectangles.
    region.ForEachRect([&](const GP_Rect& r) { DrawBackgroundPart(surface, bounds, r); });
}

// Reads records of several versions: 1 holds only a picture id, 2 a full background, 3 adds the
// size and 5 the optional minimum size. The control entries follow in all of them. The order of
// the fields must match Write.
bool Form_Kelt::Read(GP_DataStream& stream)
{
    uint32_t version = 0;
    if (!ReadRecordVersion_Kelt(stream, RECORD_VERSION, SOURCE, __LINE__, "Invalid Form resource version!",
                                version))
        return false;
    if (version == 1)
    {
        const int32_t picture = stream.ReadInt32();
        SetBackgroundKind(PanelItem_Kelt::KIND_PICTURE);
        SetBackgroundPicture(picture);
    }
    else
    {
        if (!background.Read(stream))
            return false;
        if (version >= 3)
        {
            width = stream.ReadInt32();
            height = stream.ReadInt32();
            if (version >= 5)
            {
                hasMinimumSize = stream.ReadBool() != 0;
                if (hasMinimumSize)
                {
                    minimumSize.width = stream.ReadInt32();
                    minimumSize.height = stream.ReadInt32();
                    designSize = GP_Size{width, height};
                }
            }
        }
    }
    return ReadEntries(stream, version);
}

bool Form_Kelt::ReadEntries(GP_DataStream& stream, uint32_t version)
{
    const int32_t entries = stream.ReadInt32();
    ClearControls();
    for (int32_t e = 0; e < entries && StreamGood_Kelt(stream); ++e)
    {
        Control_Kelt* control = nullptr;
        int32_t id = 0;
        GP_Rect rect;
        const bool legacy = version < 4;
        if (!legacy)
        {
            // The leading number of an entry, for which Write puts 1, is read only to move past
            // it.
            stream.ReadUInt32();
            id = stream.ReadInt32();
            const std::string typeName = stream.ReadString();
            const std::string className = stream.ReadString();
            // The class name has precedence, and the type name steps in when no such class is
            // registered. The control then still keeps the class name, so that Write can put it
            // back into the record.
            if (!className.empty())
                control = Control_Kelt::CreateByTypeName(className.c_str());
            if (control == nullptr)
                control = Control_Kelt::CreateByTypeName(typeName.c_str());
            if (control != nullptr && !className.empty())
                control->SetClassName(className);
        }
        else
        {
            id = stream.ReadInt32();
            rect.left = stream.ReadInt32();
            rect.top = stream.ReadInt32();
            rect.right = stream.ReadInt32();
            rect.bottom = stream.ReadInt32();
            GP_Stream* raw = stream.GetStream();
            // An old entry does not name its type up front; the name sits inside the control's own
            // record. The version and name are read ahead from here, then the stream returns to
            // this mark so that the control can read its record from the start.
            const int32_t mark = raw->Tell();
            const uint32_t controlVersion = stream.ReadUInt32();
            std::unique_ptr<char[]> name = stream.ReadShortString();
            const char* text = name ? name.get() : "";
            const std::string typeName = controlVersion < 4 ? FileNamePart(text) : std::string(text);
            if (StreamGood_Kelt(stream))
                control = Control_Kelt::CreateByTypeName(typeName.c_str());
            raw->Seek(mark, GP_Stream::FROM_START);
        }
        if (control == nullptr || !control->Read(stream))
        {
            // Covers both cases, as deleting null does nothing. Controls added from earlier
            // entries remain on the form.
            delete control;
            return false;
        }
        control->SetId(id);
        // After Read, so the rectangle from the form's entry replaces the one the control has by
        // then.
        if (legacy)
            control->SetRect(rect);
        AddControl(control);
    }
    return StreamGood_Kelt(stream);
}

// Writes the layout that Read expects for the newest version, so a change here needs a new record
// version and a matching branch there.
bool Form_Kelt::Write(GP_DataStream& stream) const
{
    stream.WriteInt32(RECORD_VERSION);
    if (!background.Write(stream))
        return false;
    stream.WriteInt32(static_cast<uint32_t>(width));
    stream.WriteInt32(static_cast<uint32_t>(height));
    stream.WriteByte(hasMinimumSize ? 1 : 0);
    if (hasMinimumSize)
    {
        stream.WriteInt32(static_cast<uint32_t>(minimumSize.width));
        stream.WriteInt32(static_cast<uint32_t>(minimumSize.height));
    }
    // Controls with a negative id are not saved. The count must use the same test as the loop
    // below, or the reader would expect the wrong number of entries: ids 3, -1 and 7 give a count
    // of 2.
    const auto written = std::count_if(controls.begin(), controls.end(), [](const Control_Kelt* c) {
        return c->GetId() >= 0;
    });
    stream.WriteInt32(static_cast<uint32_t>(written));
    for (const Control_Kelt* control : controls)
    {
        if (control->GetId() < 0)
            continue;
        stream.WriteInt32(1);
        stream.WriteInt32(static_cast<uint32_t>(control->GetId()));
        stream.WriteString(control->GetTypeName());
        stream.WriteString(control->GetClassName());
        if (!control->Write(stream))
            return false;
    }
    return StreamGood_Kelt(stream);
}

// This and the three mappings below return false without a host and then leave the coordinates
// unchanged.
bool Form_Kelt::MapPointToScreen(GP_Point& point)
{
    return host != nullptr && host->MapPointToScreen(this, point);
}

bool Form_Kelt::MapPointToWindow(GP_Point& point)
{
    return host != nullptr && host->MapPointToWindow(this, point);
}

bool Form_Kelt::MapRectToScreen(GP_Rect& rect)
{
    return host != nullptr && host->MapRectToScreen(this, rect);
}

bool Form_Kelt::MapRectToWindow(GP_Rect& rect)
{
    return host != nullptr && host->MapRectToWindow(this, rect);
}

// Searches from front to back and goes into the child stacks of controls that hold one, with the
// same coordinates. A value control that reports a negative index at the point does not end the
// search, so one beneath it can still be found. valueIndex is set only on a direct hit or by the
// nested search.
Control_Kelt* Form_Kelt::FindValueControlAt(int32_t x, int32_t y, int32_t& valueIndex)
{
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    {
        Control_Kelt* control = *it;
        if (!control->IsEnabled() || !control->GetRect().Contains(x, y))
            continue;
        if (control->IsValueControl())
        {
            const int32_t index = control->GetValueIndexAt(x, y);
            if (index >= 0)
            {
                valueIndex = index;
                return control;
            }
        }
        else if (FormStack_Kelt* stack = control->GetChildStack())
        {
            if (Control_Kelt* found = stack->FindValueControlAt(x, y, valueIndex))
                return found;
        }
    }
    return nullptr;
}

Control_Kelt* Form_Kelt::FindValueControl(int32_t valueIndex)
{
    // -1 stands for no value, so it must not match a control.
    if (valueIndex == -1)
        return nullptr;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
    {
        Control_Kelt* control = *it;
        if (control->IsValueControl())
        {
            if (control->HasValueIndex(valueIndex))
                return control;
        }
        else if (FormStack_Kelt* stack = control->GetChildStack())
        {
            if (Control_Kelt* found = stack->FindValueControl(valueIndex))
                return found;
        }
    }
    return nullptr;
}

// Sends the event to the capturing control or to those under the point, then brings the hover
// state up to date. The frontmost enabled control under the point counts as hovered even if it
// declines the event. While a control has the capture, the hover state rests.
bool Form_Kelt::HandleMouse(uint32_t id, void* param)
{
    if (id == UIA_Event::MOUSE_LEAVE)
    {
        if (hovered != nullptr)
            hovered->HandleEvent(UIA_Event::MOUSE_LEAVE, param);
        hovered = nullptr;
        candidate = nullptr;
        ClearCursorControl();
        return false;
    }
    if (id != UIA_Event::MOUSE_BUTTON && id != UIA_Event::MOUSE_MOVE && id != UIA_Event::MOUSE_WHEEL)
        return false;
    if (param == nullptr)
        return false;
    if (captured != nullptr)
        return captured->HandleEvent(id, param);
    // The records of all three mouse ids have to begin with the point, since they are read through
    // this type.
    const GP_Point point = *static_cast<const GP_Point*>(param);
    // A member and not a local, so that RemoveControl can reset it when a handler removes the very
    // control that was hit.
    candidate = nullptr;
    const bool answer = WalkControls(
        [&](Control_Kelt* c) {
            if (!c->IsEnabled() || c->GetRect().IsEmpty() || !c->GetRect().Contains(point.x, point.y))
                return false;
            if (candidate == nullptr)
                candidate = c;
            return c->HandleEvent(id, param);
        },
        true);
    if (candidate != hovered)
    {
        // The mouse records of enter and leave carry the point of this event.
        UIA_MouseMoveEvent note{point.x, point.y, static_cast<const UIA_MouseMoveEvent*>(param)->modifiers};
        if (hovered != nullptr)
        {
            hovered->HandleEvent(UIA_Event::MOUSE_LEAVE, &note);
            // Cleared between leave and enter: done later, it would wipe out the cursor that the
            // newly entered control has just set.
            ClearCursorControl();
        }
        if (candidate != nullptr)
            candidate->HandleEvent(UIA_Event::MOUSE_ENTER, &note);
        // Read from the member again, as the enter handler may have removed the control; hovered
        // then becomes null.
        hovered = candidate;
    }
    candidate = nullptr;
    return answer;
}

// Moves or stretches the controls by the change in size. The low four bits of the resize flags
// rule the horizontal direction, the next four the vertical. With flags 0x21 and a form going from
// 300x200 to 340x210, a control gets 40 wider and moves down by 10.
void Form_Kelt::ResizeControls(const GP_Size& oldSize)
{
    const int32_t dx = width - oldSize.width;
    const int32_t dy = height - oldSize.height;
    // Each half is rounded by itself, so small steps add up without drift. From 101 to 102 to 103
    // the halves are 50, 51, 51, a shift of 1 in all; halving each step's difference would give 0
    // twice.
    const int32_t hx = width / 2 - oldSize.width / 2;
    const int32_t hy = height / 2 - oldSize.height / 2;
    for (Control_Kelt* control : std::vector<Control_Kelt*>(controls))
    {
        GP_Rect r = control->GetRect();
        bool changed = false;
        auto apply = [&](uint32_t rule, int32_t& low, int32_t& high, int32_t d, int32_t h) {
            switch (rule)
            {
            // Rule 1 stretches by moving the far edge, 2 keeps the distance to the far side, and 3
            // keeps the place relative to the middle. Other values leave the control where it is.
            case 1:
                high += d;
                changed = changed || d != 0;
                break;
            case 2:
                low += d;
                high += d;
                changed = changed || d != 0;
                break;
            case 3:
                low += h;
                high += h;
                changed = changed || h != 0;
                break;
            default:
                break;
            }
        };
        apply(control->GetResizeFlags() & 0xF, r.left, r.right, dx, hx);
        apply((control->GetResizeFlags() >> 4) & 0xF, r.top, r.bottom, dy, hy);
        if (changed)
            control->SetRect(r);
    }
}

Control_Kelt* Form_Kelt::FindControl(int32_t id) const
{
    for (auto it = controls.rbegin(); it != controls.rend(); ++it)
        if ((*it)->GetId() == id)
            return *it;
    return nullptr;
}

void Form_Kelt::SetCapture(Control_Kelt* control)
{
    if (control == captured)
        return;
    // The previous holder is released first, which also tells the host, so that its release comes
    // before the new request.
    ReleaseCapture();
    captured = control;
    if (host != nullptr)
        host->SetCaptureForm(this);
}

void Form_Kelt::ReleaseCapture()
{
    if (captured == nullptr)
        return;
    // Reset before the host is called, so a release coming back from there ends at the test above.
    captured = nullptr;
    if (host != nullptr)
        host->ReleaseCaptureForm();
}

// The countdown starts at the full period, so a new entry does not fire on the very next tick
// unless the period is 0. Entries are not checked for duplicates, and RemoveTimerEntry takes out
// one per call.
void Form_Kelt::AddTimerEntry(Control_Kelt* control, int32_t timerId, int32_t period)
{
    timers.push_back(TimerEntry{control, timerId, period, period, false});
}

void Form_Kelt::RemoveTimerEntry(Control_Kelt* control, int32_t timerId)
{
    auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerEntry& e) {
        // Entries already marked are passed over, so one added again under the same id during a
        // tick can be found and removed.
        return !e.removed && e.control == control && e.timerId == timerId;
    });
    if (it == timers.end())
        return;
    if (tickDepth > 0)
        it->removed = true;
    else
        timers.erase(it);
}

void Form_Kelt::SetBackgroundKind(uint32_t kind)
{
    if (kind == background.GetKind())
        return;
    background.SetKind(kind);
    // A new kind can change transparency and size, which OnLoaded works out again. It also marks
    // the form as loaded and attaches waiting controls.
    OnLoaded();
    InvalidateAll();
}

void Form_Kelt::SetBackgroundPicture(int32_t pictureId)
{
    if (static_cast<uint32_t>(pictureId) == background.GetPictureId())
        return;
    background.SetPicture(static_cast<uint32_t>(pictureId), GetPictureMap(), pictureVariant ? 1 : 0);
    OnLoaded();
    InvalidateAll();
}

// Only stores the limit; the present size is not clamped until SetSize is called with a different
// one. From then on SetSize also moves the controls by their resize flags.
void Form_Kelt::SetMinimumSize(const GP_Size& size)
{
    hasMinimumSize = true;
    minimumSize = size;
}

PictureMap_Kelt* Form_Kelt::GetPictureMap() const
{
    return resources != nullptr ? resources->GetPictureMap() : nullptr;
}

FontMap_Kelt* Form_Kelt::GetFontMap() const
{
    return resources != nullptr ? resources->GetFontMap() : nullptr;
}

// Resets the pointers without a call to the host, unlike ReleaseCapture and ClearCursorControl.
void Form_Kelt::ForgetControlReferences()
{
    captured = nullptr;
    hovered = nullptr;
    candidate = nullptr;
    cursorControl = nullptr;
}

void Form_Kelt::RegisterFormClass(const char* name, FormFactory factory)
{
    FormRegistry().Add(name, factory);
}

// Returns a new form from the registered factory, or null for an unknown name.
Form_Kelt* Form_Kelt::CreateFormByClassName(const char* name)
{
    const auto* entry = FormRegistry().Find(name);
    return entry != nullptr ? entry->factory() : nullptr;
}

void Form_Kelt::ClearFormRegistry()
{
    FormRegistry().Clear();
}

size_t Form_Kelt::GetFormRegistrySize()
{
    return FormRegistry().Size();
}
