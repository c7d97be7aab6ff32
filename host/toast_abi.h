// The few Windows runtime notification interfaces the host calls, declared from their documented
// ABI (the cross-compiler's headers have none of them). Only what is called is typed; the other
// slots keep their place in the vtable.
#pragma once

#include <inspectable.h>
#include <winstring.h>

namespace ruvo::host::abi {

enum NotificationSetting : int {
    NotificationSetting_Enabled = 0,
};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IInspectable *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IInspectable *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable *scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable *scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable **result) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, IInspectable **result) = 0;
};

struct IToastNotificationHistory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) = 0;
};

struct IToastNotificationManagerStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory **result) = 0;
};

// Interface ids as documented.
inline constexpr GUID IID_IToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
inline constexpr GUID IID_IToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
inline constexpr GUID IID_IToastNotificationManagerStatics2 = {
    0x7ab93c52, 0x0e48, 0x4750, {0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18, 0x47}};
inline constexpr GUID IID_IToastNotificationHistory = {
    0x5caddc63, 0x01d3, 0x4c97, {0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14}};

inline constexpr const wchar_t *kToastManagerClass = L"Windows.UI.Notifications.ToastNotificationManager";

} // namespace ruvo::host::abi
