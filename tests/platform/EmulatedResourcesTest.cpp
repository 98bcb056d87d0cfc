// How the emulated machine keeps the program's own resources: registered
// at start-up by the code cmake/VrResources.cmake generates. (On Windows they
// are in the executable and cannot change.)
#include <gtest/gtest.h>

#include "platform/posix/OwnResources.h"
#include "platform/Windows.h"

namespace {

using namespace win;

TEST(EmulatedResources, RegisteringANameAgainReplacesItsBytes) {
  static const char first[] = "one";
  static const char second[] = "second";
  RegisterRcData("Replaced", first, 3);
  RegisterRcData("REPLACED", second, 6);
  HRSRC found = FindResourceA(nullptr, "replaced", RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(LockResource(LoadResource(nullptr, found)), static_cast<const void*>(second));
  EXPECT_EQ(SizeofResource(nullptr, found), 6u);
}

}  // namespace
