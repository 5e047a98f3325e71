#ifndef CEF_INCLUDE_CEF_WIN_H_
#define CEF_INCLUDE_CEF_WIN_H_
#include "include/internal/cef_win.h"
#endif
