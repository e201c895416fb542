/*
 * Implements the recording side of the form tests. Each event that reaches a probe is appended to
 * one shared journal, which IdsOf filters by receiver; SetUp and TearDown empty it along with both
 * registries, so no test sees another's events or types.
 */
#include "tests/kelt/Forms/FormFixtures.h"

#include "gp/src/Common/GP_DataStream.h"

namespace kelttest
{

std::vector<SeenEvent>& Journal()
{
    static std::vector<SeenEvent> journal;
    return journal;
}

bool ProbeControl::OnEvent(uint32_t eventId, void* param)
{
    SeenEvent seen{this, eventId, 0, 0};
    // The cast relies on the records of these ids starting with a point; other events keep 0, 0.
    if (param != nullptr && ((eventId >= 1000 && eventId <= 1099) || eventId == 100003))
    {
        seen.x = static_cast<const GP_Point*>(param)->x;
        seen.y = static_cast<const GP_Point*>(param)->y;
    }
    // Recorded before the callback runs, so events the callback triggers come later in the
    // journal.
    Journal().push_back(seen);
    if (eventId == UIA_Event::TIMER)
        ++ticks;
    if (onEvent)
        onEvent(eventId);
    // The base runs for its effects and its result is dropped; the answer depends on takes alone.
    Control_Kelt::OnEvent(eventId, param);
    return takes.count(eventId) != 0;
}

void ProbeControl::DrawContent(UIA_PixelSurface& surface)
{
    ++draws;
    surface.FillRect(rect.left, rect.top, rect.Width(), rect.Height(), colour);
    if (onDraw)
        onDraw();
}

std::vector<uint32_t> IdsOf(const void* who)
{
    std::vector<uint32_t> ids;
    for (const SeenEvent& e : Journal())
        if (e.who == who)
            ids.push_back(e.id);
    return ids;
}

void FormTestBase::SetUp()
{
    ASSERT_TRUE(GP_AcquireRegionNodePool());
    Journal().clear();
    Control_Kelt::ClearRegistry();
    Form_Kelt::ClearFormRegistry();
    Control_Kelt::RegisterType(ProbeControl::TypeName(), &ProbeControl::Create);
}

void FormTestBase::TearDown()
{
    Journal().clear();
    Control_Kelt::ClearRegistry();
    Form_Kelt::ClearFormRegistry();
    GP_ReleaseRegionNodePool();
}

Form_Kelt* Sized(int32_t width, int32_t height, bool load)
{
    auto* form = new Form_Kelt;
    form->SetSize({width, height});
    if (load)
        form->OnLoaded();
    return form;
}

std::vector<uint8_t> FormRecord(const Form_Kelt& form)
{
    return Record([&](GP_DataStream& s) { return form.Write(s); });
}

} // namespace kelttest
