// The entry of the wizard logic's tests: COM for the shell links of the
// installation run. No toolkit and no display: the program runs on Linux
// and, cross-built, under Wine.
#include <gtest/gtest.h>

#include "platform/Windows.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  win::CoInitialize(nullptr);
  const int result = RUN_ALL_TESTS();
  win::CoUninitialize();
  return result;
}
