// The real-world archives made by old tools (tests/support/RealArchives.h)
// that the decoder tests run over.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/support/RealArchives.h"

namespace orv::testing {

inline constexpr const char* kLegacyFixtures[] = {
    "shrunk-two-xml.zip",      "shrink-text.zip",        "reduce-factor4.zip",
    "implode-binary.zip",      "implode-4k-2trees.zip",  "implode-8k-3trees.zip",
    "implode-lorem-ipsum.zip", "moby-1985-implode-shrink.zip",
};

inline std::string FixturePath(const std::string& name) { return RealArchive(name).string(); }

// A fixture's file name as a test name: every character that is not a
// letter or a digit becomes '_'.
inline std::string FixtureTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace orv::testing
