// COM and shell (ole32, shell32): COM start-up, the Shell Link object with its
// persist-file interface, and shell change notifications. SHChangeNotify is implemented in
// platform/shell_notify.cpp (it writes a transcript line); COM and the Shell Link object in
// platform/shell_link.cpp (real .lnk files in the Shell Link binary format).
#pragma once

#include "platform/win32_types.h"

#define S_OK    ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE  ((HRESULT)0x80004002L)
#define E_POINTER      ((HRESULT)0x80004003L)
#define E_FAIL         ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY  ((HRESULT)0x8007000EL)
#define E_INVALIDARG   ((HRESULT)0x80070057L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

#define CLSCTX_INPROC_SERVER 0x1u

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
struct IUnknown;
typedef IUnknown* LPUNKNOWN;

extern const CLSID CLSID_ShellLink;
extern const IID IID_IUnknown;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersistFile;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IShellLinkA : IUnknown {
  virtual HRESULT SetPath(LPCSTR file) = 0;
  virtual HRESULT SetArguments(LPCSTR args) = 0;
  virtual HRESULT SetWorkingDirectory(LPCSTR dir) = 0;
  virtual HRESULT SetDescription(LPCSTR name) = 0;
};

struct IPersistFile : IUnknown {
  virtual HRESULT Save(LPCWSTR fileName, BOOL remember) = 0;
};

HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize(void);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid,
                         LPVOID* object);

#define SHCNE_CREATE 0x00000002L
#define SHCNE_DELETE 0x00000004L
#define SHCNE_MKDIR  0x00000008L
#define SHCNE_RMDIR  0x00000010L
#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNF_IDLIST 0x0000u
#define SHCNF_PATHA  0x0001u

void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);

// Not a Win32 call: this platform's stand-in for the menu builder of a Wine prefix, which
// turns Start-menu links into the host desktop's menu. For the link just saved at linkPath
// in a Wine prefix, writes the freedesktop entry
// $XDG_DATA_HOME/applications/wine/Programs/Quenby Software/<title>.desktop that starts
// programPath through wine in that prefix, in workingFolder, with the program's icon (when
// its file has one) under $XDG_DATA_HOME/icons/hicolor/, and the menu file under
// $XDG_CONFIG_HOME/menus/applications-merged/ that files it under Wine > Programs >
// Quenby Software. Returns TRUE with the uninstall log records of what it wrote in records
// (at least kHostMenuRecordsSize bytes): NUL-ended strings, each a record letter ('F' a
// folder, 'D' a file) and a path on drive Z:, every folder before the files in it, the list
// ended by an empty string. FALSE, writing nothing, for a prefix of setup's own, when
// WINEDLLOVERRIDES turns winemenubuilder off, when the link was not saved, or when the entry
// could not be written or named.
constexpr DWORD kHostMenuRecordsSize = 16 * 512;
BOOL CreateHostMenuEntry(LPCSTR linkPath, LPCSTR programPath, LPCSTR workingFolder, LPCSTR title,
                         LPSTR records, DWORD recordsSize);
