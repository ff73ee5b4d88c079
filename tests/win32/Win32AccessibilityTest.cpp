// The window as a screen reader finds it through the system's accessibility
// layer (MSAA): a label stands just before the control it names, the system
// names the buttons and the password box, and the window names the rest.
#include "WindowFixture.h"

#include "forms/win32/Win32Native.h"

#include <oleacc.h>

#include <string>

using namespace test;

namespace {

HWND Hwnd(const forms::TControl* control)
{
    return control->Native().hwnd;
}

// What the system's accessible object for a control says of it.
struct Accessible {
    explicit Accessible(HWND hwnd)
    {
        // __uuidof, not IID_IAccessible: the import library exports that name
        // as data, and a static link would hand out its thunk instead.
        result = AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object));
    }
    ~Accessible()
    {
        if (object != nullptr)
            object->Release();
    }
    Accessible(const Accessible&) = delete;
    Accessible& operator=(const Accessible&) = delete;

    // An empty text for a property the object does not have.
    std::wstring Text(HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*), HRESULT* status = nullptr)
    {
        BSTR text = nullptr;
        const HRESULT got = (object->*get)(Self(), &text);
        if (status != nullptr)
            *status = got;
        std::wstring copy = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
        SysFreeString(text);
        return copy;
    }
    long Role()
    {
        VARIANT role;
        VariantInit(&role);
        object->get_accRole(Self(), &role);
        return role.vt == VT_I4 ? role.lVal : -1;
    }
    long State()
    {
        VARIANT state;
        VariantInit(&state);
        object->get_accState(Self(), &state);
        return state.vt == VT_I4 ? state.lVal : 0;
    }

    static VARIANT Self()
    {
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        return self;
    }

    HRESULT result = E_FAIL;
    IAccessible* object = nullptr;
};

class AccessibilityTest : public WindowTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        WindowTest::SetUp();
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        CoUninitialize();
    }
};

} // namespace

TEST_F(AccessibilityTest, EachLabelStandsJustBeforeTheControlItNames)
{
    const struct {
        forms::TLabel* label;
        forms::TControl* named;
    } pairs[] = {{form->Label3, form->Edit1}, {form->Label4, form->Edit2}, {form->Label5, form->Edit3}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.named->Name);
        EXPECT_EQ(GetWindow(Hwnd(pair.named), GW_HWNDPREV), Hwnd(pair.label))
            << "the window before it is control " << GetDlgCtrlID(GetWindow(Hwnd(pair.named), GW_HWNDPREV));
    }
    // The labels moved among the Tab sequence; they must not have joined it.
    for (forms::TLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4, form->Label5}) {
        SCOPED_TRACE(label->Name);
        EXPECT_FALSE(GetWindowLongPtrA(Hwnd(label), GWL_STYLE) & WS_TABSTOP);
    }
}

TEST_F(AccessibilityTest, TheSystemNamesTheButtonsAndThePasswordBox)
{
    const struct {
        forms::TControl* control;
        const wchar_t* name;
    } cases[] = {
        {form->Button1, L"Load"},
        {form->Button2, L"Invert"},
        {form->Button3, L"XOR"},
        {form->Button4, L"Load"},
        {form->Button5, L"Cycle"},
        {form->Button6, L"RC4"},
        {form->Edit3, L"Enter the password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->Name);
        Accessible accessible(Hwnd(c.control));
        ASSERT_EQ(accessible.result, S_OK);
        EXPECT_EQ(accessible.Text(&IAccessible::get_accName), c.name);
    }
}

TEST_F(AccessibilityTest, PanelsCountersAndTheBarAreReadByWhatTheyShow)
{
    form->Edit1->Caption = "C:\\data\\target.bin";
    form->Label1->Caption = "65536";
    const struct {
        forms::TControl* control;
        const wchar_t* name;
        const wchar_t* value; // nullptr: the system's own
    } cases[] = {
        {form->Edit1, L"Target file path", L"C:\\data\\target.bin"},
        {form->Edit2, L"Key file path", L"Key file path"},
        {form->Label1, L"Bytes done", L"65536"},
        {form->Label2, L"Bytes in total", L"0"},
        {form->ProgressBar1, L"Progress", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->Name);
        Accessible accessible(Hwnd(c.control));
        ASSERT_EQ(accessible.result, S_OK);
        EXPECT_EQ(accessible.Text(&IAccessible::get_accName), c.name);
        if (c.value != nullptr) {
            EXPECT_EQ(accessible.Text(&IAccessible::get_accValue), c.value);
        }
    }
}

TEST_F(AccessibilityTest, ThePasswordIsNeverHandedOut)
{
    const std::string secret = "Vault-Key-7319";
    form->Edit3->Text = secret;
    Accessible accessible(Hwnd(form->Edit3));
    ASSERT_EQ(accessible.result, S_OK);
    EXPECT_EQ(accessible.Role(), ROLE_SYSTEM_TEXT);
    EXPECT_TRUE(accessible.State() & STATE_SYSTEM_PROTECTED) << "readers are told it is a password box";
    HRESULT status = S_OK;
    const std::wstring value = accessible.Text(&IAccessible::get_accValue, &status);
    EXPECT_EQ(status, E_ACCESSDENIED);
    EXPECT_EQ(value, L"");
    EXPECT_EQ(accessible.Text(&IAccessible::get_accName), L"Enter the password");
}
