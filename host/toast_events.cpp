/*
 * Implements the COM object that Windows calls when a toast is clicked or fails. Each handler
 * carries the key and generation it was created with, and Invoke passes both to the shared queue
 * with what happened. The handler holds a share of the queue, so the queue outlives every handler
 * Windows still keeps. Its life is governed by the reference count alone: create starts it at 1,
 * and the Release that reaches 0 deletes it.
 */
#include "toast_events.h"

#include "arguments.h"
#include "winrt_support.h"

namespace ruvo::host {

namespace {

// Windows may call the handlers from any apartment; they hold nothing tied to one.
constexpr GUID kAgileObject = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

// The action of an activation: "open" unless the arguments carry a text; nothing when that text
// cannot be read.
bool activationAction(IInspectable *args, std::string &action)
{
    action = "open";
    if (!args)
        return true;
    ComPtr<abi::IToastActivatedEventArgs> activated;
    if (FAILED(args->QueryInterface(abi::IID_IToastActivatedEventArgs, activated.putVoid())))
        return true;
    HSTRING text = nullptr;
    if (FAILED(activated->get_Arguments(&text)))
        return false;
    UINT32 length = 0;
    const wchar_t *raw = WindowsGetStringRawBuffer(text, &length);
    action = ToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(raw), length));
    // The text is ours to free, and `raw` points into it, so it goes only after the conversion has
    // filled `action`.
    WindowsDeleteString(text);
    return true;
}

} // namespace

ToastEventHandler::ToastEventHandler(Kind kind, std::shared_ptr<ActivationQueue> queue, std::string key,
                                     int64_t generation)
    : m_kind(kind), m_queue(std::move(queue)), m_key(std::move(key)), m_generation(generation)
{}

ToastEventHandler *ToastEventHandler::create(Kind kind, std::shared_ptr<ActivationQueue> queue, std::string key,
                                             int64_t generation)
{
    return new ToastEventHandler(kind, std::move(queue), std::move(key), generation);
}

const GUID &ToastEventHandler::interfaceId(Kind kind)
{
    static const GUID activated = toGuid(ToastActivatedHandlerId());
    static const GUID failed = toGuid(ToastFailedHandlerId());
    return kind == Kind::Activated ? activated : failed;
}

HRESULT STDMETHODCALLTYPE ToastEventHandler::QueryInterface(REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    // An Activated handler answers the activated id but refuses the failed one, and the other way
    // round.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kAgileObject) || IsEqualGUID(iid, interfaceId(m_kind))) {
        *out = static_cast<abi::IToastEventHandler *>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ToastEventHandler::AddRef() { return ++m_refs; }

ULONG STDMETHODCALLTYPE ToastEventHandler::Release()
{
    // The count is kept in a local because m_refs is gone after the delete; the atomic decrement
    // lets just one thread see 0.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT STDMETHODCALLTYPE ToastEventHandler::Invoke(IInspectable *, IInspectable *args)
{
    // Nothing may escape into Windows' thread.
    try {
        if (m_kind == Kind::Failed) {
            QueueToastFailure(*m_queue, m_generation, m_key);
        } else {
            std::string action;
            if (activationAction(args, action))
                QueueToastActivation(*m_queue, m_generation, m_key, action);
        }
    } catch (...) {
    }
    return S_OK;
}

} // namespace ruvo::host
