// The Windows host: one instance per logon, the Windows runtime on this thread, the application
// identity, the window with the engine's view, and the message loop.
#include "arguments.h"
#include "host_window.h"

#include <windows.h>
#include <roapi.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

namespace {

using namespace ruvo::host;

// Points the stream at the current console; if that fails, its descriptor becomes a duplicate of
// fallbackFrom.
void reopenStream(FILE *stream, int fallbackFrom)
{
    FILE *reopened = nullptr;
    if (_wfreopen_s(&reopened, L"CONOUT$", L"w", stream) != 0)
        _dup2(fallbackFrom, _fileno(stream));
}

// A console only where there is one to see: the parent's, or a new one under a debugger.
void AttachDebugConsole()
{
    // Joining the parent's console leaves the streams untouched; only a newly allocated console
    // has them reopened.
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent())
        return;
    if (!AllocConsole())
        return;
    reopenStream(stdout, _fileno(stdout));
    reopenStream(stderr, _fileno(stdout));
    std::ios::sync_with_stdio();
    RuvoEngineResyncOutputStreams();
}

std::vector<std::string> CommandLineArguments()
{
    int count = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv)
        return {};
    std::vector<std::u16string> split;
    for (int i = 0; i < count; ++i)
        split.emplace_back(reinterpret_cast<const char16_t *>(argv[i]));
    // CommandLineToArgvW returns one block holding the array and its strings, so it is freed once,
    // after the strings have been copied.
    LocalFree(argv);
    return ApplicationArguments(split);
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    AttachDebugConsole();

    // Only the mutex's existence matters, so nobody takes ownership of it. CreateMutexW succeeds
    // even when the name exists, which is why GetLastError must be read before any other call. If
    // creation fails, the program starts without the check.
    HANDLE instance = CreateMutexW(nullptr, FALSE, L"Local\\Ruvo.Team.Instance");
    if (instance && GetLastError() == ERROR_ALREADY_EXISTS) {
        // FindWindowW also finds hidden windows, so a window hidden to the tray is shown again.
        // The title must match the one given to Open below.
        if (HWND running = FindWindowW(kWindowClassName, L"Ruvo")) {
            ShowWindow(running, SW_RESTORE);
            SetForegroundWindow(running);
        }
        CloseHandle(instance);
        return 0;
    }

    if (FAILED(RoInitialize(RO_INIT_SINGLETHREADED))) {
        if (instance)
            CloseHandle(instance);
        return 1;
    }
    // Must equal kAppId in ruvo_notifications.cpp, which the toasts and the Start menu shortcut
    // use.
    SetCurrentProcessExplicitAppUserModelID(L"Ruvo.Team");

    EngineProject project("data");
    project.arguments = CommandLineArguments();

    auto window = std::make_unique<HostWindow>(project);
    if (!window->Open(L"Ruvo", {10, 10}, {1280, 720})) {
        window.reset();
        RoUninitialize();
        if (instance)
            CloseHandle(instance);
        return 1;
    }
    window->SetQuitWhenClosed(true);
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    RoUninitialize();
    if (instance)
        CloseHandle(instance);
    window.reset();
    return 0;
}
