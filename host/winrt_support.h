// Small helpers for calling the Windows runtime from plain C++: an owning interface pointer,
// strings, failures as exceptions and the derived interface ids as GUIDs.
#pragma once

#include "winrt_iid.h"

#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include <cwchar>
#include <stdexcept>

namespace ruvo::host {

inline void check(HRESULT hr)
{
    if (FAILED(hr))
        throw std::runtime_error("windows call failed");
}

inline GUID toGuid(const InterfaceId &id)
{
    GUID g{id.data1, id.data2, id.data3, {}};
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = id.data4[i];
    return g;
}

template <typename T>
struct ComPtr {
    T *p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ~ComPtr() { reset(); }
    void reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    T **put()
    {
        reset();
        return &p;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }
    T *get() const { return p; }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A string the Windows runtime reads without copying; valid while `text` is.
class HStringRef {
public:
    HStringRef(const wchar_t *text, size_t length)
    {
        check(WindowsCreateStringReference(text, UINT32(length), &m_header, &m_string));
    }
    explicit HStringRef(const wchar_t *text) : HStringRef(text, wcslen(text)) {}
    HStringRef(const HStringRef &) = delete;
    HStringRef &operator=(const HStringRef &) = delete;
    HSTRING get() const { return m_string; }

private:
    HSTRING_HEADER m_header{};
    HSTRING m_string = nullptr;
};

template <typename T>
void activationFactory(const wchar_t *className, const GUID &iid, ComPtr<T> &out)
{
    HStringRef name(className);
    check(RoGetActivationFactory(name.get(), iid, out.putVoid()));
}

} // namespace ruvo::host
