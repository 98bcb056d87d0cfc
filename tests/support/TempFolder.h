// A new folder with a unique name under the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace orv::testing {

inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
#ifdef _WIN32
  // No mkdtemp here: create_directory fails when the name is taken.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = base / (prefix + std::to_string(random() % 1000000000));
    if (std::filesystem::create_directory(folder, ec)) return folder;
  }
  throw std::system_error(ec, "create_directory");
#else
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  return pattern;
#endif
}

}  // namespace orv::testing
