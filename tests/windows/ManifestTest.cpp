// The application manifest of this program, read back while it runs: the
// resource is the file the build chose for it, byte for byte, and the system
// acts on it (UTF-8 as the ANSI code page; for the setup program's kind, the
// common controls of version 6). The same source is built once per kind;
// VR_EXPECT_COMMON_CONTROLS_6 says which.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

const char* const kManifestType = MAKEINTRESOURCEA(24);  // RT_MANIFEST

std::string Resource(const char* name, const char* type) {
  HRSRC found = FindResourceA(nullptr, name, type);
  if (!found) return {};
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  return bytes ? std::string(bytes, SizeofResource(nullptr, found)) : std::string();
}

BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST(Manifest, TheProgramCarriesExactlyTheChosenOne) {
  int count = 0;
  EnumResourceNamesA(nullptr, kManifestType, CountName, reinterpret_cast<LONG_PTR>(&count));
  EXPECT_EQ(count, 1);
  const std::string expected = Resource("EXPECTED_MANIFEST", MAKEINTRESOURCEA(10));  // RT_RCDATA
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Resource(MAKEINTRESOURCEA(1), kManifestType), expected);
}

TEST(Manifest, MakesUtf8TheAnsiCodePage) {
  EXPECT_EQ(GetACP(), 65001u);
  wchar_t wide[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "Gr\xc3\xbc\xc3\x9f" "e", -1, wide, 8), 6);
  EXPECT_EQ(std::wstring(wide), L"Gr\u00fc\u00dfe");
}

TEST(Manifest, BindsTheCommonControlsOfTheChosenVersion) {
  HMODULE controls = LoadLibraryA("comctl32.dll");
  ASSERT_NE(controls, nullptr);
  char path[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(controls, path, MAX_PATH), 0u);
  // Version 6 is a side-by-side assembly under the Windows folder's WinSxS,
  // the older one the system folder's own. Where it comes from tells them
  // apart on Windows and under Wine alike; the version number does not,
  // since Wine's version 6 reports itself as 5.81.
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const bool version_6 = lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::string::npos;
  EXPECT_EQ(version_6, VR_EXPECT_COMMON_CONTROLS_6 == 1) << path;
  FreeLibrary(controls);
}

}  // namespace
