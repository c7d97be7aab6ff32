// An engine for running the host under wine, where the real one cannot be built: a child window
// as the view, the messenger pair, a settable DPI and frames on a timer. It follows a script named
// by RUVO_TEST_SCRIPT and writes what it saw to the file named by RUVO_TEST_RECORD.
//
// Script lines. Before start-up: "dpi N", "dpi_delay MS", "no_view", "first_frame MS".
// Steps, run in order once the first frame was presented: "wait MS", "call METHOD [k=text] [k#=N]"
// (waits for the answer), "record_window", "hide", "mark TEXT", "wait_file PATH", "close",
// "tray LPARAM" (the tray icon's callback), "key VK", "record_menu" (whether a popup menu shows),
// "toast KEY ACTION" (in the program with recorded toasts: an event for the toast under KEY, ACTION
// "fail" or the activation's text), "dismiss_box" (records the message box of this thread and
// presses OK; "no_box" after 2 s without one).
#include "ruvo_engine.h"

#include "messenger_pair.h"
#include "method_channel.h"
#include "test_record.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace ruvo::engine;

namespace {

// The script once parsed: the settings hold from start-up, while the steps are taken off the front
// one by one as they run. The defaults apply to any setting the script leaves out.
struct Setup {
    unsigned dpi = 96;
    DWORD dpiDelay = 0;
    bool noView = false;
    UINT firstFrame = 100;
    std::deque<std::string> steps;
};

std::string env(const char *name)
{
    char buf[4096];
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, hence the second test. An unset variable and one that is too long both give an
    // empty string.
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

Setup &setup()
{
    // Parsed once, at the first call, so later edits to the script have no effect on a running
    // host. If the file cannot be opened the loop does not run and the defaults stand.
    static Setup s = [] {
        Setup s;
        std::ifstream in(env("RUVO_TEST_SCRIPT"));
        std::string line;
        while (std::getline(in, line)) {
            // The stream splits at the line feed only, so a script with CRLF line ends would
            // otherwise carry the carriage return into its last word.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "dpi")
                words >> s.dpi;
            else if (word == "dpi_delay")
                words >> s.dpiDelay;
            else if (word == "no_view")
                s.noView = true;
            else if (word == "first_frame")
                words >> s.firstFrame;
            else if (!word.empty() && word[0] != '#')
                s.steps.push_back(line);
        }
        return s;
    }();
    return s;
}

using ruvo::host::testing::jsonText;
using ruvo::host::testing::record;

// Tries each kind in turn and recurses into lists and maps. A value that matches none of them
// becomes "?", which keeps the recorded line valid JSON.
std::string json(const EncodableValue &v)
{
    if (v.isNull())
        return "null";
    if (auto b = v.boolean())
        return *b ? "true" : "false";
    if (auto i = v.integer())
        return std::to_string(*i);
    if (auto t = v.text())
        return jsonText(*t);
    if (auto l = v.list()) {
        std::string out = "[";
        for (size_t i = 0; i < l->size(); ++i)
            out += (i ? "," : "") + json((*l)[i]);
        return out + "]";
    }
    if (auto m = v.map()) {
        std::string out = "{";
        bool first = true;
        for (const auto &[k, value] : *m) {
            // JSON keys must be strings, so a key that is not text is first written as JSON and
            // then quoted: the integer key 5 becomes "5".
            out += (first ? "" : ",") + (k.text() ? jsonText(*k.text()) : jsonText(json(k))) + ":" + json(value);
            first = false;
        }
        return out + "}";
    }
    return "\"?\"";
}

// Gives each outcome its own leading key, result, error or not_implemented, so that a test can
// tell a null result from a missing method. An absent error message is written as null, not as an
// empty string.
std::string jsonReply(const MethodReply &r)
{
    if (r.isSuccess())
        return "{\"result\":" + json(r.value) + "}";
    if (r.isError())
        return "{\"error\":" + jsonText(r.errorCode) + ",\"message\":"
               + (r.errorMessage ? jsonText(*r.errorMessage) : "null") + ",\"details\":" + json(r.errorDetails) + "}";
    return "{\"not_implemented\":true}";
}

// Results of the enumeration callbacks below. The callbacks write them only on a match, so a
// caller must clear the variable before it enumerates.
HWND g_hostWindow = nullptr;
HWND g_box = nullptr;

// "#32770" is the system's class for dialogs, message boxes included. Returning FALSE ends the
// enumeration at the first visible match; a longer class name is cut to the buffer and simply
// fails to compare.
BOOL CALLBACK findBox(HWND window, LPARAM)
{
    wchar_t name[16];
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) && std::wstring(name) == L"#32770") {
        g_box = window;
        return FALSE;
    }
    return TRUE;
}

// The same search for "#32768", the system's popup menu class. It shares g_box with findBox, which
// works because each user clears it and reads it at once.
BOOL CALLBACK findMenu(HWND window, LPARAM)
{
    wchar_t name[16];
    if (IsWindowVisible(window) && GetClassNameW(window, name, 16) && std::wstring(name) == L"#32768") {
        g_box = window;
        return FALSE;
    }
    return TRUE;
}

// Matches without asking for visibility, since the tests also record the window while it is
// hidden.
BOOL CALLBACK findHostWindow(HWND window, LPARAM)
{
    wchar_t name[64];
    if (GetClassNameW(window, name, 64) && std::wstring(name) == L"HOST_RUNNER_WINDOW") {
        g_hostWindow = window;
        return FALSE;
    }
    return TRUE;
}

// The host's top-level window on this thread, if it has one.
HWND hostWindow()
{
    g_hostWindow = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findHostWindow, 0);
    return g_hostWindow;
}

std::string narrow(const wchar_t *w)
{
    char buf[2048];
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
    // n counts the terminator, so "Hi" gives 3 and two characters are kept. A text that needs more
    // than the buffer makes the conversion return 0 and comes back empty.
    return n > 0 ? std::string(buf, size_t(n - 1)) : std::string();
}

// Describes a window as one JSON object, or only as not existing for null. The rectangle is
// written as left, top, width, height in screen coordinates: edges 10, 20, 810, 620 become
// [10,20,800,600].
std::string windowState(HWND w)
{
    if (!w)
        return "{\"exists\":false}";
    wchar_t cls[64] = {}, title[256] = {};
    GetClassNameW(w, cls, 64);
    GetWindowTextW(w, title, 256);
    RECT r{};
    GetWindowRect(w, &r);
    std::ostringstream s;
    s << "{\"exists\":true,\"class\":" << jsonText(narrow(cls)) << ",\"title\":" << jsonText(narrow(title))
      << ",\"visible\":" << (IsWindowVisible(w) ? "true" : "false")
      << ",\"iconic\":" << (IsIconic(w) ? "true" : "false") << ",\"rect\":[" << r.left << "," << r.top << ","
      << (r.right - r.left) << "," << (r.bottom - r.top) << "]}";
    return s.str();
}

// "%20" and the like in a script's values.
std::string percentDecoded(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string: "%20" has size 3, so at i = 0 the test 2 < 3
        // holds and a space is added. A "%" too near the end is copied as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

constexpr UINT kTaskMessage = WM_APP + 1;
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kStepTimer = 2;

} // namespace

// Keeps its own copy of the plug-in's name, so the caller's string need not outlive the request.
// The messenger is the engine's host side and is not owned here.
struct RuvoPluginRegistrar_ {
    std::string name;
    RuvoMessengerRef messenger;
};

// Owned by the engine through its controller member; the pointer back to the engine does not own.
// Both windows stay null when the script says "no_view".
struct RuvoViewController_ {
    RuvoEngine_ *engine = nullptr;
    HWND staging = nullptr;
    HWND view = nullptr;
};

struct RuvoEngine_ {
    HWND control = nullptr; // message-only: posted tasks and timers
    std::deque<std::function<void()>> tasks;
    std::unique_ptr<MessengerPair> messenger;
    std::unique_ptr<MethodChannel> appChannel;
    std::vector<std::unique_ptr<RuvoPluginRegistrar_>> registrars;
    std::unique_ptr<RuvoViewController_> controller;
    // One-shot: frame() clears it before calling it, and the host has to set it again for another
    // frame.
    RuvoVoidCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    bool framed = false;
    // While set, step() runs no further script lines. waitBox and waitFile tell which kind of wait
    // it is; with neither, it is a plain delay or a call's answer.
    bool waiting = false;
    DWORD waitUntil = 0;
    std::string waitFile;
    bool waitBox = false;

    void frame();
    void step();
    void runStep(const std::string &line);
};

namespace {

LRESULT CALLBACK controlProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until RuvoEngineCreate stores the pointer, so the messages sent while the window is
    // being created fall through to the default handling.
    auto *engine = reinterpret_cast<RuvoEngine_ *>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (engine && message == kTaskMessage) {
        // Drains the whole queue on one message. Each task is taken out before it runs, because it
        // may post more tasks or enter a modal loop that comes back here. Messages posted for
        // tasks that were already run find the queue empty and do nothing.
        while (!engine->tasks.empty()) {
            auto task = std::move(engine->tasks.front());
            engine->tasks.pop_front();
            task();
        }
        return 0;
    }
    if (engine && message == WM_TIMER) {
        if (wparam == kFrameTimer) {
            // Setting a timer under the same id replaces it: the first tick comes after the
            // script's "first_frame" delay, the later ones every 50 ms.
            SetTimer(w, kFrameTimer, 50, nullptr);
            engine->frame();
        } else if (wparam == kStepTimer) {
            engine->step();
        }
        return 0;
    }
    return DefWindowProcW(w, message, wparam, lparam);
}

LRESULT CALLBACK viewProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(w, message, wparam, lparam);
}

void registerClasses()
{
    static bool done = false;
    // A class name can be registered only once per module, so engines after the first reuse both
    // classes.
    if (done)
        return;
    WNDCLASSW wc{};
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpfnWndProc = controlProc;
    wc.lpszClassName = L"RuvoTestEngineControl";
    RegisterClassW(&wc);
    wc.lpfnWndProc = viewProc;
    wc.lpszClassName = L"RuvoTestEngineView";
    // A system colour used as a class brush is given as its index plus one. It is set after the
    // control class was registered, so only the view class has it.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    done = true;
}

} // namespace

void RuvoEngine_::frame()
{
    // Without a callback from the host nothing counts as a frame. The step timer then does not
    // start either, and the script's steps stay unrun.
    if (!nextFrame)
        return;
    if (!framed)
        record("first_frame " + windowState(hostWindow()));
    // Cleared before the call so that the callback can ask for the next frame; clearing afterwards
    // would wipe out that request.
    auto cb = nextFrame;
    nextFrame = nullptr;
    cb(nextFrameData);
    if (!framed) {
        framed = true;
        // Together with "first_frame" above, this shows the host's window just before and just
        // after its callback, so a test can see that it was the callback that revealed it.
        record("revealed " + windowState(hostWindow()));
        SetTimer(control, kStepTimer, 20, nullptr);
    }
}

// Runs every 20 ms once the first frame is done. It first checks whether the current wait is over,
// then runs script lines until one of them starts a new wait, so steps that do not wait all run in
// the same tick.
void RuvoEngine_::step()
{
    if (waiting) {
        if (waitBox) {
            g_box = nullptr;
            EnumThreadWindows(GetCurrentThreadId(), findBox, 0);
            if (g_box) {
                wchar_t title[256] = {}, text[1024] = {};
                GetWindowTextW(g_box, title, 256);
                GetDlgItemTextW(g_box, 0xFFFF, text, 1024);
                record("box {\"title\":" + jsonText(narrow(title)) + ",\"text\":" + jsonText(narrow(text)) + "}");
                // Posted, so the box handles it only after this function has returned. The wait
                // ends here already, which means the next steps may run while the box is still
                // open.
                PostMessageW(g_box, WM_COMMAND, IDOK, 0);
                waiting = waitBox = false;
            } else if (GetTickCount() >= waitUntil) {
                record("no_box");
                waiting = waitBox = false;
            }
        } else if (!waitFile.empty()) {
            // The wait ends in the same way whether the file appeared or the time ran out; nothing
            // is recorded, so a test has to check for the file itself.
            if (GetFileAttributesA(waitFile.c_str()) != INVALID_FILE_ATTRIBUTES || GetTickCount() >= waitUntil)
                waiting = false, waitFile.clear();
        } else if (waitUntil && GetTickCount() >= waitUntil) {
            waiting = false;
            // Back to 0, which the test above reads as no deadline: a "call" that follows a "wait"
            // is then not ended by the old time.
            waitUntil = 0;
        }
        if (waiting)
            return;
    }
    Setup &s = setup();
    while (!waiting && !s.steps.empty()) {
        const std::string line = s.steps.front();
        // Removed before it runs, so the step is not repeated if running it leads back into
        // step().
        s.steps.pop_front();
        runStep(line);
    }
}

void RuvoEngine_::runStep(const std::string &line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "wait") {
        DWORD ms = 0;
        words >> ms;
        waiting = true;
        // Checked on the step timer's ticks, so "wait 50" ends at the first tick 50 ms or more
        // from now.
        waitUntil = GetTickCount() + ms;
    } else if (verb == "wait_file") {
        // Read as a single word, so the path cannot contain spaces.
        words >> waitFile;
        waiting = true;
        waitUntil = GetTickCount() + 20000;
    } else if (verb == "mark") {
        std::string rest;
        std::getline(words, rest);
        // The rest of the line still begins with the space after the verb: "mark ready" leaves "
        // ready" and records "mark ready".
        record("mark" + rest);
    } else if (verb == "record_window") {
        record("window " + windowState(hostWindow()));
    } else if (verb == "hide") {
        ShowWindow(hostWindow(), SW_HIDE);
    } else if (verb == "dismiss_box") {
        waiting = waitBox = true;
        waitUntil = GetTickCount() + 2000;
    } else if (verb == "tray") {
        LPARAM message = 0;
        words >> message;
        // Posted, not sent: if the host answers by opening a menu, this step still returns at once
        // and the script can go on to look at that menu.
        PostMessageW(hostWindow(), WM_APP + 164, 1, message);
    } else if (verb == "toast") {
        // The test program's recorded toasts: an event for the toast under KEY, from another thread.
        std::string key, action;
        words >> key >> action;
        using Event = int (*)(const char *, const char *);
        // Looked up by name in the running program itself, so the same engine also works in a
        // program without that export, where the step records "no_fake_toasts".
        auto event = reinterpret_cast<Event>(GetProcAddress(GetModuleHandleW(nullptr), "RuvoFakeToastEvent"));
        record("toast_event " + jsonText(key + " " + action) + " "
               + (event ? (event(key.c_str(), action.c_str()) ? "sent" : "no_toast") : "no_fake_toasts"));
    } else if (verb == "key") {
        // A key press for whatever has the keyboard (a popup menu of this thread takes it from the
        // queue whichever window it names).
        WPARAM vk = 0;
        words >> vk;
        HWND target = hostWindow();
        PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_KEYUP, vk, LPARAM(0xC0000001));
    } else if (verb == "record_menu") {
        g_box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), findMenu, 0);
        record(std::string("menu ") + (g_box ? "true" : "false"));
    } else if (verb == "close") {
        PostMessageW(hostWindow(), WM_CLOSE, 0, 0);
    } else if (verb == "call") {
        std::string method, arg;
        words >> method;
        EncodableMap args;
        bool any = false;
        // Arguments are split at white space, so a space inside a text is written as %20.
        // "title=Hi%20there id#=5" gives the text "Hi there" under "title" and the integer 5 under
        // "id": the "#" before the "=" marks a number and is cut from the key. Words without "="
        // are skipped.
        while (words >> arg) {
            const auto eq = arg.find('=');
            if (eq == std::string::npos)
                continue;
            any = true;
            if (eq > 0 && arg[eq - 1] == '#')
                args.set(arg.substr(0, eq - 1), int64_t(std::stoll(arg.substr(eq + 1))));
            else
                args.set(arg.substr(0, eq), percentDecoded(arg.substr(eq + 1)));
        }
        // Set before the call goes out, so that the answer, however soon it comes, is what clears
        // it. With no arguments the method gets a null value, not an empty map.
        waiting = true;
        appChannel->invokeMethod(method, any ? EncodableValue(args) : EncodableValue(),
                                 [this, method](const MethodReply &r) {
                                     record("reply " + method + " " + jsonReply(r));
                                     waiting = false;
                                 });
    } else {
        record("unknown_step " + jsonText(line));
    }
}

extern "C" {

RuvoEngineRef RuvoEngineCreate(const RuvoProject *project)
{
    // A struct smaller than the one known here would lack fields that are read below, so it is
    // refused before any of them is touched.
    if (!project || project->struct_size < sizeof(RuvoProject))
        return nullptr;
    std::string line = "create {\"assets\":" + jsonText(project->assets_path ? project->assets_path : "")
                       + ",\"icu\":" + jsonText(project->icu_data_path ? project->icu_data_path : "") + ",\"app\":"
                       + jsonText(project->app_library_path ? project->app_library_path : "") + ",\"args\":[";
    for (int i = 0; i < project->entrypoint_argc; ++i)
        line += (i ? "," : "") + jsonText(project->entrypoint_argv[i]);
    record(line + "]}");

    registerClasses();
    auto *engine = new RuvoEngine_;
    engine->control = CreateWindowW(L"RuvoTestEngineControl", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(engine->control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    // Delivery is deferred: the task is queued first and then announced by a message, so it runs
    // from controlProc and not inside the call that sent it.
    engine->messenger = std::make_unique<MessengerPair>([engine](std::function<void()> task) {
        engine->tasks.push_back(std::move(task));
        PostMessageW(engine->control, kTaskMessage, 0, 0);
    });
    engine->appChannel = std::make_unique<MethodChannel>(engine->messenger->app(), "ruvo/notifications");
    // Plays the application's side: every call from the host is recorded with its arguments and
    // answered with success and no value.
    engine->appChannel->setMethodCallHandler([](const MethodCall &call, MethodResponder responder) {
        record("host_call " + call.method + " " + json(call.arguments));
        responder.success();
    });
    return engine;
}

RuvoViewControllerRef RuvoViewControllerCreate(RuvoEngineRef engine, int width, int height)
{
    // An engine has at most one controller; a second request gets null and leaves the first
    // untouched.
    if (!engine || engine->controller)
        return nullptr;
    engine->controller = std::make_unique<RuvoViewController_>();
    RuvoViewController_ *c = engine->controller.get();
    c->engine = engine;
    record("controller {\"size\":[" + std::to_string(width) + "," + std::to_string(height)
           + "],\"host\":" + windowState(hostWindow()) + "}");
    // With "no_view" the controller is still returned, but its view is null and no frame timer
    // starts, so neither frames nor script steps follow.
    if (!setup().noView) {
        c->staging = CreateWindowW(L"RuvoTestEngineView", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        // A child window needs a parent from the start, so it is created inside a popup that is
        // never shown here. Its own visible style takes effect once it sits in a visible parent.
        c->view = CreateWindowW(L"RuvoTestEngineView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, c->staging,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        SetTimer(engine->control, kFrameTimer, setup().firstFrame, nullptr);
    }
    return c;
}

void *RuvoViewControllerGetView(RuvoViewControllerRef controller) { return controller ? controller->view : nullptr; }

int RuvoEngineRun(RuvoEngineRef) { return -1; }
void RuvoEngineQuit(RuvoEngineRef, int) {}

RuvoMessengerRef RuvoEngineGetMessenger(RuvoEngineRef engine) { return engine ? engine->messenger->host() : nullptr; }

// Messaging is shut down first, then the channel built on it is dropped, then the windows go, and
// the engine is deleted last because controlProc still reads it while the control window is being
// destroyed. The controller and all registrars die with the engine, so their pointers must not be
// used afterwards.
void RuvoEngineDestroy(RuvoEngineRef engine)
{
    if (!engine)
        return;
    engine->messenger->close();
    engine->appChannel.reset();
    if (engine->controller) {
        // Destroyed by its own handle, because it may have been moved out of the staging window by
        // now.
        if (engine->controller->view)
            DestroyWindow(engine->controller->view);
        if (engine->controller->staging)
            DestroyWindow(engine->controller->staging);
    }
    DestroyWindow(engine->control);
    delete engine;
}

RuvoEngineRef RuvoViewControllerGetEngine(RuvoViewControllerRef controller)
{
    return controller ? controller->engine : nullptr;
}

void *RuvoViewControllerGetNativeWindow(RuvoViewControllerRef controller)
{
    return controller ? controller->view : nullptr;
}

int RuvoViewControllerHandleTopLevelMessage(RuvoViewControllerRef, void *, uint32_t, uint64_t, int64_t, int64_t *)
{
    return 0;
}

void RuvoViewControllerForceRedraw(RuvoViewControllerRef) {}

// Takes the engine down as well, and with it the controller itself. After this call the host must
// not destroy the engine again.
void RuvoViewControllerDestroy(RuvoViewControllerRef controller)
{
    if (!controller)
        return;
    record("destroyed");
    RuvoEngineDestroy(controller->engine);
}

void RuvoEngineReloadSystemFonts(RuvoEngineRef) {}

RuvoPluginRegistrarRef RuvoEngineGetPluginRegistrar(RuvoEngineRef engine, const char *plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    // Each registrar is allocated on its own, so the pointers handed out stay valid when the
    // vector grows. Asking twice under one name gives two registrars.
    engine->registrars.push_back(
        std::make_unique<RuvoPluginRegistrar_>(RuvoPluginRegistrar_{plugin_name, engine->messenger->host()}));
    return engine->registrars.back().get();
}

RuvoMessengerRef RuvoPluginRegistrarGetMessenger(RuvoPluginRegistrarRef registrar)
{
    if (!registrar)
        return nullptr;
    // Written when the messenger is asked for, not when the registrar is made, so the record shows
    // the order in which the plug-ins really ran.
    record("plugin " + registrar->name);
    return registrar->messenger;
}

void RuvoEngineSetNextFrameCallback(RuvoEngineRef engine, RuvoVoidCallback callback, void *user_data)
{
    if (!engine)
        return;
    // Holds a single callback: a new one replaces one that has not run yet, and null cancels it.
    // The user data must stay valid until the frame.
    engine->nextFrame = callback;
    engine->nextFrameData = user_data;
}

// Ignores the monitor and answers with the script's value, recording every request.
unsigned RuvoGetDpiForMonitor(void *)
{
    // The host asks just before it creates its window: a delay here holds it without one.
    record("dpi_asked");
    if (setup().dpiDelay)
        Sleep(setup().dpiDelay);
    return setup().dpi;
}

void RuvoEngineResyncOutputStreams(void) {}

} // extern "C"
