// The test ZIP writer: local headers, data, optional data descriptors, central directory
// and end record, each field written little-endian as the ZIP format lays it out.
#include "support/zip_builder.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

// Low byte first: 0x1234 is written as 34 12. Bits above the sixteenth are dropped.
void Put16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Ready-made compressed bytes win over the method, so a test can pair a method code with data that
// does not fit it. Methods other than 8 store the data unchanged.
std::string MemberData(const ZipMember& m) {
  if (m.compressed) return *m.compressed;
  if (m.method == 8) return ZipDeflate(m.data, m.level, m.strategy);
  return m.data;
}

}  // namespace

std::string ZipDeflate(const std::string& bytes, int level, int strategy) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // Negative window bits make zlib write bare DEFLATE data, without its own header and checksum,
  // which is the form a ZIP member holds.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  // With room for the worst case, a single deflate call with Z_FINISH reaches the end of the
  // stream; the string is cut to the real length afterwards.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

uint32_t ZipCrc32(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

std::string ZipScramble(const std::string& bytes, const ScrambleKey& key) {
  std::string out = bytes;
  // XOR undoes itself, so scrambling twice with the same key gives the plain bytes back.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key.bytes[i % 256]);
  return out;
}

std::string ZipUnicodePathField(const std::string& headerName, const std::string& utf8Name,
                                uint8_t version, std::optional<uint32_t> crc) {
  std::string out;
  Put16(&out, 0x7075);
  // The size counts what follows it: 1 version byte, 4 CRC bytes and the name. A two-byte UTF-8
  // name gives 7.
  Put16(&out, static_cast<uint32_t>(5 + utf8Name.size()));
  out.push_back(static_cast<char>(version));
  // The CRC ties the field to the name in the header. Readers ignore the field when the two
  // differ, which a test can bring about by passing crc.
  Put32(&out, crc ? *crc : ZipCrc32(headerName));
  out += utf8Name;
  return out;
}

std::string ZipBuild(const std::vector<ZipMember>& members, const ZipOptions& options,
                     std::vector<uint32_t>* localOffsets) {
  std::string out = options.prefix;
  // Taken off every position that is computed here. With a 100-byte prefix the first local header
  // is stated at 0, or at 100 when offsetsIncludePrefix is set.
  const uint32_t base = options.offsetsIncludePrefix ? 0 : static_cast<uint32_t>(options.prefix.size());
  std::vector<uint32_t> offsets;
  std::vector<std::string> datas;
  for (const ZipMember& m : members) {
    const std::string data = MemberData(m);
    datas.push_back(data);
    offsets.push_back(static_cast<uint32_t>(out.size()) - base);
    const std::string& name = m.localName ? *m.localName : m.name;
    // The CRC covers the original bytes, not the compressed ones, even when m.compressed supplies
    // the member's data.
    const uint32_t crc = m.localCrc ? *m.localCrc : ZipCrc32(m.data);
    const uint16_t flags = static_cast<uint16_t>(m.flags | (m.descriptor ? 0x0008 : 0));
    out += std::string("PK\x03\x04", 4);
    Put16(&out, 20);
    Put16(&out, flags);
    Put16(&out, m.method);
    Put32(&out, m.dosDateTime);
    // With a descriptor the CRC and both sizes are zero here and follow the data instead, so
    // localCompressedSize has no effect on such a member.
    Put32(&out, m.descriptor ? 0 : crc);
    Put32(&out, m.descriptor ? 0 : (m.localCompressedSize ? *m.localCompressedSize : static_cast<uint32_t>(data.size())));
    Put32(&out, m.descriptor ? 0 : static_cast<uint32_t>(m.data.size()));
    Put16(&out, static_cast<uint32_t>(name.size()));
    Put16(&out, static_cast<uint32_t>(m.localExtra.size()));
    out += name + m.localExtra + data;
    if (m.descriptor) {
      out += std::string("PK\x07\x08", 4);
      Put32(&out, crc);
      Put32(&out, static_cast<uint32_t>(data.size()));
      Put32(&out, static_cast<uint32_t>(m.data.size()));
    }
  }
  if (localOffsets) *localOffsets = offsets;
  const uint32_t directoryStart = static_cast<uint32_t>(out.size()) - base;
  // The central directory comes after all members, so it needs the offsets and written data kept
  // from the first loop. The sizes here are the real ones, even where the local header was given a
  // wrong one.
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    // centralFlags replaces the whole word; bit 3 is not added to it for a member with a
    // descriptor.
    const uint16_t flags = m.centralFlags ? *m.centralFlags : static_cast<uint16_t>(m.flags | (m.descriptor ? 0x0008 : 0));
    out += std::string("PK\x01\x02", 4);
    out.push_back(static_cast<char>(m.hostVersion));
    out.push_back(static_cast<char>(m.hostSystem));
    Put16(&out, 20);
    Put16(&out, flags);
    Put16(&out, m.method);
    Put32(&out, m.dosDateTime);
    Put32(&out, m.centralCrc ? *m.centralCrc : ZipCrc32(m.data));
    Put32(&out, static_cast<uint32_t>(datas[i].size()));
    Put32(&out, static_cast<uint32_t>(m.data.size()));
    Put16(&out, static_cast<uint32_t>(m.name.size()));
    Put16(&out, static_cast<uint32_t>(m.centralExtra.size()));
    Put16(&out, static_cast<uint32_t>(m.comment.size()));
    Put16(&out, 0);
    Put16(&out, 0);
    Put32(&out, m.externalAttributes);
    // Only the low 32 bits of a stated offset are written, so -1 becomes FFFFFFFF.
    Put32(&out, m.headerOffset ? static_cast<uint32_t>(*m.headerOffset) : offsets[i]);
    out += m.name + m.centralExtra + m.comment;
  }
  out += options.betweenDirectoryAndEnd;
  // The bytes since directoryStart include those in between. With 100 bytes of entries and 10 in
  // between, the size is 100, or 110 when sizeCountsBetween is set.
  const uint32_t directorySize = static_cast<uint32_t>(out.size()) - base - directoryStart -
      (options.sizeCountsBetween ? 0 : static_cast<uint32_t>(options.betweenDirectoryAndEnd.size()));
  if (!options.omitEndRecord) {
    out += std::string("PK\x05\x06", 4);
    Put16(&out, options.diskNumber);
    Put16(&out, 0);
    const uint32_t total = options.totalEntries ? *options.totalEntries : static_cast<uint32_t>(members.size());
    // The entry count for this disk and the one for the whole archive get the same value, so an
    // override changes both.
    Put16(&out, total);
    Put16(&out, total);
    Put32(&out, options.directorySize ? *options.directorySize : directorySize);
    Put32(&out, options.directoryOffset ? *options.directoryOffset : directoryStart);
    Put16(&out, static_cast<uint32_t>(options.archiveComment.size()));
    out += options.archiveComment;
  }
  // The suffix is written even without an end record, whereas the archive comment goes with that
  // record.
  out += options.suffix;
  return out;
}
