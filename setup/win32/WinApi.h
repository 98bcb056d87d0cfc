// Private to the Win32 view: the Windows headers, after the wizard's own.
//
// The view's headers see the platform layer's declarations (View.h includes
// platform/Windows.h), whose names the Windows headers define as macros
// (TRUE, MAX_PATH, ERROR_...). So the layer comes first and the Windows
// headers after it, only in the view's .cpp files, and never in a header
// that a caller of the view includes. Below this header the view calls the
// real API with '::'.
#pragma once

#include "setup/View.h"

// The view calls the "W" functions by name; UNICODE makes the headers'
// resource-id macros (IDC_ARROW, TD_ERROR_ICON, ...) the "W" kind too.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
// TView::MessageBox keeps its name; the Windows headers would turn it into
// MessageBoxW. The view calls ::MessageBoxW by that name.
#undef MessageBox

#include <string>
#include <string_view>

#include "platform/win32/Utf16.h"

namespace setup::win32 {

// The view speaks UTF-8 with the logic and UTF-16 with the system.
using win::win32::Narrow;
using win::win32::Wide;

}  // namespace setup::win32
