// Shell Link reader for tests, from the format document: ShellLinkHeader (76 bytes, the
// link class id), LinkTargetIDList (skipped), LinkInfo (VolumeID and local base path),
// StringData (counted strings, UTF-16 when IsUnicode) and the ExtraData blocks up to the
// terminal block. Every read is bounds-checked; the file must end with the terminal block.
#include "support/lnk_reader.h"

#include <fstream>
#include <iterator>

namespace {

// Each of these bits, up to kHasIconLocation, says that an optional part is present. The parts
// carry no tags of their own, so a wrong bit would shift the reading of everything after it.
// kIsUnicode adds no part; it sets the character width of the strings.
constexpr uint32_t kHasLinkTargetIdList = 0x01;
constexpr uint32_t kHasLinkInfo = 0x02;
constexpr uint32_t kHasName = 0x04;
constexpr uint32_t kHasRelativePath = 0x08;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;

const unsigned char kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Holds a reference, so the data must outlive the cursor. Has compares n with the bytes left
// instead of adding it to pos, which keeps a huge size from wrapping round.
struct Cursor {
  const std::string& data;
  size_t pos;
  bool Has(size_t n) const { return pos <= data.size() && data.size() - pos >= n; }
};

// Little-endian: the bytes 34 12 give 0x1234. The casts keep bytes from 0x80 up from being
// sign-extended. Nothing is checked here, so callers test the range first.
uint32_t U16At(const std::string& d, size_t at) {
  return static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8);
}
uint32_t U32At(const std::string& d, size_t at) { return U16At(d, at) | (U16At(d, at + 2) << 16); }

// A NUL-terminated string at begin, which must end before limit.
bool CStringAt(const std::string& d, size_t begin, size_t limit, std::string* out) {
  for (size_t i = begin; i < limit; ++i) {
    if (d[i] == '\0') {
      *out = d.substr(begin, i - begin);
      return true;
    }
  }
  return false;
}

bool Fail(std::string* error, const char* why) {
  *error = why;
  return false;
}

// Offsets inside LinkInfo count from its own first byte, and its size includes the size field. The
// cursor moves only on success, and then straight to the end of the block, whatever lies unread in
// it.
bool ParseLinkInfo(Cursor* c, LnkFile* out, std::string* error) {
  if (!c->Has(4)) return Fail(error, "LinkInfo size cut off");
  const size_t start = c->pos;
  const uint32_t size = U32At(c->data, start);
  // 0x1C bytes cover the seven 32-bit fields up to offset 24, so the reads below need no check of
  // their own.
  if (size < 0x1C || !c->Has(size)) return Fail(error, "LinkInfo size out of range");
  const size_t end = start + size;
  const uint32_t headerSize = U32At(c->data, start + 4);
  const uint32_t flags = U32At(c->data, start + 8);
  const uint32_t volumeIdOffset = U32At(c->data, start + 12);
  const uint32_t basePathOffset = U32At(c->data, start + 16);
  const uint32_t suffixOffset = U32At(c->data, start + 24);
  // 0x1C is the plain header; one of 0x24 or more also holds offsets of Unicode paths, which are
  // not read here.
  if (headerSize != 0x1C && headerSize < 0x24) return Fail(error, "LinkInfo header size");
  if (headerSize > size) return Fail(error, "LinkInfo header larger than LinkInfo");
  // Bit 0 covers the VolumeID and the local base path together; without it both offsets are
  // ignored.
  if (flags & 1) {
    if (volumeIdOffset < headerSize || volumeIdOffset + 16 > size)
      return Fail(error, "VolumeID offset out of range");
    const size_t vol = start + volumeIdOffset;
    const uint32_t volumeSize = U32At(c->data, vol);
    if (volumeSize <= 0x10 || volumeIdOffset + volumeSize > size)
      return Fail(error, "VolumeID size out of range");
    out->driveType = U32At(c->data, vol + 4);
    const uint32_t labelOffset = U32At(c->data, vol + 12);
    std::string label;
    // An offset of 0x14 means that the label is stored as Unicode elsewhere in the VolumeID, so
    // there is no ANSI label to check. Otherwise the label is read only to prove that it ends
    // inside the block, and its text is dropped.
    if (labelOffset != 0x14 &&
        (labelOffset >= volumeSize || !CStringAt(c->data, vol + labelOffset, vol + volumeSize, &label)))
      return Fail(error, "volume label not terminated inside the VolumeID");
    if (basePathOffset < headerSize || basePathOffset >= size ||
        !CStringAt(c->data, start + basePathOffset, end, &out->localBasePath))
      return Fail(error, "LocalBasePath out of range or not terminated");
  }
  // The suffix is required even when bit 0 is clear. It is joined without a separator, so an empty
  // one, an offset to a lone NUL, leaves the base path unchanged.
  std::string suffix;
  if (suffixOffset < headerSize || suffixOffset >= size ||
      !CStringAt(c->data, start + suffixOffset, end, &suffix))
    return Fail(error, "CommonPathSuffix out of range or not terminated");
  out->localBasePath += suffix;
  out->hasLinkInfo = true;
  c->pos = end;
  return true;
}

bool ParseString(Cursor* c, bool unicode, std::u16string* out, std::string* error) {
  if (!c->Has(2)) return Fail(error, "StringData count cut off");
  const uint32_t count = U16At(c->data, c->pos);
  c->pos += 2;
  // The count is in characters, not bytes, and no NUL follows: five characters take 2 + 10 bytes
  // in Unicode and 2 + 5 otherwise. Bytes of the narrow form are widened one to one, without a
  // code page.
  const size_t bytes = unicode ? 2u * count : count;
  if (!c->Has(bytes)) return Fail(error, "StringData characters cut off");
  out->clear();
  for (uint32_t i = 0; i < count; ++i)
    out->push_back(static_cast<char16_t>(unicode ? U16At(c->data, c->pos + 2 * i)
                                                 : static_cast<unsigned char>(c->data[c->pos + i])));
  c->pos += bytes;
  return true;
}

}  // namespace

bool LnkParse(const std::string& data, LnkFile* out, std::string* error) {
  *out = LnkFile();
  // Covers the reads at fixed offsets below, the last of which ends at byte 76.
  if (data.size() < 76) return Fail(error, "shorter than the 76-byte header");
  if (U32At(data, 0) != 0x4C) return Fail(error, "HeaderSize is not 0x4C");
  if (data.compare(4, 16, reinterpret_cast<const char*>(kLinkClsid), 16) != 0)
    return Fail(error, "LinkCLSID differs");
  out->flags = U32At(data, 20);
  out->fileAttributes = U32At(data, 24);
  out->showCommand = U32At(data, 60);
  if (U16At(data, 66) != 0 || U32At(data, 68) != 0 || U32At(data, 72) != 0)
    return Fail(error, "reserved header fields are not zero");
  Cursor c{data, 76};
  if (out->flags & kHasLinkTargetIdList) {
    if (!c.Has(2)) return Fail(error, "IDList size cut off");
    // The size does not include its own two bytes, unlike those of LinkInfo and the extra blocks.
    const uint32_t size = U16At(data, c.pos);
    c.pos += 2;
    if (!c.Has(size)) return Fail(error, "IDList cut off");
    c.pos += size;
  }
  if ((out->flags & kHasLinkInfo) && !ParseLinkInfo(&c, out, error)) return false;
  const bool unicode = (out->flags & kIsUnicode) != 0;
  // The rows stand in the order in which the strings lie in the file. Only the flags tell which
  // are there, so reordering them would put texts into the wrong fields.
  const struct {
    uint32_t flag;
    std::u16string* field;
  } strings[] = {{kHasName, &out->name},
                 {kHasRelativePath, &out->relativePath},
                 {kHasWorkingDir, &out->workingDir},
                 {kHasArguments, &out->arguments},
                 {kHasIconLocation, &out->iconLocation}};
  for (const auto& s : strings)
    if ((out->flags & s.flag) && !ParseString(&c, unicode, s.field, error)) return false;
  for (;;) {
    if (!c.Has(4)) return Fail(error, "no terminal block");
    const uint32_t size = U32At(data, c.pos);
    // A block's size includes its own four bytes, so each accepted block moves the cursor by at
    // least 4 and the loop must end. Sizes 0x14 and then 0 give one extra block; 1 to 3 are
    // refused.
    if (size < 4) {
      if (size != 0) return Fail(error, "terminal block is not zero");
      c.pos += 4;
      break;
    }
    if (!c.Has(size)) return Fail(error, "ExtraData block cut off");
    c.pos += size;
    ++out->extraBlocks;
  }
  if (c.pos != data.size()) return Fail(error, "bytes after the terminal block");
  return true;
}

bool LnkReadFile(const std::string& hostPath, LnkFile* out, std::string* error) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return Fail(error, "cannot open the file");
  // Opened as binary and read through the stream buffer, so no byte, white space or NUL, is
  // skipped or translated.
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LnkParse(data, out, error);
}

std::string LnkUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // A high surrogate is joined with the low one after it, and ++i consumes the second unit: D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is not refused
    // but falls through to the three-byte form.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // The lead byte takes the top bits and each later byte six more: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}
