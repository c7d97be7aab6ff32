// The toast backend the host links: the Windows runtime one (winrt_toasts.cpp) in the program,
// a recording one in the test program that runs under wine, where toasts cannot be shown.
#pragma once

#include "ports.h"

#include <memory>

namespace ruvo::host {

// For the application identity `appId`.
std::unique_ptr<ToastBackend> MakeToastBackend(const wchar_t *appId);

} // namespace ruvo::host
