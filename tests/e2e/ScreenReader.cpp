/*
 * Types a password into the window under test, then asks each listed control for its accessible
 * name and value from this process, through COM. The reads run between CoInitialize and
 * CoUninitialize, and every interface pointer is released before the latter. A table holds the
 * expected names and, where the control shows data, the values. No value read may contain the
 * password, and the password field must refuse its value outright.
 */
#include "ScreenReader.h"

#include "ForeignWindows.h"

#include <oleacc.h>

namespace e2e {

namespace {

struct Read {
    HRESULT found = E_FAIL;
    std::string name, value;
    HRESULT valueStatus = E_FAIL;
};

// Takes ownership of the string: callers must not use or free it afterwards. Null gives an empty
// result, and SysFreeString accepts null.
std::string Take(BSTR text)
{
    std::string narrow = text != nullptr ? Narrow(std::wstring(text, SysStringLen(text))) : std::string();
    SysFreeString(text);
    return narrow;
}

// The system's accessible object for a control of the other process, the
// way a reader gets it: through WM_GETOBJECT, marshalled across.
Read ReadControl(HWND control)
{
    Read read;
    IAccessible* object = nullptr;
    read.found = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&object));
    // No object to release here; valueStatus stays E_FAIL, so a later check cannot take it for a
    // refusal.
    if (FAILED(read.found))
        return read;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    object->get_accName(self, &text);
    read.name = Take(text);
    // Take has freed the name; without the reset, a get_accValue that failed without writing its
    // output would have it freed twice.
    text = nullptr;
    read.valueStatus = object->get_accValue(self, &text);
    read.value = Take(text);
    object->Release();
    return read;
}

} // namespace

void ScreenReaderReadsEveryControl(Context& ctx, Checks& checks)
{
    const Morvane& app = ctx.app;
    const std::string secret = "Vault-Key-7319";
    TypePassword(app, secret);
    const HWND edit = app.Control(Edit3);

    // S_FALSE, when COM is already set up on this thread, also succeeds and needs its
    // CoUninitialize.
    if (!checks.Expect(SUCCEEDED(CoInitialize(nullptr)), "COM for this process", "set up", "refused"))
        return;
    // The value is what the control shows, where that is data; nullptr
    // leaves it to the system.
    const struct {
        int id;
        const char* name;
        const char* value;
    } expected[] = {
        {Label1, "Bytes done", "0"},
        {Label2, "Bytes in total", "0"},
        {Label3, "Target file path", nullptr},
        {Label4, "Key file path", nullptr},
        {Label5, "Enter the password", nullptr},
        {Button1, "Load", nullptr},
        {Button2, "Invert", nullptr},
        {Button3, "XOR", nullptr},
        {ProgressBar1, "Progress", nullptr},
        {Button4, "Load", nullptr},
        {Edit1, "Target file path", ""}, // the target path given
        {Edit2, "Key file path", "Key file path"},
        {Button5, "Cycle", nullptr},
        {Button6, "RC4", nullptr},
        {Edit3, "Enter the password", nullptr},
    };
    for (const auto& row : expected) {
        const std::string control = NameOf(row.id);
        const Read read = ReadControl(app.Control(row.id));
        if (!checks.Equal(control + " accessible object", std::string("found"),
                          std::string(SUCCEEDED(read.found) ? "found" : "none")))
            continue;
        checks.Equal(control + " name", std::string(row.name), read.name);
        if (row.value != nullptr)
            checks.Equal(control + " value", *row.value ? std::string(row.value) : ctx.files.target, read.value);
        // Searched in every row, so the password showing up in another control's value fails too.
        checks.Expect(read.value.find(secret) == std::string::npos, control + " value", "no password", read.value);
    }
    // Any other failure code, such as E_FAIL, does not count as a refusal.
    const Read password = ReadControl(edit);
    checks.Equal("Edit3 value refused", static_cast<long>(E_ACCESSDENIED), static_cast<long>(password.valueStatus));
    CoUninitialize();
}

} // namespace e2e
