// The folder cache (see FolderCache.h).
//
// Every cached folder carries an inotify watch for changes of the names in
// it and of the folder itself, its attributes included. Before each answer
// the cache takes what the kernel queued and applies it: a name created or
// moved in is added, a name deleted or moved out is removed, and a cached
// folder at that name is forgotten with everything below it, so a folder
// replaced by a link is looked at afresh. The kernel queues a change before
// the call that made it returns, so a change another process finished
// before ours began is always seen. When the queue overflowed, everything is
// forgotten.
//
// The notices come through a NoticeRing where the host has one: the kernel
// reads them into the ring for the thread that set it up, and taking them
// costs no call (NoticeRing.h says why none is missed). That thread owns the
// cache; a session on any other thread resolves without it, as where the
// host gives no notice at all. The owner's exit lets the cache go, for the
// next thread to take. Without a ring, each session reads the notice
// descriptor itself, once per Windows call (OneCall).
//
// Names are kept as a set per folded form, so applying a change that a
// folder's reading already saw does no harm: a folder is watched before it
// is read.
#include "platform/posix/FolderCache.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/MachineRoot.h"
#include "platform/posix/NoticeRing.h"
#include "platform/posix/Paths.h"

namespace win::paths::cache {

namespace {

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;
// The folder of drive links, or the folder above it, needs no attribute
// changes; it may be a cached folder too, whose watch it shares, so its
// mask only ever adds to the other's.
constexpr std::uint32_t kDriveWatchMask = (kWatchMask & ~IN_ATTRIB) | IN_MASK_ADD;

// A bound on what one process keeps: a walk over a very large tree starts
// afresh now and then instead of holding a watch on every folder it saw.
constexpr std::size_t kMostFolders = 4096;

struct Folder {
  std::string host;
  int watch = -1;
  bool link = false;    // the folder's own name is a symbolic link
  bool listed = false;  // `names` holds every name, not only those seen so far
  Session::FolderFacts facts;
  std::unordered_map<std::string, std::vector<std::string>> names;  // folded -> names

  void Add(const std::string& name) {
    std::vector<std::string>& same = names[FoldCase(name)];
    if (std::find(same.begin(), same.end(), name) == same.end()) same.push_back(name);
  }
  void Remove(const std::string& name) {
    const auto it = names.find(FoldCase(name));
    if (it == names.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) names.erase(it);
  }
};

struct Cache {
  std::mutex mutex;
  int fd = -1;
  bool broken = false;  // inotify is missing: resolve without the cache
  std::unique_ptr<NoticeRing> ring;  // takes the notices of `fd`, when the host can
  std::thread::id owner;             // the thread the ring takes them for
  bool no_ring = false;              // the host has no notice ring: read `fd`
  std::uint64_t generation = 0;
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders;  // by host path
  std::unordered_multimap<int, Folder*> by_watch;
  int drive_watch = -1;  // on the folder of drive links, or on its nearest
                         // existing ancestor while it does not exist
  bool drive_links_missing = false;  // drive_watch is on the ancestor
  std::optional<std::filesystem::path> drives[26];
  bool drive_known[26] = {};
  std::uint64_t drive_epoch = 0;  // counts the times the drives were forgotten
};

// REQUIRES: cache.mutex held.
void ForgetDrives(Cache& cache) {
  for (bool& known : cache.drive_known) known = false;
  ++cache.drive_epoch;
}

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// REQUIRES: cache.mutex held; no ring, or its owner's thread.
void Forget(Cache& cache) {
  cache.ring.reset();
  cache.owner = {};
  if (cache.fd >= 0) ::close(cache.fd);  // drops every watch
  cache.fd = -1;
  cache.folders.clear();
  cache.by_watch.clear();
  cache.drive_watch = -1;
  cache.drive_links_missing = false;
  ForgetDrives(cache);
}

// Stops watching for changes of the drives. REQUIRES: cache.mutex held.
void DropDriveWatch(Cache& cache) {
  // A cached folder may share the watch (the kernel gives one per folder).
  if (cache.drive_watch >= 0 && cache.by_watch.count(cache.drive_watch) == 0) {
    (void)::inotify_rm_watch(cache.fd, cache.drive_watch);
  }
  cache.drive_watch = -1;
  cache.drive_links_missing = false;
}

// Forgets every folder but keeps the notice open. REQUIRES: cache.mutex held.
void ForgetAllWatches(Cache& cache) {
  for (const auto& [watch, folder] : cache.by_watch) {
    if (watch != cache.drive_watch) (void)::inotify_rm_watch(cache.fd, watch);
  }
  cache.folders.clear();
  cache.by_watch.clear();
}

// Forgets `host` and every cached folder below it. REQUIRES: cache.mutex held.
void ForgetTree(Cache& cache, const std::string& host) {
  const std::string below = host == "/" ? host : host + "/";
  for (auto it = cache.folders.begin(); it != cache.folders.end();) {
    Folder* folder = it->second.get();
    if (folder->host != host && !folder->host.starts_with(below)) {
      ++it;
      continue;
    }
    const int watch = folder->watch;
    auto [first, last] = cache.by_watch.equal_range(watch);
    for (auto w = first; w != last; ++w) {
      if (w->second == folder) {
        cache.by_watch.erase(w);
        break;
      }
    }
    if (cache.by_watch.count(watch) == 0 && watch != cache.drive_watch) (void)::inotify_rm_watch(cache.fd, watch);
    it = cache.folders.erase(it);
  }
}

// Applies one notice. Returns false when the queue overflowed: the caller
// then forgets everything (after letting go of the notices it holds).
// REQUIRES: cache.mutex held.
bool Apply(Cache& cache, const inotify_event& event) {
  if (event.mask & IN_Q_OVERFLOW) return false;
  if (event.mask & IN_ATTRIB) {
    // A folder's own attributes changed; a name's change of attributes is
    // no change of names (and a cached folder at that name has its own
    // watch), nor of where the drives lead.
    if (event.len != 0) return true;
    auto [first, last] = cache.by_watch.equal_range(event.wd);
    for (auto it = first; it != last; ++it) it->second->facts = {};
    return true;
  }
  if (event.wd == cache.drive_watch) {
    ForgetDrives(cache);
    // Anything that happens beside missing drive links may be their making.
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      cache.drive_watch = -1;
      cache.drive_links_missing = false;
    } else if (cache.drive_links_missing) {
      DropDriveWatch(cache);
    }
  }
  std::vector<Folder*> targets;
  auto [first, last] = cache.by_watch.equal_range(event.wd);
  for (auto it = first; it != last; ++it) targets.push_back(it->second);
  if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
    if (!targets.empty()) ForgetDrives(cache);  // a drive's folder may have gone
    std::vector<std::string> hosts;
    for (Folder* folder : targets) hosts.push_back(folder->host);
    for (const std::string& host : hosts) ForgetTree(cache, host);
    return true;
  }
  if (event.len == 0) return true;
  const std::string name(event.name);
  for (Folder* folder : targets) {
    const std::string child = folder->host == "/" ? "/" + name : folder->host + "/" + name;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      folder->Add(name);
    } else {
      folder->Remove(name);
    }
    // Whatever stood at that name before is gone or replaced.
    if (cache.folders.count(child) != 0) ForgetTree(cache, child);
  }
  return true;
}

// Reads and applies what the kernel queued. REQUIRES: cache.mutex held.
void Drain(Cache& cache) {
  alignas(inotify_event) char buffer[16384];
  while (cache.fd >= 0) {
    const ssize_t n = ::read(cache.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (!Apply(cache, *event)) {
        Forget(cache);
        return;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (static_cast<std::size_t>(n) < sizeof buffer / 2) return;
  }
}

// Applies what the ring took, and reads the descriptor where the ring
// stopped taking. REQUIRES: cache.mutex held, on the ring's owner.
void TakeFromRing(Cache& cache) {
  bool overflowed = false;
  const bool taking = cache.ring->Take([&](const inotify_event& event) {
    if (!overflowed) overflowed = !Apply(cache, event);
  });
  if (overflowed) {
    Forget(cache);
    return;
  }
  if (taking) return;
  // Out of buffers: the rest waits in the descriptor, in order.
  Drain(cache);
  if (cache.ring && !cache.ring->Rearm()) cache.ring.reset();
}

// A child made by fork shares the parent's notice descriptor and ring: it
// must neither take the parent's notices nor trust what the parent knew.
std::atomic<bool> forked{false};

void AfterForkInChild() { forked.store(true, std::memory_order_relaxed); }

// The parent's rings, as a child sees them: never stopped from here (that
// would stop the parent's read), never used.
std::vector<std::unique_ptr<NoticeRing>> parents_rings;

// Lets the cache go when the thread that owns its ring ends, so that the
// next thread to ask can take it.
struct RingOwnership {
  ~RingOwnership();
};

thread_local RingOwnership* ring_ownership = nullptr;

// Reads the whole folder. REQUIRES: cache.mutex held.
void List(Folder& folder) {
  DIR* dir = ::opendir(folder.host.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    folder.Add(std::string(name));
  }
  ::closedir(dir);
  folder.listed = true;
}

// Where the folder of drive links does not exist, watches the nearest folder
// above it that does, so that its making is noticed. REQUIRES: cache.mutex
// held, cache.drive_watch < 0.
void WatchForDriveLinks(Cache& cache, const std::filesystem::path& dosdevices) {
  for (std::filesystem::path above = dosdevices.parent_path(); !above.empty(); above = above.parent_path()) {
    const int watch = ::inotify_add_watch(cache.fd, above.c_str(), kDriveWatchMask);
    if (watch >= 0) {
      cache.drive_watch = watch;
      cache.drive_links_missing = true;
      // Made between the two calls: watch the links themselves next time.
      struct stat st;
      if (::lstat(dosdevices.c_str(), &st) == 0) DropDriveWatch(cache);
      return;
    }
    if (errno != ENOENT || above == above.parent_path()) return;
  }
}

// The OneCall spans open on this thread, and whether a session in them has
// read the notices.
thread_local int one_call_depth = 0;
thread_local bool one_call_drained = false;

Folder* Lookup(Cache& cache, const std::string& host) {
  const auto it = cache.folders.find(host);
  return it == cache.folders.end() ? nullptr : it->second.get();
}

}  // namespace

RingOwnership::~RingOwnership() {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  if (cache.ring && cache.owner == std::this_thread::get_id()) Forget(cache);
}

Session::Session() {
  Cache& cache = TheCache();
  cache.mutex.lock();
  static const bool fork_noted = [] { return ::pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0; }();
  (void)fork_noted;
  if (forked.exchange(false, std::memory_order_relaxed)) {
    // The ring and the descriptor are the parent's too: this process lets
    // go of its handles to them and starts afresh.
    if (cache.ring) parents_rings.push_back(std::move(cache.ring));
    cache.owner = {};
    Forget(cache);
  }
  const std::thread::id self = std::this_thread::get_id();
  if (cache.ring && cache.owner != self) {
    // The notices are taken for another thread; this one cannot know they
    // are all in, so it goes without the cache.
    usable_ = false;
    return;
  }
  if (cache.generation != machine::Generation()) {
    Forget(cache);
    cache.generation = machine::Generation();
  }
  if (cache.fd < 0 && !cache.broken) {
    cache.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (cache.fd < 0 && (errno == ENOSYS || errno == EINVAL)) cache.broken = true;
    if (cache.fd >= 0 && !cache.no_ring) {
      cache.ring = NoticeRing::Open(cache.fd);
      cache.no_ring = !cache.ring;
      if (cache.ring) {
        cache.owner = self;
        if (ring_ownership == nullptr) {
          thread_local RingOwnership ownership;
          ring_ownership = &ownership;
        }
      }
    }
  }
  if (cache.ring) {
    TakeFromRing(cache);
  } else if (one_call_depth == 0 || !one_call_drained) {
    Drain(cache);
    one_call_drained = one_call_depth > 0;
  }
  usable_ = cache.fd >= 0;
}

Session::~Session() { TheCache().mutex.unlock(); }

OneCall::OneCall() {
  if (one_call_depth++ == 0) one_call_drained = false;
}

OneCall::~OneCall() { --one_call_depth; }

void OneCall::Changed() { one_call_drained = false; }

Session::Entered Session::Enter(const std::string& host, bool& link) {
  if (!usable_) return Entered::kUnavailable;
  Cache& cache = TheCache();
  if (const Folder* folder = Lookup(cache, host)) {
    link = folder->link;
    return Entered::kFolder;
  }
  if (cache.fd < 0) return Entered::kUnavailable;
  struct stat st;
  if (::lstat(host.c_str(), &st) != 0) return Entered::kNoFolder;
  if (cache.folders.size() >= kMostFolders) ForgetAllWatches(cache);
  const int watch = ::inotify_add_watch(cache.fd, host.c_str(), kWatchMask);
  if (watch < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Entered::kNoFolder;
    // Out of watches: this path goes without the cache, the next starts
    // afresh.
    if (error == ENOSPC) Forget(cache);
    return Entered::kUnavailable;
  }
  auto folder = std::make_unique<Folder>();
  folder->host = host;
  folder->watch = watch;
  folder->link = S_ISLNK(st.st_mode);
  link = folder->link;
  cache.by_watch.emplace(watch, folder.get());
  cache.folders.emplace(host, std::move(folder));
  return Entered::kFolder;
}

std::optional<std::string> Session::Find(const std::string& host, const std::string& name) {
  if (!usable_) return std::nullopt;
  Cache& cache = TheCache();
  Folder* folder = Lookup(cache, host);
  if (folder == nullptr) return std::nullopt;
  const auto known = [&]() -> std::optional<std::string> {
    const auto it = folder->names.find(FoldCase(name));
    if (it == folder->names.end()) return std::nullopt;
    if (std::find(it->second.begin(), it->second.end(), name) != it->second.end()) return name;
    if (folder->listed) return it->second.front();
    return std::nullopt;
  };
  if (std::optional<std::string> found = known()) return found;
  if (folder->listed) return std::nullopt;
  // Not read yet: the exact spelling with one call, the whole folder only
  // when that fails.
  struct stat st;
  const std::string path = host == "/" ? "/" + name : host + "/" + name;
  if (::lstat(path.c_str(), &st) == 0) {
    folder->Add(name);
    return name;
  }
  List(*folder);
  return known();
}

Session::FolderFacts* Session::Facts(const std::string& host) {
  if (!usable_) return nullptr;
  Folder* folder = Lookup(TheCache(), host);
  return folder == nullptr ? nullptr : &folder->facts;
}

std::optional<std::vector<std::string>> Session::NamesFolding(const std::string& host, const std::string& folded) {
  if (!usable_) return std::nullopt;
  Cache& cache = TheCache();
  Folder* folder = Lookup(cache, host);
  if (folder == nullptr) return std::nullopt;
  if (!folder->listed) List(*folder);
  if (!folder->listed) return std::nullopt;
  const auto it = folder->names.find(folded);
  if (it == folder->names.end()) return std::vector<std::string>{};
  return it->second;
}

std::optional<std::optional<std::filesystem::path>> Session::KnownDrive(char letter, std::uint64_t& epoch) {
  Cache& cache = TheCache();
  epoch = cache.drive_epoch;
  if (!usable_) return std::nullopt;
  const int index = letter - 'a';
  if (index < 0 || index >= 26 || cache.fd < 0) return std::nullopt;
  if (cache.drive_watch < 0) {
    const std::filesystem::path dosdevices = machine::RootPath() / "dosdevices";
    cache.drive_watch = ::inotify_add_watch(cache.fd, dosdevices.c_str(), kDriveWatchMask);
    if (cache.drive_watch < 0 && errno == ENOENT) WatchForDriveLinks(cache, dosdevices);
    if (cache.drive_watch < 0) return std::nullopt;
  }
  if (cache.drive_links_missing) {
    // No machine root yet: no drive is mapped but the host's Z:, and C:,
    // which the root brings when it is first asked for.
    if (letter == 'z') return std::optional<std::filesystem::path>(std::filesystem::path("/"));
    if (letter == 'c') return std::nullopt;
    return std::optional<std::filesystem::path>();
  }
  if (!cache.drive_known[index]) return std::nullopt;
  return cache.drives[index];
}

void Session::RememberDrive(char letter, const std::optional<std::filesystem::path>& folder, std::uint64_t epoch) {
  if (!usable_) return;
  Cache& cache = TheCache();
  const int index = letter - 'a';
  if (index < 0 || index >= 26 || cache.drive_watch < 0 || epoch != cache.drive_epoch) return;
  cache.drives[index] = folder;
  cache.drive_known[index] = true;
}

}  // namespace win::paths::cache
