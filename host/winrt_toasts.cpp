// Toasts through the Windows runtime: the notifier of the application identity, the XML document,
// the toast factory, the expiration time boxed through the property-value statics, and our event
// handlers on each toast.
#include "toast_backend.h"

#include "notifications_core.h"
#include "toast_abi.h"
#include "toast_events.h"
#include "winrt_support.h"

namespace ruvo::host {

namespace {

// Counts 100-nanosecond steps since 1601 in UTC. The high half is widened before the shift: high 1
// and low 5 give 4294967296 + 5 = 4294967301.
int64_t fileTimeNow()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Holds one toast and the notifier that shows it. The constructor takes over the caller's
// reference to the toast but adds its own to the notifier, so the toast stays usable after the
// backend drops or replaces its notifier.
class WinRtToast : public Toast {
public:
    WinRtToast(abi::IToastNotifier *notifier, abi::IToastNotification *toast) : m_notifier(notifier), m_toast(toast)
    {
        m_notifier->AddRef();
    }

    ~WinRtToast() override
    {
        // Windows lets go of our handlers; a click that is already under way still finds the queue.
        if (m_subscribed) {
            m_toast->remove_Activated(m_activatedToken);
            m_toast->remove_Failed(m_failedToken);
        }
        m_toast->Release();
        m_notifier->Release();
    }

    // Registers both handlers or neither. Each handler starts with a count of 1 held by its
    // ComPtr; that reference is dropped when this method returns, leaving those Windows took. The
    // destructor unregisters only when m_subscribed is set, so a failed second registration must
    // undo the first here.
    void subscribe(std::shared_ptr<ActivationQueue> queue, const std::string &key, int64_t generation) override
    {
        using Kind = ToastEventHandler::Kind;
        ComPtr<abi::IToastEventHandler> activated, failed;
        *activated.put() = ToastEventHandler::create(Kind::Activated, queue, key, generation);
        *failed.put() = ToastEventHandler::create(Kind::Failed, queue, key, generation);
        check(m_toast->add_Activated(activated.get(), &m_activatedToken));
        if (FAILED(m_toast->add_Failed(failed.get(), &m_failedToken))) {
            m_toast->remove_Activated(m_activatedToken);
            throw std::runtime_error("windows call failed");
        }
        m_subscribed = true;
    }

    void show() override { check(m_notifier->Show(m_toast)); }
    void hide() override { check(m_notifier->Hide(m_toast)); }

private:
    abi::IToastNotifier *m_notifier;
    abi::IToastNotification *m_toast;
    EventRegistrationToken m_activatedToken{};
    EventRegistrationToken m_failedToken{};
    bool m_subscribed = false;
};

class WinRtToasts : public ToastBackend {
public:
    explicit WinRtToasts(const wchar_t *appId) : m_appId(appId) {}

    bool createNotifier() override
    {
        ComPtr<abi::IToastNotificationManagerStatics> manager;
        activationFactory(abi::kToastManagerClass, abi::IID_IToastNotificationManagerStatics, manager);
        HStringRef id(m_appId);
        // put() releases an earlier notifier first, so a failure here leaves none, and createToast
        // then throws.
        check(manager->CreateToastNotifierWithId(id.get(), m_notifier.put()));
        return bool(m_notifier);
    }

    bool notifierEnabled() override
    {
        // Before createNotifier has succeeded the answer is false, while a failing Windows call
        // throws.
        if (!m_notifier)
            return false;
        abi::NotificationSetting setting{};
        check(m_notifier->get_Setting(&setting));
        return setting == abi::NotificationSetting_Enabled;
    }

    void clearHistory() override
    {
        ComPtr<abi::IToastNotificationManagerStatics2> manager;
        activationFactory(abi::kToastManagerClass, abi::IID_IToastNotificationManagerStatics2, manager);
        ComPtr<abi::IToastNotificationHistory> history;
        check(manager->get_History(history.put()));
        HStringRef id(m_appId);
        check(history->ClearWithId(id.get()));
    }

    std::unique_ptr<Toast> createToast(const ToastContent &content, int64_t expiresInMs) override
    {
        const std::u16string &xml = content.xml;
        if (!m_notifier)
            throw std::runtime_error("no notifier");
        ComPtr<abi::IXmlDocument> document;
        {
            // One object seen through three interfaces: created as IInspectable, filled through
            // IXmlDocumentIO and handed to the factory as IXmlDocument. `document` keeps it alive
            // after the scope releases the other two.
            HStringRef className(abi::kXmlDocumentClass);
            ComPtr<IInspectable> instance;
            check(RoActivateInstance(className.get(), instance.put()));
            ComPtr<abi::IXmlDocumentIO> io;
            check(instance->QueryInterface(abi::IID_IXmlDocumentIO, io.putVoid()));
            // wchar_t is 16 bits on Windows, so the UTF-16 text passes without conversion, its
            // length counted in code units.
            HStringRef text(reinterpret_cast<const wchar_t *>(xml.data()), xml.size());
            check(io->LoadXml(text.get()));
            check(instance->QueryInterface(abi::IID_IXmlDocument, document.putVoid()));
        }

        ComPtr<abi::IToastNotificationFactory> factory;
        activationFactory(abi::kToastNotificationClass, abi::IID_IToastNotificationFactory, factory);
        ComPtr<abi::IToastNotification> toast;
        check(factory->CreateToastNotification(document.get(), toast.put()));

        ComPtr<abi::IPropertyValueStatics> values;
        activationFactory(abi::kPropertyValueClass, abi::IID_IPropertyValueStatics, values);
        ComPtr<IInspectable> boxed;
        check(values->CreateDateTime(abi::DateTime{ExpirationTicks(fileTimeNow(), expiresInMs)}, boxed.put()));
        static const GUID dateTimeReference = toGuid(DateTimeReferenceId());
        ComPtr<IInspectable> reference;
        // The boxed value comes back as a plain IInspectable, but the expiration time is set
        // through a date-time reference, so that interface is asked for by its derived id.
        check(boxed->QueryInterface(dateTimeReference, reference.putVoid()));
        check(toast->put_ExpirationTime(reference.get()));

        // The wrapper is built before the ComPtr lets go: if the allocation throws, `toast` still
        // releases the object. Without the clearing that follows, both would release the same
        // reference.
        auto made = std::make_unique<WinRtToast>(m_notifier.get(), toast.get());
        toast.p = nullptr; // owned by `made` now
        return made;
    }

private:
    // Only the pointer is kept, so the caller's string must outlive the backend.
    const wchar_t *m_appId;
    ComPtr<abi::IToastNotifier> m_notifier;
};

} // namespace

std::unique_ptr<ToastBackend> MakeToastBackend(const wchar_t *appId) { return std::make_unique<WinRtToasts>(appId); }

} // namespace ruvo::host
