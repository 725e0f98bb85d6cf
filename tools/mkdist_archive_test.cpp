// mkdist's archive test: descrambles a distribution archive and checks it as setup will read
// it: the end record, the central directory, each local header against its central entry,
// and each member's data (inflated by zlib) against its CRC-32 and size. Nothing is written.
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "tools/mkdist.h"

namespace {

// The bytes "PK\5\6" read as a little-endian number, the form in which Get32 returns them. The two
// signatures below follow the same pattern.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// The three sizes cover only the fixed part of each record. Names, extra fields and comments
// follow it, and their lengths are added from the record itself.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kEndSearch = 66000;  // how far back from the end setup looks for the end record
constexpr size_t kLongestName = 259;  // setup's member name buffer

// ZIP numbers are little-endian: the bytes 34 12 give 0x1234. There is no bounds check here, so
// callers first make sure that the whole field lies inside b.
uint32_t Get16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8);
}

uint32_t Get32(const std::vector<unsigned char>& b, size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

std::string Hex32(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%08X", v);
  return text;
}

// A central directory entry's fields that the test compares and uses.
struct CentralEntry {
  uint16_t flags;
  uint16_t method;
  uint32_t crc;
  uint32_t packedSize;
  uint32_t size;
  std::string name;
  uint32_t headerOffset;
};

// Offset of the end record, or -1: the last "PK\5\6" within the search range.
long FindEndRecord(const std::vector<unsigned char>& zip) {
  // Also keeps the subtraction in the loop's start value from wrapping below zero.
  if (zip.size() < kEndSize) return -1;
  size_t lowest = zip.size() > kEndSearch ? zip.size() - kEndSearch : 0;
  // The decrement happens after the comparison, so the first offset tried is size - 22 and the
  // last is lowest itself. With 100 bytes, at starts at 79 and the offsets tested are 78 down to
  // 0; the unsigned counter is never used after it passes zero.
  for (size_t at = zip.size() - kEndSize + 1; at-- > lowest;) {
    if (Get32(zip, at) == kEndSignature) return static_cast<long>(at);
  }
  return -1;
}

// Inflates (method 8) or copies (method 0) a member's data; false with why on damage.
bool MemberData(const unsigned char* data, size_t packedSize, uint16_t method, uint32_t size,
                std::vector<unsigned char>* out, std::string* why) {
  // Stored data is copied whatever size says; CheckData compares the length afterwards. Any other
  // method is treated as DEFLATE, so CheckMember must reject unsupported ones before this is
  // called.
  if (method == 0) {
    out->assign(data, data + packedSize);
    return true;
  }
  // One spare byte lets inflate show that a member is longer than stated. For a size of 100 the
  // buffer holds 101 bytes, and a stream that fills it without ending is reported as too long, not
  // as cut short.
  out->resize(static_cast<size_t>(size) + 1);
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits select raw DEFLATE, because ZIP members carry no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    *why = "zlib could not start";
    return false;
  }
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(packedSize);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  int r = inflate(&z, Z_FINISH);
  size_t made = z.total_out;
  const char* message = z.msg;
  inflateEnd(&z);
  if (r != Z_STREAM_END) {
    // With Z_FINISH, Z_BUF_ERROR means that either output space or input ran out. A full buffer
    // tells the first case from the second.
    if (r == Z_BUF_ERROR && made == out->size()) {
      *why = "more data than the stated size";
    } else if (r == Z_BUF_ERROR) {
      *why = "compressed data ends early";
    } else {
      *why = std::string("compressed data damaged (") + (message ? message : "invalid") + ")";
    }
    return false;
  }
  // Drops the unused spare byte, so that the CRC and size checks see only what was really
  // inflated.
  out->resize(made);
  return true;
}

// Holds the descrambled archive while Run locates the directory and Walk takes its entries one by
// one through ReadCentral, CheckMember and CheckData. Errors go through Fail, whose false result
// is passed back up; warnings leave the result unchanged.
class ArchiveChecker {
 public:
  ArchiveChecker(const std::vector<unsigned char>& zip, const std::string& label, MkdistReport* r)
      : zip_(zip), label_(label), report_(r) {}

  bool Run(int* members) {
    long end = FindEndRecord(zip_);
    if (end < 0) {
      return Fail("no ZIP end record after descrambling: the archive is damaged, not a ZIP, "
                  "or scrambled with another keystream");
    }
    uint32_t total = Get16(zip_, end + 10);
    uint32_t dirSize = Get32(zip_, end + 12);
    uint32_t dirOffset = Get32(zip_, end + 16);
    uint32_t commentLength = Get16(zip_, end + 20);
    // Setup reports these as remarks, which fail the unpack command.
    if (Get16(zip_, end + 4) != 0) return Fail("the end record names another disk");
    // Only a warning, since the directory can still be found from the end record's other fields.
    if (static_cast<size_t>(end) + kEndSize + commentLength != zip_.size()) {
      Warn("the end record's comment length does not match the bytes after it");
    }
    // The directory must end exactly where the end record begins: offset 300 and size 120 require
    // the record at 420. The sum is made in 64 bits so that two large 32-bit fields cannot wrap to
    // a matching value. Walk relies on this to stay inside the archive.
    if (static_cast<uint64_t>(dirOffset) + dirSize != static_cast<uint64_t>(end)) {
      return Fail("the central directory is not where the end record says (offset " +
                  std::to_string(dirOffset) + ", size " + std::to_string(dirSize) + ")");
    }
    return Walk(dirOffset, end, total, members);
  }

 private:
  bool Fail(const std::string& text) {
    MkdistError(report_, label_ + ": " + text);
    return false;
  }
  void Warn(const std::string& text) { MkdistWarning(report_, label_ + ": " + text); }

  bool Walk(size_t at, size_t end, uint32_t total, int* members) {
    uint32_t seen = 0;
    bool good = true;
    while (at < end) {
      CentralEntry entry;
      // A damaged entry ends the walk, because the next entry's position depends on this one's
      // lengths. A bad member only clears good, so one run reports problems in later members too.
      if (!ReadCentral(&at, end, &entry)) return false;
      ++seen;
      if (!CheckMember(entry)) good = false;
    }
    if (seen != total) {
      return Fail("the end record counts " + std::to_string(total) + " entries, the directory holds " +
                  std::to_string(seen));
    }
    // A lone 22-byte end record with zero counts passes all the checks before this one.
    if (seen == 0) return Fail("the archive is empty (setup reports that as an unpack error)");
    *members = static_cast<int>(seen);
    // members is set even when some member failed; it stays 0 if the walk stopped early.
    return good;
  }

  bool ReadCentral(size_t* at, size_t end, CentralEntry* e) {
    std::string where = "central directory entry at offset " + std::to_string(*at);
    // The bounds test comes first, so the signature and the fixed fields below are read only when
    // all 46 bytes lie before the end record.
    if (*at + kCentralSize > end || Get32(zip_, *at) != kCentralSignature) {
      return Fail(where + ": damaged (no entry signature)");
    }
    e->flags = static_cast<uint16_t>(Get16(zip_, *at + 8));
    e->method = static_cast<uint16_t>(Get16(zip_, *at + 10));
    e->crc = Get32(zip_, *at + 16);
    e->packedSize = Get32(zip_, *at + 20);
    e->size = Get32(zip_, *at + 24);
    // Name, extra field and comment lengths together. An entry with an 8-byte name and neither of
    // the others moves at on by 46 + 8 = 54.
    size_t variable = Get16(zip_, *at + 28) + Get16(zip_, *at + 30) + Get16(zip_, *at + 32);
    e->headerOffset = Get32(zip_, *at + 42);
    if (*at + kCentralSize + variable > end) return Fail(where + ": runs past the directory");
    e->name.assign(zip_.begin() + *at + kCentralSize, zip_.begin() + *at + kCentralSize + Get16(zip_, *at + 28));
    *at += kCentralSize + variable;
    return true;
  }

  bool CheckMember(const CentralEntry& c) {
    std::string what = "member \"" + c.name + "\"";
    size_t at = c.headerOffset;
    if (at + kLocalSize > zip_.size() || Get32(zip_, at) != kLocalSignature) {
      return Fail(what + ": no local header at offset " + std::to_string(at));
    }
    uint16_t flags = static_cast<uint16_t>(Get16(zip_, at + 6));
    uint16_t method = static_cast<uint16_t>(Get16(zip_, at + 8));
    size_t nameLength = Get16(zip_, at + 26);
    // Uses the local header's own name and extra lengths, since the extra field may differ in
    // length from the central one.
    size_t dataAt = at + kLocalSize + nameLength + Get16(zip_, at + 28);
    if (dataAt > zip_.size()) return Fail(what + ": local header runs past the end");
    std::string localName(zip_.begin() + at + kLocalSize, zip_.begin() + at + kLocalSize + nameLength);
    if (localName != c.name) return Fail(what + ": the local header names \"" + localName + "\"");
    bool described = (flags & 0x0008) != 0;  // bit 3: CRC and sizes only in the central entry
    // When bit 3 is set, the central values stand in for the local ones, so the comparison further
    // down holds by itself and CheckData does the real test.
    uint32_t crc = described ? c.crc : Get32(zip_, at + 14);
    uint32_t packedSize = described ? c.packedSize : Get32(zip_, at + 18);
    if (method != c.method) return Fail(what + ": compression method differs between headers");
    if ((flags & 0x0800) != (c.flags & 0x0800)) return Fail(what + ": UTF-8 flag differs between headers");
    if (c.name.find('\\') != std::string::npos) return Fail(what + ": \\ in the name (setup wants /)");
    if (c.name.size() > kLongestName) return Fail(what + ": name longer than 259 characters");
    if (crc != c.crc || packedSize != c.packedSize || (!described && Get32(zip_, at + 22) != c.size)) {
      return Fail(what + ": local header and central directory disagree (CRC or sizes)");
    }
    if (method != 0 && method != 8) return Fail(what + ": unsupported compression method " + std::to_string(method));
    // packedSize is known to equal the central value by now; this keeps MemberData from reading
    // past the buffer.
    if (dataAt + packedSize > zip_.size()) return Fail(what + ": data runs past the end of the archive");
    if (c.name.find("..") != std::string::npos || c.name[0] == '/' || c.name.find(':') != std::string::npos) {
      Warn(what + ": the name leaves its folder; setup drops such parts");
    }
    return CheckData(what, zip_.data() + dataAt, packedSize, method, c);
  }

  bool CheckData(const std::string& what, const unsigned char* data, uint32_t packedSize,
                 uint16_t method, const CentralEntry& c) {
    if (!c.name.empty() && c.name.back() == '/') return true;  // a folder entry
    std::vector<unsigned char> plain;
    std::string why;
    if (!MemberData(data, packedSize, method, c.size, &plain, &why)) return Fail(what + ": " + why);
    // An empty member gives CRC 0, which is what its headers must hold.
    uint32_t crc = static_cast<uint32_t>(crc32(0L, plain.data(), static_cast<uInt>(plain.size())));
    if (crc != c.crc) {
      return Fail(what + ": data damaged (CRC-32 " + Hex32(crc) + ", stored " + Hex32(c.crc) + ")");
    }
    // Reached only when the CRC matches; it catches a stated size that differs from the data's
    // true length, above all for stored members.
    if (plain.size() != c.size) {
      return Fail(what + ": size " + std::to_string(plain.size()) + ", stored " + std::to_string(c.size));
    }
    return true;
  }

  // A reference, not a copy: the vector must outlive the checker.
  const std::vector<unsigned char>& zip_;
  std::string label_;
  MkdistReport* report_;
};

}  // namespace

bool MkdistTestArchive(const std::vector<unsigned char>& scrambled, const ScrambleKey& key,
                       const std::string& label, MkdistReport* report, int* members) {
  // Works on a copy, so the caller's scrambled bytes stay as they are.
  std::vector<unsigned char> zip(scrambled);
  // XOR undoes itself, so the step that scrambles also descrambles. The key repeats every 256
  // bytes: byte 300 uses key byte 44.
  for (size_t i = 0; i < zip.size(); ++i) zip[i] ^= key.bytes[i % 256];
  *members = 0;
  ArchiveChecker checker(zip, label, report);
  return checker.Run(members);
}
