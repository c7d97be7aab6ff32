// The toast's activated and failed handlers: COM objects of ours that Windows calls on its own
// threads. They only queue (ActivationQueue) and wake the host window; everything else happens on
// the UI thread when it drains the queue.
#pragma once

#include "activation_queue.h"
#include "toast_abi.h"

#include <atomic>
#include <memory>
#include <string>

namespace ruvo::host {

class ToastEventHandler final : public abi::IToastEventHandler {
public:
    enum class Kind { Activated, Failed };

    // With a reference count of 1, owned by the caller.
    static ToastEventHandler *create(Kind kind, std::shared_ptr<ActivationQueue> queue, std::string key,
                                     int64_t generation);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Invoke(IInspectable *sender, IInspectable *args) override;

    // The interface id Windows asks for when the handler is added to the toast.
    static const GUID &interfaceId(Kind kind);

private:
    ToastEventHandler(Kind kind, std::shared_ptr<ActivationQueue> queue, std::string key, int64_t generation);
    ~ToastEventHandler() = default;

    std::atomic<ULONG> m_refs{1};
    const Kind m_kind;
    const std::shared_ptr<ActivationQueue> m_queue;
    const std::string m_key;
    const int64_t m_generation;
};

} // namespace ruvo::host
