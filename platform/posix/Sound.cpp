// PlaySoundA: plays a WAV file through the host's `aplay`, one sound at a
// time, as Windows does (a new sound stops the one playing).
//
// No sound file ships with the layer: the default sound, played when the
// named file is missing, is a short beep made here and fed to aplay through a
// pipe. A host without aplay or without an audio device plays nothing, and
// that is no error (aplay's messages go to /dev/null). Only file names are
// supported; sounds from resources or memory are refused.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/posix/ChildProcesses.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

namespace {

constexpr DWORD kSndMemory = 0x0004;
constexpr DWORD kSndResource = 0x00040004;

struct Player {
  std::mutex mutex;
  pid_t playing = 0;  // the asynchronous aplay still running, 0 when none
};

Player& ThePlayer() {
  static Player player;
  return player;
}

void StopPlayingLocked(Player& player) {
  if (player.playing > 0) ::kill(player.playing, SIGTERM);
  player.playing = 0;
}

void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A 150 ms beep at 880 Hz, 8 kHz 8-bit mono: about 1.2 KB, small enough to
// sit whole in a pipe's buffer before aplay starts reading.
std::vector<unsigned char> DefaultSound() {
  constexpr std::uint32_t kRate = 8000;
  constexpr std::uint32_t kSamples = kRate * 150 / 1000;
  std::vector<unsigned char> wav;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  PutLittleEndian(wav, 36 + kSamples, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  PutLittleEndian(wav, 16, 4);     // format chunk size
  PutLittleEndian(wav, 1, 2);      // PCM
  PutLittleEndian(wav, 1, 2);      // mono
  PutLittleEndian(wav, kRate, 4);  // samples per second
  PutLittleEndian(wav, kRate, 4);  // bytes per second
  PutLittleEndian(wav, 1, 2);      // block alignment
  PutLittleEndian(wav, 8, 2);      // bits per sample
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  PutLittleEndian(wav, kSamples, 4);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    const double phase = 2 * std::numbers::pi * 880.0 * i / kRate;
    wav.push_back(static_cast<unsigned char>(128 + 60 * std::sin(phase)));
  }
  return wav;
}

// Starts aplay on a host file, or on the default sound when `file` is empty.
// Returns the child's pid, or 0 when nothing could be started.
pid_t StartPlayer(const std::filesystem::path& file) {
  children::SpawnRequest request;
  request.program = "aplay";
  request.quiet = true;
  request.new_session = true;
  int pipe_ends[2] = {-1, -1};
  if (file.empty()) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return 0;
    const std::vector<unsigned char> sound = DefaultSound();
    const ssize_t written = ::write(pipe_ends[1], sound.data(), sound.size());
    ::close(pipe_ends[1]);
    if (written != static_cast<ssize_t>(sound.size())) {
      ::close(pipe_ends[0]);
      return 0;
    }
    request.arguments = {"-q", "-"};
    request.stdin_fd = pipe_ends[0];
  } else {
    request.arguments = {"-q", file.string()};
  }
  int error = 0;
  const pid_t pid = children::Spawn(request, error);
  if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
  return pid > 0 ? pid : 0;
}

}  // namespace

BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags) {
  Player& player = ThePlayer();
  if (sound == nullptr) {
    std::lock_guard lock(player.mutex);
    StopPlayingLocked(player);
    return TRUE;
  }
  if (module != nullptr || (flags & kSndResource) == kSndResource || (flags & kSndMemory)) {
    return Fail(ERROR_NOT_SUPPORTED, FALSE);
  }
  std::filesystem::path file;
  if (*sound != '\0') {
    const paths::Resolution r = paths::Resolve(sound);
    struct stat st;
    if (r.error == ERROR_SUCCESS && ::stat(r.host.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file = r.host;
  }
  if (file.empty() && (flags & SND_NODEFAULT)) return Fail(ERROR_FILE_NOT_FOUND, FALSE);

  std::unique_lock lock(player.mutex);
  StopPlayingLocked(player);
  const pid_t pid = StartPlayer(file);
  if (pid == 0) return TRUE;  // no player on this host: silence, as without a sound card
  if (flags & SND_ASYNC) {
    player.playing = pid;
    children::ReapInBackground(pid, [pid] {
      Player& p = ThePlayer();
      std::lock_guard inner(p.mutex);
      if (p.playing == pid) p.playing = 0;
    });
  } else {
    lock.unlock();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return TRUE;
}

}  // namespace win
