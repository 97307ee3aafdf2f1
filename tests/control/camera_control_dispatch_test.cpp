#include <gtest/gtest.h>

#include "tests/control/camera_control_test_support.h"

namespace {

TEST(CameraControlDispatch, ANewControlHasItsInitialValues)
{
    TestControl control;
    IVormelMP4IPCameraControl* p = control.pControl.Get();
    VARIANT_BOOL bValue = 0;
    ASSERT_EQ(p->get_EnableResize(&bValue), S_OK);
    EXPECT_EQ(bValue, VARIANT_TRUE);
    ASSERT_EQ(p->get_Enabled(&bValue), S_OK);
    EXPECT_EQ(bValue, VARIANT_TRUE);
    OLE_COLOR clr = 0x123456;
    ASSERT_EQ(p->get_BackColor(&clr), S_OK);
    EXPECT_EQ(clr, 0x00000000u) << "black until the container gives a colour";
    CBstr text;
    ASSERT_EQ(p->get_URL(text.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(text);
    EXPECT_EQ(text.View(), u"");
    ASSERT_EQ(p->get_Caption(text.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(text.View(), u"Vormel MP4 IP Camera Control");
    ASSERT_EQ(p->GetSupportedFormats(text.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(text.View(), u"H264;MPEG4;MJPEG");
    LONG nValue = -1;
    ASSERT_EQ(p->GetVideoWidth(&nValue), S_OK);
    EXPECT_EQ(nValue, 0);
    ASSERT_EQ(p->GetVideoHeight(&nValue), S_OK);
    EXPECT_EQ(nValue, 0);
    ASSERT_EQ(p->get_HWND(&nValue), S_OK);
    EXPECT_EQ(nValue, 0);
    EXPECT_EQ(control.As<IPersistStreamInit>()->IsDirty(), S_FALSE);
    EXPECT_EQ(control.pObject->m_nStreamState.load(), 0);
    EXPECT_EQ(control.pObject->m_connectParams.nTimeout, 20);
    EXPECT_EQ(control.pObject->m_connectParams.nPort, 0);
}

TEST(CameraControlDispatch, NullOutPointersGiveInvalidArgForTheClassAndPointerForStockProperties)
{
    TestControl control;
    IVormelMP4IPCameraControl* p = control.pControl.Get();
    EXPECT_EQ(p->get_URL(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->get_EnableResize(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->GetVideoWidth(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->GetVideoHeight(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->GetControlVersion(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->GetSupportedFormats(nullptr), E_INVALIDARG);
    EXPECT_EQ(p->get_BackColor(nullptr), E_POINTER);
    EXPECT_EQ(p->get_Enabled(nullptr), E_POINTER);
    EXPECT_EQ(p->get_Caption(nullptr), E_POINTER);
    EXPECT_EQ(p->get_HWND(nullptr), E_POINTER);
}

struct MemberCase {
    const char16_t* pszName;
    DISPID dispid;
    bool bHasGet;
    bool bHasPut;
    VARTYPE vt;
    HRESULT hrGet;
};

// The dispatch interface as a script sees it.
const MemberCase kMembers[] = {
    {u"BackColor", -501, true, true, VT_UI4, S_OK},
    {u"Enabled", -514, true, true, VT_BOOL, S_OK},
    {u"HWND", -515, true, false, VT_I4, S_OK},
    {u"Caption", -518, true, true, VT_BSTR, S_OK},
    {u"URL", 1, true, true, VT_BSTR, S_OK},
    {u"EnableResize", 2, true, true, VT_BOOL, S_OK},
    {u"GetVideoWidth", 3, true, false, VT_I4, S_OK},
    {u"GetVideoHeight", 4, true, false, VT_I4, S_OK},
    {u"GetControlVersion", 5, true, false, VT_UI4, S_OK}, // the program holds the library's resources
    {u"GetSupportedFormats", 6, true, false, VT_BSTR, S_OK},
};

std::u16string Recase(const char16_t* psz, bool bUpper)
{
    std::u16string text(psz);
    for (char16_t& c : text) {
        if (bUpper && c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (!bUpper && c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

TEST(CameraControlDispatch, EveryMemberIsFoundByNameInAnyCaseAndGivesItsType)
{
    TestControl control;
    const ComPtr<IDispatch> pDispatch = control.As<IDispatch>();
    for (const MemberCase& member : kMembers) {
        SCOPED_TRACE(std::string(member.pszName, member.pszName + std::char_traits<char16_t>::length(member.pszName)));
        for (const std::u16string& name :
             {std::u16string(member.pszName), Recase(member.pszName, true), Recase(member.pszName, false)}) {
            LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
            DISPID dispid = 0;
            ASSERT_EQ(pDispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK);
            EXPECT_EQ(dispid, member.dispid);
        }
        for (WORD wFlags : {WORD(DISPATCH_METHOD | DISPATCH_PROPERTYGET), DISPATCH_PROPERTYGET, DISPATCH_METHOD}) {
            CVariant result;
            EXPECT_EQ(InvokeGet(pDispatch.Get(), member.dispid, &result, wFlags), member.hrGet);
            if (SUCCEEDED(member.hrGet)) {
                EXPECT_EQ(result.vt, member.vt);
            }
        }
        if (member.bHasPut)
            continue;
        CVariant value = NumberVariant(VT_I4, 1);
        EXPECT_EQ(InvokePut(pDispatch.Get(), member.dispid, value), DISP_E_MEMBERNOTFOUND) << "read-only";
    }
}

TEST(CameraControlDispatch, PutsConvertTheirArgumentAndGetsReturnTheValue)
{
    TestControl control;
    const ComPtr<IDispatch> pDispatch = control.As<IDispatch>();
    CVariant color = TextVariant(u"255");
    ASSERT_EQ(InvokePut(pDispatch.Get(), DISPID_BACKCOLOR, color), S_OK);
    CVariant result;
    ASSERT_EQ(InvokeGet(pDispatch.Get(), DISPID_BACKCOLOR, &result), S_OK);
    EXPECT_EQ(result.ulVal, 255u);

    CVariant enabled = NumberVariant(VT_I4, 0);
    ASSERT_EQ(InvokePut(pDispatch.Get(), DISPID_ENABLED, enabled), S_OK);
    ASSERT_EQ(InvokeGet(pDispatch.Get(), DISPID_ENABLED, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);

    BSTR caption = SysAllocString(u"by reference");
    CVariant byRef;
    byRef.vt = VT_BYREF | VT_BSTR;
    byRef.pbstrVal = &caption;
    ASSERT_EQ(InvokePut(pDispatch.Get(), DISPID_CAPTION, byRef), S_OK);
    SysFreeString(caption);
    CVariant text;
    ASSERT_EQ(InvokeGet(pDispatch.Get(), DISPID_CAPTION, &text), S_OK);
    EXPECT_EQ(BstrView(text.bstrVal), u"by reference");
}

TEST(CameraControlDispatch, ErrorsNameWhatIsWrong)
{
    TestControl control;
    const ComPtr<IDispatch> pDispatch = control.As<IDispatch>();
    IDispatch* p = pDispatch.Get();

    LPOLESTR names[] = {const_cast<LPOLESTR>(u"NoSuchMember"), const_cast<LPOLESTR>(u"x")};
    DISPID ids[2] = {7, 7};
    EXPECT_EQ(p->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    names[0] = const_cast<LPOLESTR>(u"URL");
    EXPECT_EQ(p->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME) << "no named parameters";
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(p->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);

    CVariant result;
    EXPECT_EQ(InvokeGet(p, 99, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(InvokeGet(p, 1, &result, DISPATCH_PROPERTYPUT), DISP_E_PARAMNOTFOUND);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(p->Invoke(1, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(p->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr), E_INVALIDARG);

    CVariant argument = NumberVariant(VT_I4, 1);
    DISPPARAMS oneArgument{&argument, nullptr, 1, 0};
    EXPECT_EQ(p->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &oneArgument, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(p->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &oneArgument, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND)
        << "a put needs the DISPID_PROPERTYPUT named argument";
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS namedGet{&argument, &named, 1, 1};
    EXPECT_EQ(p->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &namedGet, &result, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    CVariant two[2] = {NumberVariant(VT_I4, 1), NumberVariant(VT_I4, 2)};
    DISPPARAMS twoArguments{two, &named, 2, 1};
    EXPECT_EQ(p->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &twoArguments, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);

    UINT uArgErr = 99;
    CVariant word = TextVariant(u"red");
    EXPECT_EQ(InvokePut(p, DISPID_BACKCOLOR, word, &uArgErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(uArgErr, 0u);
    CVariant negative = NumberVariant(VT_I4, -1);
    EXPECT_EQ(InvokePut(p, DISPID_BACKCOLOR, negative, &uArgErr), DISP_E_OVERFLOW);
    CVariant nothing;
    nothing.vt = VT_NULL;
    EXPECT_EQ(InvokePut(p, 1, nothing, &uArgErr), DISP_E_TYPEMISMATCH);
    OLE_COLOR clr = 1;
    ASSERT_EQ(control.pControl->get_BackColor(&clr), S_OK);
    EXPECT_EQ(clr, 0u) << "a failed coercion changes nothing";

    auto pSink = RecordingSink::Create();
    pSink->m_bRefuse = true;
    AdvisePropertySink(control, pSink.Get());
    CVariant caption = TextVariant(u"refused");
    EXPECT_EQ(InvokePut(p, DISPID_CAPTION, caption), S_FALSE) << "the operation's own result comes back";
}

} // namespace
