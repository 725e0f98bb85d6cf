// Placeholder until COM and the Shell Link object land.
#include "platform/win32.h"

HRESULT CoInitialize(LPVOID) { return S_OK; }
