// Inside the platform layer: what the layer has learned about the host
// folders its paths go through, so that resolving a path costs no system
// call per component and no reading of a whole folder per name.
//
// For each folder met on the way of a resolved path the cache keeps its host
// path, whether its own name is a symbolic link, and the names it is known to
// hold, by their case-folded form: every name once the folder has been read,
// else the names seen so far. The kernel tells the cache of every change of
// name in a cached folder, made by this process or any other (inotify), and
// the cache applies each change before it answers; a folder that is removed,
// moved or replaced is forgotten together with everything cached below it.
// The folders the drive letters lead to are remembered the same way.
// Where the host gives no such notice (inotify missing or out of watches)
// the layer resolves without the cache, one host call per component.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win::paths::cache {

// One resolution's hold on the cache: the lock, and the changes the kernel
// reported applied. Short-lived; nothing else of the layer may be called
// while it is held.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False when the host gives no notice of changes; the caller then
  // resolves without the cache.
  bool usable() const { return usable_; }

  enum class Entered { kFolder, kNoFolder, kUnavailable };
  // Caches the folder at `host` (reached through links or not) unless it is
  // cached already. kNoFolder when there is no folder there; kUnavailable
  // when the host will not watch it (the caller resolves without the cache).
  // `link` tells whether the last component of `host` is itself a symbolic
  // link.
  Entered Enter(const std::string& host, bool& link);
  // The name in the entered folder `host` that matches `name`: `name` itself
  // when it exists, else an entry equal without regard to case.
  std::optional<std::string> Find(const std::string& host, const std::string& name);
  // Every name in the entered folder `host` whose folded form is `folded`;
  // nullopt when the folder cannot be read.
  std::optional<std::vector<std::string>> NamesFolding(const std::string& host, const std::string& folded);

  // What the layer has asked about an entered folder itself, kept until the
  // kernel reports a change of the folder's own attributes (its mode, owner,
  // times or extended attributes). Valid while the session is held.
  struct FolderFacts {
    std::optional<std::optional<std::uint32_t>> extended;  // its attribute record, once read
    std::optional<bool> readable;                          // whether this process may read it
  };
  // The facts of the entered folder `host`; nullptr when it is not entered.
  // A folder that is entered exists (with what the session has applied).
  FolderFacts* Facts(const std::string& host);

  // The folders of the drive letters (lower case) as last found, until
  // anything changes in the machine root's folder of drive links or a cached
  // folder goes away. The outer nullopt: not known; the inner: not mapped.
  // `epoch` is set for RememberDrive, which keeps an answer found after
  // KnownDrive only when nothing changed in between.
  std::optional<std::optional<std::filesystem::path>> KnownDrive(char letter, std::uint64_t& epoch);
  void RememberDrive(char letter, const std::optional<std::filesystem::path>& folder, std::uint64_t epoch);

 private:
  bool usable_ = false;
};

// Marks the span of one Windows call that looks at paths several times and
// changes no name in between (a search, the volume check): its sessions read
// the kernel's notices once, at the first, since changes made after the call
// began need not be seen by it. Nests. A call that does change names on the
// way (the machine root laid out on first use) says so with Changed().
class OneCall {
 public:
  OneCall();
  ~OneCall();
  OneCall(const OneCall&) = delete;
  OneCall& operator=(const OneCall&) = delete;

  // The next session of the open span reads the notices again.
  static void Changed();
};

}  // namespace win::paths::cache
