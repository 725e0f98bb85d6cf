// The Win32-shaped calls the program makes, declared from the platform's public
// documentation: names, argument meanings and constant values as documented.
// This is the program's only door to the host; platform/*.cpp implement it on POSIX.
// Each group lives in its own header, owned by the file that implements it.
#pragma once

#include "platform/win32_types.h"
#include "platform/win32_files.h"
#include "platform/win32_crt.h"
#include "platform/win32_nls.h"
#include "platform/win32_registry.h"
#include "platform/win32_shell.h"
#include "platform/win32_user.h"
#include "platform/win32_gdi.h"
