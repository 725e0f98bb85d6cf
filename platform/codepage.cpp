// Code-page conversion of names and strings: the ANSI code page (1252) to and from UTF-8,
// UTF-8 to and from UTF-16, and the NLS calls MultiByteToWideChar / WideCharToMultiByte
// over them. Host file names are UTF-8; the program's strings are code page 1252.
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

// Unicode of the code page 1252 bytes 0x80..0x9F; the five bytes 1252 leaves undefined map
// to the C1 control of the same value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Picks the shortest form, one to four bytes, and cuts the value into 6-bit groups below the lead
// byte: U+20AC takes the three-byte branch and gives E2 82 AC. The value is not checked, so
// callers replace lone surrogates first, as Utf16ToUtf8 does.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[*i]; advances *i. Returns -1 for an invalid sequence
// (one byte is consumed).
long DecodeUtf8(const unsigned char* s, size_t n, size_t* i) {
  unsigned char b = s[*i];
  if (b < 0x80) { ++*i; return b; }
  int len = (b >= 0xF0 && b <= 0xF4) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC2 && b < 0xE0) ? 2 : 0;
  // The length is tested against n before a trailing byte is read, so a sequence cut off by the
  // end of the buffer fails here without a read past it.
  if (len == 0 || *i + len > n) { ++*i; return -1; }
  char32_t c = b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    unsigned char t = s[*i + k];
    // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: E2 41
    // 42 gives one -1, then A and B.
    if ((t & 0xC0) != 0x80) { ++*i; return -1; }
    c = (c << 6) | (t & 0x3F);
  }
  // Overlong forms, surrogate values and values above 0x10FFFF are refused: E0 80 80 would
  // otherwise decode to 0. Two-byte forms need no test, as a lead byte of C2 or more yields at
  // least 0x80.
  if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    ++*i;
    return -1;
  }
  *i += len;
  return static_cast<long>(c);
}

}  // namespace

namespace host {

char32_t Cp1252ToUnicode(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHighControls[b - 0x80];
  return b;
}

// The inverse of Cp1252ToUnicode, by a linear search of the table for whatever lies outside the
// two identity ranges. U+0178 is found at index 31 and gives 0x9F; U+0080 is in neither the ranges
// nor the table and gives -1.
int UnicodeToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int k = 0; k < 32; ++k)
    if (kHighControls[k] == c) return 0x80 + k;
  return -1;
}

std::string AnsiToUtf8(const char* ansi, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) AppendUtf8(&out, Cp1252ToUnicode(static_cast<unsigned char>(ansi[i])));
  return out;
}

std::string AnsiToUtf8(const std::string& ansi) { return AnsiToUtf8(ansi.data(), ansi.size()); }

// Converts the whole input even when characters are lost, and returns false if a '?' was put in;
// CrtIoResolveWide relies on that to find the first component it must match by listing the folder.
// The arguments must be different strings, because ansi is cleared before utf8 is read.
bool Utf8ToAnsi(const std::string& utf8, std::string* ansi) {
  ansi->clear();
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0;
  bool exact = true;
  while (i < utf8.size()) {
    long c = DecodeUtf8(s, utf8.size(), &i);
    int b = c < 0 ? -1 : UnicodeToCp1252(static_cast<char32_t>(c));
    if (b < 0) { exact = false; b = '?'; }
    ansi->push_back(static_cast<char>(b));
  }
  return exact;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t i = 0;
  while (i < utf8.size()) {
    long c = DecodeUtf8(s, utf8.size(), &i);
    // One replacement character per failed decode call, not per damaged character: a final E2 82
    // gives two.
    if (c < 0) c = 0xFFFD;
    if (c >= 0x10000) {
      // Splits the 20 bits left after the subtraction into a surrogate pair: 0x1F600 becomes
      // 0xF600, whose upper bits 0x3D and lower bits 0x200 give D83D DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& utf16) {
  std::string out;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(&out, c);
  }
  return out;
}

}  // namespace host

// ---- NLS calls ----

namespace {

// Copies a converted result into the caller's buffer with the Win32 counting rules: a
// count of 0 asks for the size; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
int NlsDeliver(const std::basic_string<Char>& result, Char* out, int outCount) {
  int needed = static_cast<int>(result.size());
  // Comes before the null test so that a size query may pass no buffer.
  if (outCount == 0) return needed;
  if (out == nullptr || outCount < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // No terminator is added: the output ends in a zero only if the converted input did, as with a
  // count of -1.
  std::memcpy(out, result.data(), result.size() * sizeof(Char));
  return needed;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                        LPWSTR wide, int wideCount) {
  if (multiByte == nullptr || wideCount < 0 || multiByteCount == 0 || multiByteCount < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A count of -1 takes in the terminator, so "ab" converts three characters and the returned
  // count includes the zero.
  size_t n = multiByteCount == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteCount);
  std::u16string result;
  if (codePage == CP_UTF8) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(multiByte);
    size_t i = 0;
    while (i < n) {
      long c = DecodeUtf8(s, n, &i);
      if (c < 0) {
        if (flags & MB_ERR_INVALID_CHARS) {
          SetLastError(1113 /* ERROR_NO_UNICODE_TRANSLATION */);
          return 0;
        }
        c = 0xFFFD;
      }
      if (c >= 0x10000) {
        c -= 0x10000;
        result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        result.push_back(static_cast<char16_t>(c));
      }
    }
  } else if (codePage == CP_ACP || codePage == 1252) {
    for (size_t i = 0; i < n; ++i)
      result.push_back(static_cast<char16_t>(host::Cp1252ToUnicode(static_cast<unsigned char>(multiByte[i]))));
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return NlsDeliver(result, wide, wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (wide == nullptr || multiByteCount < 0 || wideCount == 0 || wideCount < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = 0;
  if (wideCount == -1) {
    while (wide[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(wideCount);
  }
  std::u16string in(wide, n);
  std::string result;
  // Reset before the code page is examined, so an unsupported page also leaves FALSE; the
  // parameter failures above leave the caller's value untouched.
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  if (codePage == CP_UTF8) {
    result = host::Utf16ToUtf8(in);
  } else if (codePage == CP_ACP || codePage == 1252) {
    const char fallback = defaultChar ? *defaultChar : '?';
    for (size_t i = 0; i < n; ++i) {
      char32_t c = in[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
        ++i;
        // This value makes UnicodeToCp1252 return -1, and with the extra step of i a surrogate
        // pair yields one fallback character instead of two.
        c = 0x10000;  // outside code page 1252
      }
      int b = host::UnicodeToCp1252(c);
      if (b < 0) {
        b = static_cast<unsigned char>(fallback);
        if (usedDefaultChar) *usedDefaultChar = TRUE;
      }
      result.push_back(static_cast<char>(b));
    }
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return NlsDeliver(result, multiByte, multiByteCount);
}
