// Shared pieces of the component-frame tests: a fixture with a fresh machine
// root, a message-box handler that records every prompt and answers from a
// script, helpers to write files on drive C:, and a bare component (TUnBase
// with an empty run) to exercise the frame without the ZIP extractor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/OrvGbls.h"
#include "archive/OrvMain.h"
#include "platform/Windows.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv::testing {

class FrameComponent : public TUnBase {
 public:
  std::function<void()> run;

 protected:
  void RunExtraction() override {
    if (run) run();
  }
};

struct Prompt {
  std::string text;
  std::string caption;
  win::UINT type;
};

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    Gbls() = OrvGlobals{};
    win::SetMessageBoxHandler([this](win::HWND, std::string_view text, std::string_view caption, win::UINT type) {
      prompts.push_back({std::string(text), std::string(caption), type});
      if (answers.empty()) return win::IDCANCEL;
      int answer = answers.front();
      answers.pop_front();
      return answer;
    });
  }
  ~FrameTest() override {
    win::SetMessageBoxHandler(nullptr);
    SetProcessMessagesHook(nullptr);
    SetApplicationTitle("");
  }

  // Writes `bytes` to the file of Windows path C:\<name> and returns that
  // Windows path.
  std::string WriteC(const std::string& name, const Bytes& bytes) {
    std::filesystem::path host = root.DriveC() / name;
    std::filesystem::create_directories(host.parent_path());
    // A fresh file rather than a truncated one: rewriting a truncated file
    // makes ext4 flush it on close, which turns thousands of small files into
    // seconds of waiting.
    std::error_code ec;
    std::filesystem::remove(host, ec);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::string windows = "C:\\" + name;
    for (char& c : windows)
      if (c == '/') c = '\\';
    return windows;
  }

  Bytes ReadC(const std::string& name) {
    std::ifstream in(root.DriveC() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  win::testing::TempMachineRoot root;
  std::vector<Prompt> prompts;
  std::deque<int> answers;  // answers to the next prompts; Cancel once they run out
};

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Padded(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

}  // namespace orv::testing
