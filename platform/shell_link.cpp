// COM start-up and the Shell Link object (ole32, shell32): CoInitialize, CoCreateInstance for
// CLSID_ShellLink, and one object that implements IShellLinkA and IPersistFile. Save writes a
// real .lnk file in the Shell Link binary format: the 76-byte header, a LinkInfo with the
// target's local base path, the description and working folder (and arguments when set) as
// UTF-16 StringData, and the terminal block. Nothing else of COM exists on this host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

// Public identifiers of the shell's link class and its interfaces.
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000,
                               {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000,
                             {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000,
                              {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x800401F0u);  // CO_E_NOTINITIALIZED
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110u);   // CLASS_E_NOAGGREGATION

// Header and LinkInfo layout of the Shell Link format.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr uint32_t kLinkInfoHeaderSize = 0x1C;  // no Unicode offsets
constexpr uint32_t kVolumeIdFixedSize = 0x10;
constexpr uint32_t kFlagHasLinkInfo = 0x00000002;
constexpr uint32_t kFlagHasName = 0x00000004;
constexpr uint32_t kFlagHasWorkingDir = 0x00000010;
constexpr uint32_t kFlagHasArguments = 0x00000020;
constexpr uint32_t kFlagIsUnicode = 0x00000080;
constexpr uint32_t kLinkInfoVolumeIdAndLocalBasePath = 0x00000001;
constexpr uint32_t kShowNormal = 1;
constexpr size_t kMaxStringUnits = 0xFFFF;  // StringData counts characters in 16 bits

int comInitCount = 0;  // CoInitialize calls not yet balanced by CoUninitialize

HRESULT ShellLinkErrorResult(DWORD win32Error) {
  return static_cast<HRESULT>(0x80070000u | (win32Error & 0xFFFFu));
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Little-endian writers into the link image.
void PutU16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string* out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
void PutU64(std::string* out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v));
  PutU32(out, static_cast<uint32_t>(v >> 32));
}

// One StringData entry: a 16-bit count of UTF-16 units, then the units, no terminator.
void PutStringData(std::string* out, const std::u16string& text) {
  PutU16(out, static_cast<uint32_t>(text.size()));
  for (char16_t unit : text) PutU16(out, unit);
}

std::u16string ShellLinkWide(const std::string& ansi) {
  return host::Utf8ToUtf16(host::AnsiToUtf8(ansi));
}

// FILETIME count (100 ns since 1601) of a POSIX time.
uint64_t ShellLinkFileTime(const struct timespec& t) {
  constexpr uint64_t kEpochDelta = 11644473600ull;  // seconds from 1601 to 1970
  if (t.tv_sec < 0) return 0;
  return (static_cast<uint64_t>(t.tv_sec) + kEpochDelta) * 10000000ull +
         static_cast<uint64_t>(t.tv_nsec) / 100;
}

// What the header says about the target when it exists: attributes, times and size.
struct ShellLinkTargetInfo {
  uint32_t attributes = 0;
  uint64_t creation = 0, access = 0, write = 0;
  uint32_t size = 0;
};

ShellLinkTargetInfo ShellLinkStatTarget(const std::string& target) {
  ShellLinkTargetInfo info;
  std::string hostPath;
  DWORD error = 0;
  struct stat st;
  if (target.empty() || !host::ResolveWindowsPath(target.c_str(), &hostPath, &error) ||
      stat(hostPath.c_str(), &st) != 0)
    return info;
  info.attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) info.attributes |= FILE_ATTRIBUTE_READONLY;
  info.creation = ShellLinkFileTime(st.st_ctim);
  info.access = ShellLinkFileTime(st.st_atim);
  info.write = ShellLinkFileTime(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) info.size = static_cast<uint32_t>(st.st_size);
  return info;
}

// LinkInfo with a VolumeID (fixed drive, no serial, empty label), the local base path in the
// ANSI code page and an empty common path suffix.
void PutLinkInfo(std::string* out, const std::string& target) {
  const uint32_t volumeIdSize = kVolumeIdFixedSize + 1;
  const uint32_t basePathOffset = kLinkInfoHeaderSize + volumeIdSize;
  const uint32_t suffixOffset = basePathOffset + static_cast<uint32_t>(target.size()) + 1;
  const uint32_t total = suffixOffset + 1;
  PutU32(out, total);
  PutU32(out, kLinkInfoHeaderSize);
  PutU32(out, kLinkInfoVolumeIdAndLocalBasePath);
  PutU32(out, kLinkInfoHeaderSize);  // VolumeIDOffset
  PutU32(out, basePathOffset);
  PutU32(out, 0);                    // CommonNetworkRelativeLinkOffset
  PutU32(out, suffixOffset);
  PutU32(out, volumeIdSize);
  PutU32(out, DRIVE_FIXED);
  PutU32(out, 0);                    // DriveSerialNumber
  PutU32(out, kVolumeIdFixedSize);   // VolumeLabelOffset: the label follows at once
  out->push_back('\0');              // empty volume label
  out->append(target);
  out->push_back('\0');
  out->push_back('\0');              // empty CommonPathSuffix
}

class ShellLinkObject final : public IShellLinkA, public IPersistFile {
 public:
  // IUnknown, shared by both interfaces.
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (SameGuid(riid, IID_IUnknown) || SameGuid(riid, IID_IShellLinkA))
      *object = static_cast<IShellLinkA*>(this);
    else if (SameGuid(riid, IID_IPersistFile))
      *object = static_cast<IPersistFile*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkA: the target is kept in its full form when it parses as a Windows path.
  HRESULT SetPath(LPCSTR file) override {
    if (file == nullptr) return E_INVALIDARG;
    host::WinPath parsed;
    DWORD error = 0;
    target_ = host::ParseWindowsPath(file, &parsed, &error) ? parsed.Text() : file;
    return StoreChecked(target_);
  }
  HRESULT SetArguments(LPCSTR args) override { return Store(args, &arguments_); }
  HRESULT SetWorkingDirectory(LPCSTR dir) override { return Store(dir, &workingDir_); }
  HRESULT SetDescription(LPCSTR name) override { return Store(name, &description_); }

  // IPersistFile: writes the link file, replacing one of the same name.
  HRESULT Save(LPCWSTR fileName, BOOL remember) override {
    if (fileName == nullptr) return E_INVALIDARG;
    std::u16string wide(fileName);
    std::string ansi;
    if (!host::Utf8ToAnsi(host::Utf16ToUtf8(wide), &ansi))
      return ShellLinkErrorResult(ERROR_INVALID_NAME);
    std::string hostPath;
    DWORD error = 0;
    if (!host::ResolveWindowsPath(ansi.c_str(), &hostPath, &error))
      return ShellLinkErrorResult(error);
    HRESULT hr = WriteImage(hostPath, Image());
    if (SUCCEEDED(hr) && remember) current_ = wide;
    return hr;
  }

 private:
  HRESULT Store(LPCSTR text, std::string* field) {
    if (text == nullptr) return E_INVALIDARG;
    *field = text;
    return StoreChecked(*field);
  }
  static HRESULT StoreChecked(const std::string& text) {
    return ShellLinkWide(text).size() > kMaxStringUnits ? E_INVALIDARG : S_OK;
  }

  // The whole .lnk file.
  std::string Image() const {
    const std::u16string name = ShellLinkWide(description_);
    const std::u16string dir = ShellLinkWide(workingDir_);
    const std::u16string args = ShellLinkWide(arguments_);
    uint32_t flags = kFlagIsUnicode;
    if (!target_.empty()) flags |= kFlagHasLinkInfo;
    if (!name.empty() && name.size() <= kMaxStringUnits) flags |= kFlagHasName;
    if (!dir.empty() && dir.size() <= kMaxStringUnits) flags |= kFlagHasWorkingDir;
    if (!args.empty() && args.size() <= kMaxStringUnits) flags |= kFlagHasArguments;
    const ShellLinkTargetInfo info = ShellLinkStatTarget(target_);

    std::string out;
    PutU32(&out, kHeaderSize);
    PutU32(&out, CLSID_ShellLink.Data1);
    PutU16(&out, CLSID_ShellLink.Data2);
    PutU16(&out, CLSID_ShellLink.Data3);
    out.append(reinterpret_cast<const char*>(CLSID_ShellLink.Data4), 8);
    PutU32(&out, flags);
    PutU32(&out, info.attributes);
    PutU64(&out, info.creation);
    PutU64(&out, info.access);
    PutU64(&out, info.write);
    PutU32(&out, info.size);
    PutU32(&out, 0);  // IconIndex
    PutU32(&out, kShowNormal);
    PutU16(&out, 0);  // HotKey
    PutU16(&out, 0);  // Reserved1
    PutU32(&out, 0);  // Reserved2
    PutU32(&out, 0);  // Reserved3
    if (flags & kFlagHasLinkInfo) PutLinkInfo(&out, target_);
    // StringData in the format's order: name, relative path, working dir, arguments, icon.
    if (flags & kFlagHasName) PutStringData(&out, name);
    if (flags & kFlagHasWorkingDir) PutStringData(&out, dir);
    if (flags & kFlagHasArguments) PutStringData(&out, args);
    PutU32(&out, 0);  // TerminalBlock
    return out;
  }

  // Creates (or truncates) the file and writes the image; a partial file is removed.
  static HRESULT WriteImage(const std::string& hostPath, const std::string& image) {
    int fd = host::SysOpen(hostPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
    if (fd < 0) return ShellLinkErrorResult(host::Win32ErrorFromErrno(errno));
    int err = host::SysWriteAll(fd, image.data(), image.size()) ? 0 : errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0) return S_OK;
    host::SysUnlink(hostPath);
    return ShellLinkErrorResult(host::Win32ErrorFromErrno(err));
  }

  ULONG references_ = 1;
  std::string target_;       // ANSI, full Windows path when it parsed
  std::string arguments_;    // ANSI
  std::string workingDir_;   // ANSI
  std::string description_;  // ANSI
  std::u16string current_;   // the file last saved with remember set
};

}  // namespace

HRESULT CoInitialize(LPVOID) { return comInitCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize(void) {
  if (comInitCount > 0) --comInitCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID iid,
                         LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (comInitCount == 0) return kNotInitialized;
  if (!SameGuid(clsid, CLSID_ShellLink) || !(clsContext & CLSCTX_INPROC_SERVER))
    return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return kNoAggregation;
  ShellLinkObject* link = new (std::nothrow) ShellLinkObject();
  if (link == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = link->QueryInterface(iid, object);
  link->Release();
  return hr;
}
