// Inside the platform layer: starting host programs without a shell, and
// reaping them so that none is left as a zombie.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace win::children {

struct SpawnRequest {
  // An absolute host path, or a bare name looked up on PATH.
  std::filesystem::path program;
  // argv[1] onwards, each passed as it stands.
  std::vector<std::string> arguments;
  // Empty: the child starts where this process is.
  std::filesystem::path working_folder;
  // Becomes the child's standard input; -1 for /dev/null. The caller closes it.
  int stdin_fd = -1;
  // Standard output and error go to /dev/null instead of this process's.
  bool quiet = false;
  // The child leads a session of its own, so the terminal's signals to this
  // program do not reach it.
  bool new_session = false;
};

// Starts the program; returns its pid, or -1 with the errno in `error`.
pid_t Spawn(const SpawnRequest& request, int& error);

// Reaps `pid` on a background thread once it ends. `on_exit` runs before the
// pid is released, so a caller that may still signal the child can forget it
// there, under its own lock, without racing against reuse of the pid.
void ReapInBackground(pid_t pid, std::function<void()> on_exit = {});

}  // namespace win::children
