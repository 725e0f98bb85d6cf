// The platform's system-call layer: every kind of call fails on its own fault, as the fault
// hook promises, and a call that a signal interrupts is made again rather than failed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/win32.h"
#include "support/scratch_prefix.h"

namespace {

using SysCallTest = ScratchPrefix;

// The read, flush, lock and attribute kinds, each through a platform call that makes it:
// the armed call fails with the fault's error, and the same call succeeds once it has hit.
TEST_F(SysCallTest, EachKindOfCallFailsOnItsOwnFault) {
  WriteHostFile(HostPath("C:\\data.bin"), "0123456789");
  // Each call gives 0 when it succeeds, else its Win32 error.
  auto readFile = []() -> DWORD {
    HANDLE file = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    char buffer[16];
    DWORD got = 0;
    DWORD error = ReadFile(file, buffer, sizeof buffer, &got, nullptr) ? 0 : GetLastError();
    CloseHandle(file);
    return error;
  };
  auto flushFile = []() -> DWORD {
    HANDLE file = CreateFileA("C:\\data.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = FlushFileBuffers(file) ? 0 : GetLastError();
    CloseHandle(file);
    return error;
  };
  auto lockRegistry = []() -> DWORD {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Locked", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return static_cast<DWORD>(rc);
  };
  auto setReadOnly = []() -> DWORD {
    return SetFileAttributesA("C:\\data.bin", FILE_ATTRIBUTE_READONLY) ? 0 : GetLastError();
  };
  struct Case {
    const char* kind;
    host::FaultOp op;
    std::function<DWORD()> call;
  } cases[] = {
      {"read", host::FaultOp::Read, readFile},
      {"flush", host::FaultOp::Flush, flushFile},
      {"lock", host::FaultOp::Lock, lockRegistry},
      {"attributes", host::FaultOp::Attributes, setReadOnly},
  };
  const DWORD kFaultError = host::Win32ErrorFromErrno(EIO);
  HKEY primed = nullptr;  // the registry file exists: the lock is taken only to change it
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Primed", 0, nullptr, 0, KEY_WRITE, nullptr, &primed,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(primed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    host::FaultArm(c.op, 1);
    EXPECT_EQ(c.call(), kFaultError);
    EXPECT_FALSE(host::FaultPending());
    EXPECT_EQ(c.call(), 0u);
  }
}

std::atomic<int> gInterruptions{0};
void CountInterruption(int) { ++gInterruptions; }

// A lock taken while another holder has it waits; a signal that arrives meanwhile (with no
// automatic restart) interrupts the wait, and the layer waits again until the lock is free.
TEST_F(SysCallTest, AnInterruptedCallIsMadeAgain) {
  const std::string path = root_ + "/held.lock";
  const int holder = host::SysOpen(path, O_RDWR | O_CREAT, 0644);
  const int waiter = host::SysOpen(path, O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_GE(waiter, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  struct sigaction interrupt = {}, previous = {};
  interrupt.sa_handler = CountInterruption;  // no SA_RESTART: the kernel returns EINTR
  sigemptyset(&interrupt.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);
  gInterruptions = 0;
  const pthread_t waiting = pthread_self();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(waiting, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    flock(holder, LOCK_UN);
  });
  EXPECT_EQ(host::SysLock(waiter, LOCK_EX), 0) << strerror(errno);
  releaser.join();
  EXPECT_EQ(gInterruptions, 1) << "the wait was not interrupted, so the test showed nothing";
  sigaction(SIGUSR1, &previous, nullptr);
  close(waiter);
  close(holder);
}

}  // namespace
