// A fresh folder under the system's temporary folder, removed with
// everything in it when the test ends.
#pragma once

#include <filesystem>
#include <system_error>

#include "tests/support/TempFolder.h"

namespace orv::testing {

struct TempDir {
  TempDir() : path(MakeTempFolder("vr-test-")) {}
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

}  // namespace orv::testing
