// mkdist pack: writes a folder as a scrambled ZIP archive. Entries are made by a plain ZIP
// writer (local headers, central directory, end record; 32-bit fields only, as setup reads
// them), member data is deflated by zlib (or stored when that is not smaller), and every
// byte of the finished file is XORed with the keystream by its offset.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <zlib.h>

#include "tools/mkdist.h"

namespace {

constexpr uint16_t kVersionMadeBy = 20;        // host 0 (MS-DOS/FAT), version 2.0
constexpr uint16_t kVersionNeeded = 20;
constexpr uint16_t kFlagUtf8Name = 0x0800;     // general-purpose bit 11
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint64_t kArchiveLimit = 0x7FFFFFFFu;  // setup's offsets are signed 32-bit

// One member, as its central directory entry will describe it.
struct PackEntry {
  std::string hostPath;    // the file or folder on this host
  std::string name;        // name bytes in the archive ("A/B.TXT", folders end in "/")
  uint16_t flags = 0;
  uint16_t method = 0;     // 0 stored, 8 deflated
  uint32_t dosTime = 0;    // time in the low 16 bits, date in the high 16 bits
  uint32_t crc = 0;
  uint32_t packedSize = 0;
  uint32_t size = 0;
  uint32_t attributes = 0;
  uint32_t headerOffset = 0;
};

void Put16(std::vector<unsigned char>* out, uint32_t v) {
  out->push_back(static_cast<unsigned char>(v));
  out->push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// DOS date and time of a host time, in local time as the FAT file system keeps it; times
// outside 1980..2107 are clamped to the nearest end.
uint32_t DosTimeOf(time_t when) {
  struct tm local;
  if (!localtime_r(&when, &local)) return (1u << 21) | (1u << 16);
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                  (static_cast<uint32_t>(local.tm_mon + 1) << 5) | static_cast<uint32_t>(local.tm_mday);
  uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) |
                  (static_cast<uint32_t>(local.tm_min) << 5) | static_cast<uint32_t>(local.tm_sec / 2);
  return (date << 16) | time;
}

// A host (UTF-8) name as the archive stores it: ASCII as is; otherwise code page 437, which
// setup converts for names made on MS-DOS; a name that 437 cannot hold is stored as UTF-8
// with bit 11 set.
bool EncodeName(const std::string& utf8, std::string* stored, uint16_t* flags) {
  *flags = 0;
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    *stored = utf8;
    return true;
  }
  iconv_t cd = iconv_open("CP437", "UTF-8");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* inp = &in[0];
    size_t inLeft = in.size();
    char* outp = &out[0];
    size_t outLeft = out.size();
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r != static_cast<size_t>(-1) && inLeft == 0) {
      *stored = out.substr(0, out.size() - outLeft);
      return true;
    }
  }
  *stored = utf8;
  *flags = kFlagUtf8Name;
  return false;
}

// Characters that setup turns into "_" or drops when it makes a file name.
bool NameIsPortable(const std::string& name) {
  for (unsigned char c : name) {
    if (c < 32 || strchr("*:<>?|\"", c)) return false;
  }
  return true;
}

// Collects the folder's entries in name order, folders before their contents.
bool CollectEntries(const std::string& hostFolder, const std::string& prefix,
                    std::vector<PackEntry>* entries, MkdistReport* report) {
  std::vector<std::string> names;
  if (!MkdistListFolder(hostFolder, &names, report)) return false;
  for (const std::string& n : names) {
    PackEntry entry;
    entry.hostPath = hostFolder + "/" + n;
    struct stat st;
    if (stat(entry.hostPath.c_str(), &st) != 0) {
      MkdistError(report, "cannot read " + entry.hostPath + ": " + strerror(errno));
      return false;
    }
    struct stat link;
    if (S_ISDIR(st.st_mode) && lstat(entry.hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      MkdistWarning(report, entry.hostPath + ": a symbolic link to a folder, left out");
      continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      MkdistWarning(report, entry.hostPath + ": not a file or folder, left out");
      continue;
    }
    if (n.find('\\') != std::string::npos) {
      MkdistError(report, entry.hostPath + ": a name with \\ cannot be stored (setup reads it as a remark)");
      return false;
    }
    std::string stored;
    bool oem = EncodeName(n, &stored, &entry.flags);
    if (!NameIsPortable(n)) {
      MkdistWarning(report, entry.hostPath + ": the name holds characters that setup replaces by '_'");
    }
    if (!oem && S_ISDIR(st.st_mode)) {
      MkdistWarning(report, entry.hostPath + ": a folder name outside code page 437 is created "
                            "under an escaped name, and files in it cannot be made");
    }
    entry.name = prefix + stored;
    entry.dosTime = DosTimeOf(st.st_mtime);
    if (S_ISDIR(st.st_mode)) {
      entry.name += "/";
      entry.attributes = kAttrFolder;
      entries->push_back(entry);
      if (!CollectEntries(entry.hostPath, entry.name, entries, report)) return false;
      continue;
    }
    if (static_cast<uint64_t>(st.st_size) > kArchiveLimit) {
      MkdistError(report, entry.hostPath + ": too large for an archive (2 GiB at most)");
      return false;
    }
    entry.attributes = kAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
    entries->push_back(entry);
  }
  return true;
}

// Deflates data (raw DEFLATE, level 9); false when zlib fails.
bool Deflate(const std::vector<unsigned char>& data, std::vector<unsigned char>* packed) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  packed->resize(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = packed->data();
  z.avail_out = static_cast<uInt>(packed->size());
  int r = deflate(&z, Z_FINISH);
  packed->resize(z.total_out);
  deflateEnd(&z);
  return r == Z_STREAM_END;
}

void PutLocalHeader(std::vector<unsigned char>* out, const PackEntry& e) {
  Put32(out, 0x04034b50);
  Put16(out, kVersionNeeded);
  Put16(out, e.flags);
  Put16(out, e.method);
  Put32(out, e.dosTime);
  Put32(out, e.crc);
  Put32(out, e.packedSize);
  Put32(out, e.size);
  Put16(out, static_cast<uint32_t>(e.name.size()));
  Put16(out, 0);
  out->insert(out->end(), e.name.begin(), e.name.end());
}

void PutCentralEntry(std::vector<unsigned char>* out, const PackEntry& e) {
  Put32(out, 0x02014b50);
  Put16(out, kVersionMadeBy);
  Put16(out, kVersionNeeded);
  Put16(out, e.flags);
  Put16(out, e.method);
  Put32(out, e.dosTime);
  Put32(out, e.crc);
  Put32(out, e.packedSize);
  Put32(out, e.size);
  Put16(out, static_cast<uint32_t>(e.name.size()));
  Put16(out, 0);  // extra field
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk number start
  Put16(out, 0);  // internal attributes
  Put32(out, e.attributes);
  Put32(out, e.headerOffset);
  out->insert(out->end(), e.name.begin(), e.name.end());
}

// Appends one member (header and data) to the archive image.
bool AppendMember(PackEntry* e, std::vector<unsigned char>* zip, MkdistReport* report) {
  std::vector<unsigned char> data;
  std::vector<unsigned char> packed;
  if (!(e->attributes & kAttrFolder)) {
    std::string error;
    if (!MkdistReadFile(e->hostPath, &data, &error)) {
      MkdistError(report, error);
      return false;
    }
    e->size = static_cast<uint32_t>(data.size());
    e->crc = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    if (!data.empty() && !Deflate(data, &packed)) {
      MkdistError(report, e->hostPath + ": zlib could not compress it");
      return false;
    }
    e->method = (!data.empty() && packed.size() < data.size()) ? 8 : 0;
    if (e->method == 0) packed.swap(data);
    e->packedSize = static_cast<uint32_t>(packed.size());
  }
  if (zip->size() + 30 + e->name.size() + packed.size() > kArchiveLimit) {
    MkdistError(report, e->hostPath + ": the archive would exceed 2 GiB");
    return false;
  }
  e->headerOffset = static_cast<uint32_t>(zip->size());
  PutLocalHeader(zip, *e);
  zip->insert(zip->end(), packed.begin(), packed.end());
  return true;
}

void PutEndRecord(std::vector<unsigned char>* zip, uint32_t count, uint32_t dirOffset) {
  uint32_t dirSize = static_cast<uint32_t>(zip->size()) - dirOffset;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, count);
  Put16(zip, count);
  Put32(zip, dirSize);
  Put32(zip, dirOffset);
  Put16(zip, 0);
}

}  // namespace

bool MkdistPackFolder(const std::string& folder, const std::string& archive, const ScrambleKey& key,
                      MkdistReport* report) {
  if (!MkdistIsFolder(folder)) {
    MkdistError(report, folder + ": not a folder");
    return false;
  }
  std::vector<PackEntry> entries;
  if (!CollectEntries(folder, "", &entries, report)) return false;
  if (entries.size() > 0xFFFF) {
    MkdistError(report, folder + ": more than 65535 entries do not fit one archive");
    return false;
  }
  std::vector<unsigned char> zip;
  for (PackEntry& e : entries) {
    if (!AppendMember(&e, &zip, report)) return false;
  }
  uint32_t dirOffset = static_cast<uint32_t>(zip.size());
  for (const PackEntry& e : entries) PutCentralEntry(&zip, e);
  PutEndRecord(&zip, static_cast<uint32_t>(entries.size()), dirOffset);
  if (zip.size() > kArchiveLimit) {
    MkdistError(report, archive + ": the archive would exceed 2 GiB");
    return false;
  }
  for (size_t i = 0; i < zip.size(); ++i) zip[i] ^= key.bytes[i % 256];
  std::string error;
  if (!MkdistWriteFile(archive, zip, &error)) {
    MkdistError(report, error);
    return false;
  }
  return true;
}
