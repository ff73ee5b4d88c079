#include "forms/win32/Win32Native.h"

#include <oleacc.h>

#include <string>
#include <unordered_map>

namespace forms::win32 {

namespace {

std::wstring Widen(const char* text)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    return wide;
}

std::wstring WideWindowText(HWND hwnd)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// The system's own accessible object for a control, with the name it cannot
// know put in, and, where the control shows data, that data as the value,
// so that a counter is read out as "Bytes done" with its number.
class NamedAccessible final : public IAccessible {
public:
    NamedAccessible(IAccessible* system, HWND hwnd, std::wstring name, bool textIsValue)
        : system_(system),
          hwnd_(hwnd),
          name_(std::move(name)),
          textIsValue_(textIsValue)
    {
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, __uuidof(IAccessible))) {
            *object = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            system_->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return system_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override
    {
        return system_->GetTypeInfo(index, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return system_->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argError) override
    {
        return system_->Invoke(id, riid, lcid, flags, params, result, exception, argError);
    }

    // IAccessible: the name and, for data, the value are ours.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!IsSelf(child))
            return system_->get_accName(child, name);
        *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        if (!textIsValue_ || !IsSelf(child))
            return system_->get_accValue(child, value);
        const std::wstring text = WideWindowText(hwnd_);
        *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    // IAccessible: everything else is the system's.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return system_->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return system_->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override
    {
        return system_->get_accChild(child, dispatch);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return system_->get_accDescription(child, description);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        return system_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return system_->get_accState(child, state);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return system_->get_accHelp(child, help);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return system_->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return system_->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return system_->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return system_->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return system_->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return system_->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return system_->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return system_->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return system_->accHitTest(left, top, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return system_->accDoDefaultAction(child); }
    // Names and values are not for a reader to change.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~NamedAccessible() = default;

    LONG refs_ = 1;
    IAccessible* system_;
    HWND hwnd_;
    std::wstring name_;
    bool textIsValue_;
};

struct NameRecord {
    std::wstring name;
    bool textIsValue;
    // The procedure the window had before it was named.
    WNDPROC next;
};

// The named windows, all of this thread. Kept here rather than with the
// window: comctl32's SetWindowSubclass finds a window's subclasses through a
// window property at every message, and under Wine every property read is a
// round trip to its server, several for each repaint of a counter or the
// bar, tens of them in every frame of a run.
std::unordered_map<HWND, NameRecord>& Named()
{
    static std::unordered_map<HWND, NameRecord> named;
    return named;
}

// A reader asks a window for its accessible object with WM_GETOBJECT; the
// answer is handed over through COM, which this thread then needs. Nothing
// else in the program uses COM, so it is set up when the first reader asks.
LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, const NameRecord& record)
{
    static const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (!com)
        return 0;
    IAccessible* system = nullptr;
    if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&system))))
        return 0;
    auto* named = new NamedAccessible(system, hwnd, record.name, record.textIsValue);
    const LRESULT answer = LresultFromObject(__uuidof(IAccessible), wParam, named);
    named->Release();
    return answer;
}

LRESULT CALLBACK NamedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto found = Named().find(hwnd);
    if (found == Named().end())
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const WNDPROC next = found->second.next;
    switch (message) {
    case WM_GETOBJECT:
        if (static_cast<LONG>(lParam) == OBJID_CLIENT) {
            // A copy: answering goes through COM, which may send this
            // thread other messages first.
            const NameRecord record = found->second;
            if (const LRESULT answer = AnswerGetObject(hwnd, wParam, record); answer > 0)
                return answer;
        }
        break;
    case WM_NCDESTROY:
        // The window's last message; its handle may name another window
        // next.
        Named().erase(found);
        break;
    }
    return CallWindowProcW(next, hwnd, message, wParam, lParam);
}

} // namespace

void SetAccessibleName(HWND hwnd, const char* name, bool textIsValue)
{
    if (const auto named = Named().find(hwnd); named != Named().end()) {
        named->second.name = Widen(name);
        named->second.textIsValue = textIsValue;
        return;
    }
    // In the list before its first message comes through NamedProc.
    NameRecord& record = Named().emplace(hwnd, NameRecord{Widen(name), textIsValue, nullptr}).first->second;
    record.next = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (record.next == nullptr ||
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NamedProc)) == 0) {
        Named().erase(hwnd);
        throw Exception("Cannot name a control for screen readers");
    }
}

} // namespace forms::win32
