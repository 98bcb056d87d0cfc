// The real-world archives: files made by old and other tools, taken from
// public test suites, that the tests read as the oracle for the older methods
// and for what today's writers store. They live beside the project
// (VR_FIXTURES_DIR, by default ../shared/fixtures) and are never copied into
// it, so a clone on its own lacks them. A test that reads them skips then,
// naming the folder it looked in; what such a test guards is also checked
// on an archive that a test builds byte by byte, which runs everywhere.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace orv::testing {

// The folder the real-world archives are looked for in, as the build names
// it (without the "folder/../" that the default holds).
inline std::filesystem::path RealArchivesDir() { return std::filesystem::path(VR_FIXTURES_DIR).lexically_normal(); }

// One of them, by its path below that folder ("modern/zip64-extra-go.zip").
inline std::filesystem::path RealArchive(const std::string& relative) { return RealArchivesDir() / relative; }

// Empty when the folder is there; otherwise why a test that reads it cannot
// run. Only the folder counts: an archive missing from a folder that is
// there is a fault for the test to report.
inline std::string RealArchivesMissing() {
  std::error_code ec;
  if (std::filesystem::is_directory(RealArchivesDir(), ec)) return {};
  return "real-world archives not found at " + RealArchivesDir().string() + "; see README, Tests";
}

}  // namespace orv::testing

// Ends the calling test (or its SetUp) as skipped, with the reason, when the
// real-world archives are absent. A macro, because only the test's own body
// can return from the test.
#define VR_SKIP_WITHOUT_REAL_ARCHIVES()                                                            \
  if (const std::string vr_why_skipped = ::orv::testing::RealArchivesMissing(); !vr_why_skipped.empty()) \
  GTEST_SKIP() << vr_why_skipped
