// Shared fixture of the system-integration tests: a scratch prefix with an earlier
// installation of a product laid out on drive c: (files, uninstall log, uninstall entry).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "setup/setup.h"
#include "support/scratch_prefix.h"
#include "system/system.h"

class SystemTest : public ScratchPrefix {
 protected:
  static constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

  void SetUp() override {
    ScratchPrefix::SetUp();
    unsetenv("SETUP_WINVER");
  }
  void TearDown() override {
    if (root != nullptr) RegCloseKey(root);
    unsetenv("SETUP_WINVER");
    ScratchPrefix::TearDown();
  }

  // The uninstall root, opened for query only as the program opens it.
  HKEY Root() {
    if (root == nullptr) {
      EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, KEY_QUERY_VALUE,
                                nullptr, &root, nullptr),
                ERROR_SUCCESS);
    }
    return root;
  }
  std::string RegFile() const { return root_ + "/registry.reg"; }

  // An uninstall entry with the values given (a null value is left out).
  void AddEntry(const char* name, const char* folder, const char* version) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(Root(), name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (folder) SetString(key, "Folder", folder);
    if (version) SetString(key, "Version", version);
    RegCloseKey(key);
  }
  static void SetString(HKEY key, const char* name, const char* text) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>(strlen(text) + 1)),
              ERROR_SUCCESS);
  }
  // A value of an entry as text, "<no key>" or "<no value>".
  std::string EntryValue(const char* name, const char* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(Root(), name, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return "<no key>";
    char buffer[kPathSize];
    int ok = ReadRegistryString(key, value, buffer, sizeof buffer);
    RegCloseKey(key);
    return ok ? buffer : "<no value>";
  }
  bool EntryExists(const char* name) { return EntryValue(name, "Folder") != "<no key>"; }

  // The product now being installed.
  void Product(const char* name, const char* version, const char* folder,
               std::initializer_list<const char*> keep = {}) {
    snprintf(Install.productName, kNameSize, "%s", name);
    snprintf(Install.productVersion, kNameSize, "%s", version);
    snprintf(Install.productFolder, kPathSize, "%s", folder);
    for (int i = 0; i < Install.keepList.count; ++i) free(Install.keepList.entries[i]);
    Install.keepList.count = 0;
    for (const char* k : keep) Install.keepList.entries[Install.keepList.count++] = strdup(k);
  }

  // An uninstall log of these records (letter + text each), NUL after each.
  static std::string Log(std::initializer_list<std::string> records) {
    std::string bytes;
    for (const std::string& r : records) bytes += r + std::string(1, '\0');
    return bytes;
  }
  // An earlier installation of Puzzle in folder (on c:) under entry name: its install and
  // product folders, the files named, and a log listing them after its first records.
  void Earlier(const std::string& folder, const char* name, const char* version,
               std::initializer_list<std::string> files) {
    std::string install = folder.substr(0, folder.rfind('\\'));
    std::string bytes = Log({"APuzzle", "F" + install, "F" + folder, "D" + folder + "\\unsetup.ctl",
                             std::string("K") + name});
    for (const std::string& f : files) {
      WriteHostFile(HostPath(folder + "\\" + f), "data of " + f);
      bytes += "D" + folder + "\\" + f + std::string(1, '\0');
    }
    WriteHostFile(HostPath(folder + "\\unsetup.ctl"), bytes);
    AddEntry(name, folder.c_str(), version);
  }
  bool Exists(const std::string& winPath) const { return HostExists(HostPath(winPath)); }

  HKEY root = nullptr;
};
