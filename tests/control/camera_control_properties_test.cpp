/*
 * Tests the control's stock properties. Each put of BackColor, Enabled or Caption asks the
 * property sink, applies the value, reports the change and then notifies the view and data sinks.
 * Frozen events suppress the property-sink calls but not the change itself. Other tests cover
 * nested freezing, how Enabled and EnableResize read back, whole copying of captions, quick
 * activation from a container, consistent reads of the displayed size across threads, and stream
 * parts that are ignored.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/control/camera_control_test_support.h"
#include "tests/support/wait_helpers.h"

namespace {

// Describes one stock property: its put, a reader that gives the value as text, and the expected
// text before and after the put.
struct StockCase {
    const char* pszName;
    DISPID dispid;
    HRESULT (*put)(IVormelMP4IPCameraControl*);
    // The value as text after the put (put applied) and before it (refused).
    std::string (*read)(IVormelMP4IPCameraControl*);
    std::string strBefore;
    std::string strAfter;
};

std::string ReadColor(IVormelMP4IPCameraControl* p)
{
    OLE_COLOR clr = 0;
    p->get_BackColor(&clr);
    return std::to_string(clr);
}

std::string ReadEnabled(IVormelMP4IPCameraControl* p)
{
    VARIANT_BOOL b = 0;
    p->get_Enabled(&b);
    return std::to_string(b);
}

std::string ReadCaption(IVormelMP4IPCameraControl* p)
{
    CBstr caption;
    p->get_Caption(caption.ReleaseAndGetAddressOf());
    return std::string(caption.View().begin(), caption.View().end());
}

// The before values are those of a new control: colour 0, Enabled as VARIANT_TRUE (-1), and the
// default caption.
const StockCase kStock[] = {
    {"BackColor", DISPID_BACKCOLOR, [](IVormelMP4IPCameraControl* p) { return p->put_BackColor(0x000000FF); },
     ReadColor, "0", "255"},
    {"Enabled", DISPID_ENABLED, [](IVormelMP4IPCameraControl* p) { return p->put_Enabled(VARIANT_FALSE); }, ReadEnabled,
     "-1", "0"},
    {"Caption", DISPID_CAPTION,
     [](IVormelMP4IPCameraControl* p) {
         CBstr caption(u"Gate");
         return p->put_Caption(caption.Get());
     },
     ReadCaption, "Vormel MP4 IP Camera Control", "Gate"},
};

enum class SinkMode { Accepts, Refuses, RefusesButFrozen };

struct ModeCase {
    const char* pszName;
    SinkMode mode;
    HRESULT hr;
    bool bApplied;
};

// A refusing sink makes the put return S_FALSE and keep the old value. While events are frozen the
// sink is not asked at all, so the put succeeds.
const ModeCase kModes[] = {
    {"accepting sink", SinkMode::Accepts, S_OK, true},
    {"refusing sink", SinkMode::Refuses, S_FALSE, false},
    {"refusing sink, events frozen", SinkMode::RefusesButFrozen, S_OK, true},
};

// RequestEdit comes before Changed, and Changed comes before ViewChange and DataChange. A refused
// edit stops after RequestEdit, and frozen events drop only the property-sink calls.
std::vector<std::string> ExpectedEvents(SinkMode mode, DISPID dispid)
{
    const std::string id = std::to_string(dispid);
    switch (mode) {
    case SinkMode::Accepts:
        return {"RequestEdit " + id, "Changed " + id, "ViewChange", "DataChange"};
    case SinkMode::Refuses:
        return {"RequestEdit " + id};
    case SinkMode::RefusesButFrozen:
        return {"ViewChange", "DataChange"};
    }
    // Reached only for a value outside the enum; returning empty keeps every path returning.
    return {};
}

TEST(CameraControlStockProperties, PutsAskChangeNotifyRedrawAndAdviseInOrder)
{
    for (const StockCase& stock : kStock) {
        for (const ModeCase& mode : kModes) {
            SCOPED_TRACE(std::string(stock.pszName) + ", " + mode.pszName);
            TestControl control;
            auto pSink = RecordingSink::Create();
            // Both refusing modes set m_bRefuse; only the frozen mode also calls FreezeEvents.
            pSink->m_bRefuse = mode.mode != SinkMode::Accepts;
            AdvisePropertySink(control, pSink.Get());
            AdviseViewAndData(control, pSink.Get());
            if (mode.mode == SinkMode::RefusesButFrozen) {
                ASSERT_EQ(control.As<IOleControl>()->FreezeEvents(TRUE), S_OK);
            }

            EXPECT_EQ(stock.put(control.pControl.Get()), mode.hr);
            EXPECT_EQ(pSink->m_events, ExpectedEvents(mode.mode, stock.dispid));
            EXPECT_EQ(stock.read(control.pControl.Get()), mode.bApplied ? stock.strAfter : stock.strBefore);
            // The dirty flag follows whether the value was applied, so a refused put leaves a new
            // control clean.
            EXPECT_EQ(control.As<IPersistStreamInit>()->IsDirty(), mode.bApplied ? S_OK : S_FALSE);
        }
    }
}

TEST(CameraControlStockProperties, FreezingNestsAndThawingRestoresTheNotifications)
{
    TestControl control;
    auto pSink = RecordingSink::Create();
    AdvisePropertySink(control, pSink.Get());
    const ComPtr<IOleControl> pOleControl = control.As<IOleControl>();
    // Freezes nest as a count: two TRUEs and one FALSE leave the control frozen once.
    pOleControl->FreezeEvents(TRUE);
    pOleControl->FreezeEvents(TRUE);
    pOleControl->FreezeEvents(FALSE);
    control.pControl->put_BackColor(1);
    EXPECT_TRUE(pSink->m_events.empty()) << "still frozen once";
    pOleControl->FreezeEvents(FALSE);
    // A thaw past zero must not leave events frozen; the next put still notifies.
    pOleControl->FreezeEvents(FALSE);
    control.pControl->put_BackColor(2);
    EXPECT_EQ(pSink->m_events, (std::vector<std::string>{"RequestEdit -501", "Changed -501"}));
}

TEST(CameraControlStockProperties, EnabledReadsBackAsTrueAndEnableResizeAsStored)
{
    TestControl control;
    IVormelMP4IPCameraControl* p = control.pControl.Get();
    VARIANT_BOOL bValue = 0;
    // 1 is true but is not VARIANT_TRUE. The getter reports VARIANT_TRUE while the field keeps the
    // 1.
    ASSERT_EQ(p->put_Enabled(1), S_OK);
    ASSERT_EQ(p->get_Enabled(&bValue), S_OK);
    EXPECT_EQ(bValue, VARIANT_TRUE);
    EXPECT_EQ(control.pObject->m_bEnabled, 1) << "stored as given";

    TestControl fresh;
    p = fresh.pControl.Get();
    // Unlike Enabled, EnableResize reads back exactly as stored, and setting it never marks the
    // control dirty.
    ASSERT_EQ(p->put_EnableResize(1), S_OK);
    ASSERT_EQ(p->get_EnableResize(&bValue), S_OK);
    EXPECT_EQ(bValue, 1);
    ASSERT_EQ(p->put_EnableResize(VARIANT_FALSE), S_OK);
    ASSERT_EQ(p->get_EnableResize(&bValue), S_OK);
    EXPECT_EQ(bValue, VARIANT_FALSE);
    EXPECT_EQ(fresh.As<IPersistStreamInit>()->IsDirty(), S_FALSE) << "EnableResize is not persisted";
}

TEST(CameraControlStockProperties, CaptionsAreCopiedWhole)
{
    TestControl control;
    // The embedded zero checks that the caption keeps its BSTR length instead of stopping at the
    // first null.
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR caption = SysAllocStringLen(text, 3);
    ASSERT_EQ(control.pControl->put_Caption(caption), S_OK);
    // Changing the caller's string after the put must not change the stored caption. get_Caption
    // must return a separate copy.
    caption[0] = u'z';
    CBstr read;
    ASSERT_EQ(control.pControl->get_Caption(read.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(read.View(), std::u16string_view(text, 3));
    EXPECT_NE(read.Get(), control.pObject->m_bstrCaption.Get());
    SysFreeString(caption);

    // A null BSTR is taken as empty text.
    ASSERT_EQ(control.pControl->put_Caption(nullptr), S_OK);
    ASSERT_EQ(control.pControl->get_Caption(read.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(read.View(), u"");
}

TEST(CameraControlStockProperties, QuickActivationTakesTheContainerColourThenTheSite)
{
    TestControl control;
    auto pSink = RecordingSink::Create();
    QACONTAINER container{};
    container.cbSize = sizeof(container);
    // Taking this colour must raise no notifications and leave the control clean.
    container.colorBack = 0x00336699;
    container.pPropertyNotifySink = pSink.Get();
    container.pAdviseSink = pSink.Get();
    QACONTROL result{};
    result.cbSize = sizeof(result);
    ASSERT_EQ(control.As<IQuickActivate>()->QuickActivate(&container, &result), S_OK);
    OLE_COLOR clr = 0;
    ASSERT_EQ(control.pControl->get_BackColor(&clr), S_OK);
    EXPECT_EQ(clr, 0x00336699u);
    // The misc status is compared as a plain number. A nonzero cookie shows that the container's
    // property sink was connected.
    EXPECT_EQ(result.dwMiscStatus, 131473u);
    EXPECT_NE(result.dwPropNotifyCookie, 0u);
    EXPECT_TRUE(pSink->m_events.empty()) << "the container's colour is taken without notifications";
    EXPECT_EQ(control.As<IPersistStreamInit>()->IsDirty(), S_FALSE);

    control.pControl->put_Enabled(VARIANT_FALSE);
    // Only ViewChange follows the property events here, with no DataChange.
    EXPECT_EQ(pSink->m_events, (std::vector<std::string>{"RequestEdit -514", "Changed -514", "ViewChange"}))
        << "the container's sinks were connected";

    // A cbSize of 8 is refused with E_INVALIDARG before the colour is taken, so the earlier colour
    // stays.
    container.cbSize = 8;
    container.colorBack = 0x00FFFFFF;
    EXPECT_EQ(control.As<IQuickActivate>()->QuickActivate(&container, &result), E_INVALIDARG);
    ASSERT_EQ(control.pControl->get_BackColor(&clr), S_OK);
    EXPECT_EQ(clr, 0x00336699u);
    EXPECT_EQ(control.As<IQuickActivate>()->QuickActivate(nullptr, &result), E_POINTER);
}

TEST(CameraControlStockProperties, TheDisplayedSizeIsNeverReadTorn)
{
    TestControl control;
    VormelMP4IPCameraControl* pObject = control.pObject;
    std::atomic<bool> bStop{false};
    // A renderer that alternates between two sizes, each pair written at once.
    std::thread renderer([&] {
        for (int i = 0; !bStop; ++i)
            pObject->SetDisplaySize(i % 2 ? 640 : 320, i % 2 ? 480 : 240);
    });
    // Waits until the renderer has written a size, so the reads below overlap its writes.
    EXPECT_TRUE(PollUntil([&] {
        LONG nWidth = 0;
        return control.pControl->GetVideoWidth(&nWidth) == S_OK && nWidth != 0;
    }));
    for (int i = 0; i < 20000; ++i) {
        LONG nWidth = 0;
        LONG nHeight = 0;
        pObject->GetDisplaySize(nWidth, nHeight);
        // Both sizes are 4:3, so a mixed pair such as 640 x 240 breaks the ratio (1920 against
        // 960). A 0 x 0 read would pass.
        if (nWidth * 3 != nHeight * 4) {
            ADD_FAILURE() << "torn: " << nWidth << " x " << nHeight;
            break;
        }
    }
    bStop = true;
    renderer.join();
    LONG nWidth = 0;
    ASSERT_EQ(control.pControl->GetVideoWidth(&nWidth), S_OK);
    // Once the renderer has stopped, the width is one of the two values it wrote.
    EXPECT_TRUE(nWidth == 320 || nWidth == 640);
}

TEST(CameraControlStockProperties, StreamPartsOfOtherKindsAreIgnored)
{
    TestControl control;
    const BYTE part[] = {0x00, 0x00, 0x01, 0xB6};
    // The result depends on the third argument (2 gives 1, -1 gives -2), while the stream state
    // and the source buffer stay untouched.
    EXPECT_EQ(control.pObject->OnFrameReceived(part, sizeof(part), 2), 1);
    EXPECT_EQ(control.pObject->OnFrameReceived(part, sizeof(part), -1), -2);
    EXPECT_EQ(control.pObject->m_nStreamState.load(), 0);
    EXPECT_EQ(control.pObject->m_pSourceBuffer, nullptr);
}

} // namespace
