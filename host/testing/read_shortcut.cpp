// Reads a shortcut file back the way the shell does and prints what it holds as one JSON line:
// target, working folder, description, icon and the application identity (null when absent).
#include <windows.h>
#include <propsys.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

// The application identity's property, as the shell documents it.
constexpr PROPERTYKEY kAppUserModelIdKey = {
    {0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}}, 5};

// Passing -1 makes the conversion count the terminator: "Hi" gives n = 3 and the loop copies bytes
// 0 and 1. If the conversion fails, n is 0 and the result is an empty JSON string.
std::string json(const wchar_t *w)
{
    char buf[8192];
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
    std::string out = "\"";
    for (int i = 0; i + 1 < n; ++i) {
        // Taken as unsigned so that UTF-8 bytes from 0x80 up pass the 0x20 test below; as negative
        // chars they would be dropped along with the control characters.
        const unsigned char c = static_cast<unsigned char>(buf[i]);
        if (c == '"' || c == '\\')
            out += '\\';
        if (c >= 0x20)
            out += char(c);
    }
    return out + "\"";
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // The argument count is tested first, so COM is not started for a wrong call.
    if (argc != 2 || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link)))
        || FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
        || FAILED(file->Load(argv[1], STGM_READ)))
        return 3;
    // Zeroed because the getters' results are not checked: a field that is not filled in prints as
    // "".
    wchar_t target[MAX_PATH] = {}, folder[MAX_PATH] = {}, description[1024] = {}, icon[MAX_PATH] = {};
    int iconIndex = -1;
    // The raw path keeps environment variables unexpanded, as they are stored in the shortcut.
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(folder, MAX_PATH);
    link->GetDescription(description, 1024);
    link->GetIconLocation(icon, MAX_PATH, &iconIndex);
    // Holds finished JSON, so a missing identity prints as a bare null and a found one as a quoted
    // string.
    std::string appId = "null";
    IPropertyStore *store = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void **>(&store)))) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(kAppUserModelIdKey, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
            appId = json(value.pwszVal);
        // Frees the string GetValue handed over; thanks to PropVariantInit it is also valid when
        // nothing was read.
        PropVariantClear(&value);
        store->Release();
    }
    std::printf("{\"target\":%s,\"folder\":%s,\"description\":%s,\"icon\":[%s,%d],\"app_id\":%s}\n",
                json(target).c_str(), json(folder).c_str(), json(description).c_str(), json(icon).c_str(), iconIndex,
                appId.c_str());
    // The interfaces have to be released while COM is still initialised.
    file->Release();
    link->Release();
    CoUninitialize();
    return 0;
}
