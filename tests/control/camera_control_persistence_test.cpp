/*
 * Tests the control's stream persistence. Save writes the extent, back colour, caption and Enabled
 * flag. Load restores them through the property puts, leaves URL and EnableResize untouched and
 * leaves the control clean. Damaged or cut streams fail without changing anything a container can
 * see. Observe gathers the saved bytes, the two unsaved properties and the dirty state into one
 * comparable value, so one equality check covers all of them before and after a load.
 */
#include <gtest/gtest.h>

#include "tests/control/camera_control_test_support.h"

namespace {

// A failed stream creation is recorded as a test failure, and the returned pointer is then empty.
ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    ComPtr<IStream> pStream;
    EXPECT_EQ(CreateMemoryStream(bytes.data(), bytes.size(), pStream.ReleaseAndGetAddressOf()), S_OK);
    return pStream;
}

// What the container sees of the control: the saved bytes plus the two properties that are not
// saved.
struct Observed {
    std::vector<BYTE> saved;
    std::u16string strURL;
    VARIANT_BOOL bEnableResize;
    HRESULT hrDirty;

    // The defaulted equality compares all four fields, so two results of Observe can be compared
    // whole.
    bool operator==(const Observed&) const = default;
};

Observed Observe(const TestControl& control)
{
    // bEnableResize starts at 0 in case get_EnableResize leaves it unset. The URL and EnableResize
    // fields are filled in below.
    Observed observed{SavedBytes(control), {}, 0, control.As<IPersistStreamInit>()->IsDirty()};
    CBstr url;
    control.pControl->get_URL(url.ReleaseAndGetAddressOf());
    observed.strURL = url.View();
    control.pControl->get_EnableResize(&observed.bEnableResize);
    return observed;
}

OLE_COLOR ReadBackColor(const TestControl& control)
{
    OLE_COLOR clr = 0;
    control.pControl->get_BackColor(&clr);
    return clr;
}

// Gives the four persisted properties values a new control doesn't have. The extent 12345 x 678
// and the colour 0x00C0FFEE are checked again after loading.
void SetUpProperties(TestControl& control, std::u16string_view caption)
{
    SIZEL extent{12345, 678};
    ASSERT_EQ(control.As<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    ASSERT_EQ(control.pControl->put_BackColor(0x00C0FFEE), S_OK);
    ASSERT_EQ(control.pControl->put_Enabled(VARIANT_FALSE), S_OK);
    CBstr text(caption);
    ASSERT_EQ(control.pControl->put_Caption(text.Get()), S_OK);
}

TEST(CameraControlPersistence, SaveAndLoadCarryTheExtentColourCaptionAndEnabled)
{
    // The captions cover empty text, a character outside the Basic Multilingual Plane that needs a
    // surrogate pair, and 65536 characters. The damaged-stream test shows that 65537 characters
    // are refused.
    const std::u16string captions[] = {u"", u"Eingang S\u00FCd \u2013 Kamera \U0001F4F7",
                                       std::u16string(65536, u'\u00E9')};
    for (const std::u16string& caption : captions) {
        // The trace shows the caption's size, not its text, because the long caption would flood
        // the output.
        SCOPED_TRACE(caption.size());
        TestControl source;
        SetUpProperties(source, caption);
        const ComPtr<IPersistStreamInit> pSource = source.As<IPersistStreamInit>();
        EXPECT_EQ(pSource->IsDirty(), S_OK);

        ComPtr<IStream> pStream;
        ASSERT_EQ(CreateMemoryStream(nullptr, 0, pStream.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(pSource->Save(pStream.Get(), FALSE), S_OK);
        // A Save with FALSE must keep the flag set; only the second Save, with TRUE, clears it.
        EXPECT_EQ(pSource->IsDirty(), S_OK) << "saved without clearing";
        // Rewinding makes the second Save overwrite the first from offset 0. Both writes are the
        // same bytes, so the stream holds exactly one copy.
        ASSERT_EQ(pStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(pSource->Save(pStream.Get(), TRUE), S_OK);
        EXPECT_EQ(pSource->IsDirty(), S_FALSE);
        const std::vector<BYTE> bytes = StreamBytes(pStream.Get());
        ULARGE_INTEGER sizeMax{};
        ASSERT_EQ(pSource->GetSizeMax(&sizeMax), S_OK);
        // GetSizeMax must report the exact saved size, not only an upper bound.
        EXPECT_EQ(sizeMax.QuadPart, bytes.size());

        TestControl target;
        // The target gets URL and EnableResize values of its own, to prove that Load leaves the
        // unsaved properties alone.
        target.pObject->m_strURL = u"http://127.0.0.1/kept";
        ASSERT_EQ(target.pControl->put_EnableResize(VARIANT_FALSE), S_OK);
        auto pSink = RecordingSink::Create();
        AdvisePropertySink(target, pSink.Get());
        ASSERT_EQ(target.As<IPersistStreamInit>()->Load(StreamOf(bytes).Get()), S_OK);

        SIZEL extent{};
        ASSERT_EQ(target.As<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
        EXPECT_EQ(extent.cx, 12345);
        EXPECT_EQ(extent.cy, 678);
        const Observed loaded = Observe(target);
        EXPECT_EQ(loaded.saved, bytes);
        EXPECT_EQ(loaded.strURL, u"http://127.0.0.1/kept");
        EXPECT_EQ(loaded.bEnableResize, VARIANT_FALSE);
        EXPECT_EQ(loaded.hrDirty, S_FALSE) << "a loaded control matches its stream";
        EXPECT_EQ(ReadBackColor(target), 0x00C0FFEEu);
        // -501, -518 and -514 are the standard DISPIDs of BackColor, Caption and Enabled. Each one
        // goes RequestEdit then Changed, and restoring the extent raises no property event.
        EXPECT_EQ(pSink->m_events, (std::vector<std::string>{"RequestEdit -501", "Changed -501", "RequestEdit -518",
                                                             "Changed -518", "RequestEdit -514", "Changed -514"}))
            << "loading goes through the dispatch puts";
    }
}

TEST(CameraControlPersistence, NewObjectsAreDirtyAndNullStreamsAreRefused)
{
    TestControl control;
    const ComPtr<IPersistStreamInit> pPersist = control.As<IPersistStreamInit>();
    EXPECT_EQ(pPersist->InitNew(), S_OK);
    EXPECT_EQ(pPersist->IsDirty(), S_OK);
    // Each null pointer argument is refused with E_POINTER.
    EXPECT_EQ(pPersist->Load(nullptr), E_POINTER);
    EXPECT_EQ(pPersist->Save(nullptr, TRUE), E_POINTER);
    EXPECT_EQ(pPersist->GetSizeMax(nullptr), E_POINTER);
    CLSID clsid{};
    EXPECT_EQ(control.As<IPersistStorage>()->GetClassID(&clsid), S_OK);
    // The dirty flag set by InitNew through IPersistStreamInit is also visible through
    // IPersistStorage.
    EXPECT_EQ(control.As<IPersistStorage>()->IsDirty(), S_OK) << "one dirty flag for both persistence interfaces";
}

// Overwrites in place. The caller must keep nOffset plus the patch length within the vector.
void Patch(std::vector<BYTE>& bytes, size_t nOffset, std::initializer_list<BYTE> patch)
{
    std::copy(patch.begin(), patch.end(), bytes.begin() + nOffset);
}

TEST(CameraControlPersistence, DamagedStreamsFailAndLeaveTheControlAsItWas)
{
    TestControl source;
    SetUpProperties(source, u"Yard");
    const std::vector<BYTE> good = SavedBytes(source);
    // Layout: tag 0..3, _cx 4..9, _cy 10..15, BackColor 16..21, Caption 22..(27 + 8), Enabled after.
    const size_t nCaption = 22;
    // The caption field is 2 bytes of type, 4 bytes of length and 8 bytes for "Yard" (four UTF-16
    // units). So Enabled starts at 22 + 14 = 36, and the stream is 40 bytes long.
    const size_t nEnabled = nCaption + 6 + 8;
    ASSERT_EQ(good.size(), nEnabled + 4);

    struct Damage {
        const char* pszName;
        std::vector<BYTE> bytes;
    };
    std::vector<Damage> damages;
    auto damaged = [&](const char* pszName, size_t nOffset, std::initializer_list<BYTE> patch) {
        std::vector<BYTE> bytes = good;
        Patch(bytes, nOffset, patch);
        damages.push_back({pszName, bytes});
    };
    damaged("wrong tag", 0, {'X'});
    // Each field begins with a two-byte VARTYPE. Replacing it checks that Load tests the exact
    // type.
    damaged("_cx not VT_UI4", 4, {VT_I4, 0});
    damaged("_cy not VT_UI4", 10, {VT_BSTR, 0});
    damaged("BackColor as VT_I4", 16, {VT_I4, 0});
    damaged("Caption not text", nCaption, {VT_I4, 0});
    damaged("Enabled as VT_I2", nEnabled, {VT_I2, 0});
    // The caption length counts bytes. 7 is odd, so it is not a whole number of UTF-16 units.
    // 0x00020002 = 131074 bytes, which is 65537 characters. 0x1000 = 4096 bytes runs past the
    // 40-byte stream.
    damaged("odd caption length", nCaption + 2, {7, 0, 0, 0});
    damaged("caption of 64 Ki + 1 characters", nCaption + 2, {2, 0, 2, 0});
    damaged("huge caption length", nCaption + 2, {0xFE, 0xFF, 0xFF, 0xFF});
    damaged("caption longer than the stream", nCaption + 2, {0x00, 0x10, 0, 0});
    // Every proper prefix of the good stream, from 0 to 39 bytes, must fail as well.
    for (size_t nLength = 0; nLength < good.size(); ++nLength)
        damages.push_back({"cut", std::vector<BYTE>(good.begin(), good.begin() + nLength)});

    TestControl target;
    target.pObject->m_strURL = u"http://127.0.0.1/kept";
    // "Before" differs from "Yard", so a partly applied load would show up in the saved bytes.
    ASSERT_EQ(target.pControl->put_Caption(CBstr(u"Before").Get()), S_OK);
    auto pSink = RecordingSink::Create();
    AdvisePropertySink(target, pSink.Get());
    const Observed before = Observe(target);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(damage.pszName) + ", " + std::to_string(damage.bytes.size()) + " bytes");
        EXPECT_TRUE(FAILED(target.As<IPersistStreamInit>()->Load(StreamOf(damage.bytes).Get())));
        EXPECT_EQ(Observe(target), before);
        // The sink must stay empty across every damaged load, so no put may run before the whole
        // stream has been checked.
        EXPECT_TRUE(pSink->m_events.empty());
    }
    // Loading the good stream last confirms that the target still accepts valid input after all
    // the failures.
    ASSERT_EQ(target.As<IPersistStreamInit>()->Load(StreamOf(good).Get()), S_OK) << "the undamaged stream loads";
}

} // namespace
