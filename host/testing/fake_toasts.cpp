// A toast backend for the test program under wine, which has no toasts: each toast is recorded
// (to the file named by RUVO_TEST_RECORD) instead of shown, and keeps the host's real event
// handlers, which RuvoFakeToastEvent calls from a thread of its own, as Windows would.
#include "toast_backend.h"

#include "arguments.h"
#include "test_record.h"
#include "toast_events.h"
#include "winrt_support.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace ruvo::host {

namespace {

using testing::jsonText;
using testing::record;

struct Handlers {
    ComPtr<abi::IToastEventHandler> activated;
    ComPtr<abi::IToastEventHandler> failed;
    Handlers() = default;
    Handlers(Handlers &&other) noexcept { *this = std::move(other); }
    Handlers &operator=(Handlers &&other) noexcept
    {
        std::swap(activated.p, other.activated.p);
        std::swap(failed.p, other.failed.p);
        return *this;
    }
};

// The handlers of every toast made, by key, kept past the toast: Windows may still deliver an
// event for a toast the host already let go of.
std::mutex g_mutex;
std::map<std::string, Handlers> g_toasts;

// The arguments of an activation as Windows gives them: an object answering the activation
// arguments' interface with the action text.
class FakeActivatedArgs final : public abi::IToastActivatedEventArgs {
public:
    explicit FakeActivatedArgs(std::wstring text) : m_text(std::move(text)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, abi::IID_Inspectable)
            || IsEqualGUID(iid, abi::IID_IToastActivatedEventArgs)) {
            *out = static_cast<abi::IToastActivatedEventArgs *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG *count, IID **iids) override
    {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING *name) override
    {
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel *level) override
    {
        *level = BaseTrust;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING *value) override
    {
        return WindowsCreateString(m_text.c_str(), UINT32(m_text.size()), value);
    }

private:
    std::atomic<ULONG> m_refs{1};
    std::wstring m_text;
};

class FakeToast : public Toast {
public:
    void subscribe(std::shared_ptr<ActivationQueue> queue, const std::string &key, int64_t generation) override
    {
        using Kind = ToastEventHandler::Kind;
        m_key = key;
        // Asked for by their interface ids, as Windows does when a handler is added.
        ComPtr<abi::IToastEventHandler> activated, failed;
        Handlers handlers;
        *activated.put() = ToastEventHandler::create(Kind::Activated, queue, key, generation);
        *failed.put() = ToastEventHandler::create(Kind::Failed, queue, key, generation);
        check(activated->QueryInterface(ToastEventHandler::interfaceId(Kind::Activated), handlers.activated.putVoid()));
        check(failed->QueryInterface(ToastEventHandler::interfaceId(Kind::Failed), handlers.failed.putVoid()));
        std::lock_guard<std::mutex> lock(g_mutex);
        g_toasts[key] = std::move(handlers);
    }

    void show() override { record("toast_shown " + jsonText(m_key)); }
    void hide() override { record("toast_hidden " + jsonText(m_key)); }

private:
    std::string m_key;
};

class FakeToasts : public ToastBackend {
public:
    bool createNotifier() override { return true; }
    bool notifierEnabled() override { return true; }
    void clearHistory() override { record("history_cleared"); }
    std::unique_ptr<Toast> createToast(const ToastContent &content, int64_t expiresInMs) override
    {
        record("toast_made {\"xml\":" + jsonText(ToUtf8(content.xml))
               + ",\"expires_in_ms\":" + std::to_string(expiresInMs) + "}");
        return std::make_unique<FakeToast>();
    }
};

} // namespace

std::unique_ptr<ToastBackend> MakeToastBackend(const wchar_t *) { return std::make_unique<FakeToasts>(); }

} // namespace ruvo::host

using namespace ruvo::host;

// Called by the test engine: `action` "fail" reports the toast as failed, any other text is the
// activation's argument text. Runs the handler on a new thread and waits for it; whether a toast
// was ever made under the key.
extern "C" __declspec(dllexport) int RuvoFakeToastEvent(const char *key, const char *action)
{
    abi::IToastEventHandler *handler = nullptr;
    const std::string what = action;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_toasts.find(key);
        if (it == g_toasts.end())
            return 0;
        handler = what == "fail" ? it->second.failed.get() : it->second.activated.get();
        handler->AddRef();
    }
    const std::wstring text(what.begin(), what.end());
    std::thread windowsThread([&] {
        if (what == "fail") {
            handler->Invoke(nullptr, nullptr);
        } else {
            auto *args = new FakeActivatedArgs(text);
            handler->Invoke(nullptr, args);
            args->Release();
        }
        handler->Release();
    });
    windowsThread.join();
    return 1;
}
