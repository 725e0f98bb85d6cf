// File times: DOS date/time to FILETIME, local time to UTC and back (by the host's time
// zone rules) and SetFileTime on an open handle. FILETIME counts 100-nanosecond ticks since
// 1601-01-01.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/host.h"
#include "platform/win32.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr int64_t kSeconds1601To1970 = 11644473600ll;

uint64_t TimesTicks(const FILETIME& t) {
  return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME TimesFromTicks(uint64_t ticks) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t TimesDaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned TimesDaysInMonth(unsigned year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

int TimesDescriptor(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
  return host::FileHandleDescriptor(handle);
}

struct timespec TimesSpec(const FILETIME* t) {
  struct timespec s;
  if (t == nullptr) {
    s.tv_sec = 0;
    s.tv_nsec = UTIME_OMIT;
    return s;
  }
  const uint64_t ticks = TimesTicks(*t);
  s.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970);
  s.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return s;
}

}  // namespace

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, LPFILETIME fileTime) {
  const unsigned year = 1980 + (fatDate >> 9), month = (fatDate >> 5) & 0x0F, day = fatDate & 0x1F;
  const unsigned hour = fatTime >> 11, minute = (fatTime >> 5) & 0x3F, second = (fatTime & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > TimesDaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t seconds = TimesDaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  *fileTime = TimesFromTicks(static_cast<uint64_t>(seconds + kSeconds1601To1970) * kTicksPerSecond);
  return TRUE;
}

// The zone's offset at the local wall-clock time, found from the offset at a first guess
// and corrected once (as a daylight-saving change may lie between them). localtime_r reads
// the zone rules once, where mktime would look at them again for every call.
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  const uint64_t ticks = TimesTicks(*localFileTime);
  const time_t wall = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970);
  struct tm fields;
  if (localtime_r(&wall, &fields) == nullptr) return FALSE;
  time_t utc = wall - fields.tm_gmtoff;
  if (localtime_r(&utc, &fields) == nullptr) return FALSE;
  utc = wall - fields.tm_gmtoff;
  const int64_t seconds = static_cast<int64_t>(utc) + kSeconds1601To1970;
  if (seconds < 0) return FALSE;
  *fileTime = TimesFromTicks(static_cast<uint64_t>(seconds) * kTicksPerSecond + ticks % kTicksPerSecond);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  const uint64_t ticks = TimesTicks(*fileTime);
  const time_t utc = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970);
  struct tm fields;
  if (localtime_r(&utc, &fields) == nullptr) return FALSE;
  const int64_t seconds = static_cast<int64_t>(timegm(&fields)) + kSeconds1601To1970;
  if (seconds < 0) return FALSE;
  *localFileTime = TimesFromTicks(static_cast<uint64_t>(seconds) * kTicksPerSecond + ticks % kTicksPerSecond);
  return TRUE;
}

// The creation time has no host counterpart and is ignored.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  const int fd = TimesDescriptor(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const struct timespec times[2] = {TimesSpec(lastAccess), TimesSpec(lastWrite)};
  if (host::SysFutimens(fd, times) != 0) {
    SetLastError(host::Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
