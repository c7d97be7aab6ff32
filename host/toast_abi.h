// The few Windows runtime notification interfaces the host calls, declared from their documented
// ABI (the cross-compiler's headers have none of them). Only what is called is typed; the other
// slots keep their place in the vtable.
#pragma once

#include <eventtoken.h>
#include <inspectable.h>
#include <winstring.h>

namespace ruvo::host::abi {

// Only the value the host compares with is named. The fixed int type lets any other setting the
// system returns be held and seen as not enabled.
enum NotificationSetting : int {
    NotificationSetting_Enabled = 0,
};

// IInspectable takes up the first six vtable slots, so counted from 0 Show is slot 6, Hide 7 and
// get_Setting 8. Moving or removing a method would make every later call land in the wrong
// function.
struct IToastNotifier : IInspectable {
    // The system's own signature takes a toast notification here. With the looser type the
    // compiler accepts any interface, so the caller must take care to pass the IToastNotification
    // pointer.
    virtual HRESULT STDMETHODCALLTYPE Show(IInspectable *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IInspectable *notification) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(NotificationSetting *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable *scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable *scheduled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable **result) = 0;
};

// Reached through the activation factory of kToastManagerClass; the manager has no instances.
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **result) = 0;
    // For a program without package identity: the id names the application the toasts are shown
    // under.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId, IToastNotifier **result) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, IInspectable **result) = 0;
};

// All parameters are strings of the same type, so the compiler does not notice a swapped order:
// the tag comes before the group, and the application id is last.
struct IToastNotificationHistory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING applicationId) = 0;
};

// An interface of its own on the same factory, not an extension of the first one: it has to be
// queried for, and get_History is again slot 6.
struct IToastNotificationManagerStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory **result) = 0;
};

// 100-ns ticks since 1601-01-01 UTC, as in a file time.
struct DateTime {
    // One second is 10,000,000 ticks, so an expiry one hour ahead adds 36,000,000,000.
    INT64 UniversalTime;
};

// Opaque: only passed on to the toast factory.
struct IXmlDocument : IInspectable {};

// The loading side of the XML document object. The text is loaded through this interface, and the
// same object is then queried for IXmlDocument, which the toast factory takes.
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable *settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable *file, IInspectable **action) = 0;
};

// A typed event handler of (toast notification, arguments): a delegate, so IUnknown-based. Its
// id depends on the argument types (winrt_iid.h).
struct IToastEventHandler : IUnknown {
    // Follows directly on the three IUnknown methods, so it is slot 3, not 6. Both pointers are
    // borrowed for the duration of the call; a handler that keeps one must add a reference.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable *sender, IInspectable *args) = 0;
};

// Each event is an add and remove pair. The token that add returns is the only way to take that
// handler off again, so it must be kept together with the event it came from.
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **value) = 0;
    // `value` is a reference of a date-time.
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IToastEventHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastEventHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IToastEventHandler *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

// A toast cannot be made without its content, so it comes from this factory and not from plain
// activation; the document should be loaded beforehand.
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument *content, IToastNotification **value) = 0;
};

struct IToastActivatedEventArgs : IInspectable {
    // The caller owns the returned string and must free it with WindowsDeleteString.
    virtual HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING *value) = 0;
};

// Boxes values; only the slots up to the date-time are typed.
struct IPropertyValueStatics : IInspectable {
    // The methods up to CreateDateTime are all declared because the position counts: fifteen
    // precede it, which puts it at slot 21 after the six of IInspectable.
    virtual HRESULT STDMETHODCALLTYPE CreateEmpty(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt8(BYTE v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInt16(INT16 v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt16(UINT16 v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInt32(INT32 v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt32(UINT32 v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInt64(INT64 v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUInt64(UINT64 v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSingle(FLOAT v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDouble(DOUBLE v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateChar16(WCHAR v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBoolean(boolean v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateString(HSTRING v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInspectable(IInspectable *v, IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateGuid(GUID v, IInspectable **value) = 0;
    // The box comes back as a plain IInspectable; the date-time reference that put_ExpirationTime
    // takes has to be queried from it.
    virtual HRESULT STDMETHODCALLTYPE CreateDateTime(DateTime v, IInspectable **value) = 0;
};

// Interface ids as documented.
inline constexpr GUID IID_IToastNotifier = {
    0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
// This id and the next name two interfaces of the same manager factory; an id must match the
// struct the pointer is cast to, as nothing checks that at compile time.
inline constexpr GUID IID_IToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
inline constexpr GUID IID_IToastNotificationManagerStatics2 = {
    0x7ab93c52, 0x0e48, 0x4750, {0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18, 0x47}};
inline constexpr GUID IID_IToastNotificationHistory = {
    0x5caddc63, 0x01d3, 0x4c97, {0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14}};

inline constexpr GUID IID_Inspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
inline constexpr GUID IID_IXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
inline constexpr GUID IID_IXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
inline constexpr GUID IID_IToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
inline constexpr GUID IID_IToastActivatedEventArgs = {
    0xe3bf92f3, 0xc197, 0x436f, {0x82, 0x65, 0x06, 0x25, 0x82, 0x4f, 0x8d, 0xac}};
inline constexpr GUID IID_IPropertyValueStatics = {
    0x629bdbc8, 0xd932, 0x4ff4, {0x96, 0xb9, 0x8d, 0x96, 0xc5, 0xc1, 0xe8, 0x58}};

// Runtime class names have to be turned into an HSTRING before activation. The manager and
// PropertyValue offer only static interfaces, the toast is made through its factory, and
// XmlDocument can be activated directly.
inline constexpr const wchar_t *kToastManagerClass = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr const wchar_t *kToastNotificationClass = L"Windows.UI.Notifications.ToastNotification";
inline constexpr const wchar_t *kXmlDocumentClass = L"Windows.Data.Xml.Dom.XmlDocument";
inline constexpr const wchar_t *kPropertyValueClass = L"Windows.Foundation.PropertyValue";

} // namespace ruvo::host::abi
