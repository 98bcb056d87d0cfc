// A fresh emulated machine for one test: a temporary folder made the machine
// root for the test's lifetime, then removed.
//
// Use TempMachineRoot as a member or local, or derive a fixture from
// MachineRootTest. The folder is removed even when a test left read-only
// files or folders in it; afterwards the layer forgets the root, so nothing
// touches the folder again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/MachineRoot.h"
#include "tests/support/TempFolder.h"

namespace win::testing {

class TempMachineRoot {
 public:
  TempMachineRoot() {
    const std::filesystem::path pattern = orv::testing::MakeTempFolder("vr_machine_");
    // Canonical, so that paths built from it compare equal to the host paths
    // the layer resolves (which follow symbolic links such as a linked /tmp).
    path_ = std::filesystem::canonical(pattern);
    win::machine::UseRootForTesting(path_);
  }
  ~TempMachineRoot() {
    win::machine::UseRootForTesting({});
    std::error_code ec;
    // Tests may have made entries read-only; give everything back its
    // permissions so remove_all can get through.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempMachineRoot(const TempMachineRoot&) = delete;
  TempMachineRoot& operator=(const TempMachineRoot&) = delete;

  // The root folder itself.
  const std::filesystem::path& Path() const { return path_; }
  // The host folder of drive C:.
  std::filesystem::path DriveC() const { return path_ / "drive_c"; }

 private:
  std::filesystem::path path_;
};

// A GoogleTest fixture whose every test runs on its own fresh machine.
class MachineRootTest : public ::testing::Test {
 protected:
  TempMachineRoot machine_root;
};

}  // namespace win::testing
