// Inside the platform layer: the folder cache's change notices (FolderCache.h)
// taken without a system call of their own.
//
// The cache must apply every change that another process finished before a
// Windows call began, so it used to read the notice descriptor at the start
// of every call: a system call that mostly found nothing, and otherwise the
// process's own changes. Where the host has io_uring with multishot reads
// (Linux 6.7 and later), one read request stays armed on the descriptor, and
// the kernel itself reads each notice into a buffer of ours as it comes.
//
// When it does so matters. A notice queued by another process's change
// queues work for the thread that armed the read and raises a flag in the
// ring, both before that process's call returns. The work runs before the
// thread next returns from the kernel, and posts the notice to the ring.
// So whatever tells our thread that the change is done (a wait for the
// other process, a read of a pipe) has already run the work, and a call that
// begins after it finds the notice in the ring; only a thread that learnt of
// the change without entering the kernel at all can look before the work
// ran, and it finds the flag raised and runs the work with one call. Looking
// costs two loads from memory. The work belongs to the thread that armed the
// read, so only that thread may rely on the ring.
#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace win::paths::cache {

class NoticeRing {
 public:
  // A ring that takes the notices of `notice_fd` for the calling thread;
  // null when the host has none (no io_uring, or one without multishot
  // reads). REQUIRES: nothing was watched through `notice_fd` yet.
  static std::unique_ptr<NoticeRing> Open(int notice_fd);
  // Stops the read and lets the ring go; the notice descriptor stays open.
  // REQUIRES: called by the thread that opened the ring.
  ~NoticeRing();
  NoticeRing(const NoticeRing&) = delete;
  NoticeRing& operator=(const NoticeRing&) = delete;

  // Hands every notice taken so far to `apply`, in the order of the queue.
  // False when the read has stopped (it ran out of buffers, or the queue
  // overflowed): the notices after those handed over are still in the
  // descriptor, to be read from there before Rearm. REQUIRES: the opening
  // thread.
  bool Take(const std::function<void(const inotify_event&)>& apply);
  // Arms the read again after Take returned false; false when it cannot be.
  bool Rearm();

 private:
  NoticeRing() = default;
  bool Setup(int notice_fd);
  // Queues one request and submits it.
  bool Submit(std::uint8_t opcode, std::uint64_t tag, std::uint64_t addr);
  // Gives buffer `id` back for the read to fill again.
  void Recycle(std::uint16_t id);
  // Runs the ring's pending work for this thread when the kernel flagged
  // some, so that its completions are posted.
  void RunPendingWork();

  int ring_fd_ = -1;
  int notice_fd_ = -1;
  bool armed_ = false;  // the read is armed and has not ended

  // The rings the kernel shares with us, as mapped.
  void* sq_map_ = nullptr;
  std::size_t sq_map_size_ = 0;
  void* cq_map_ = nullptr;
  std::size_t cq_map_size_ = 0;
  void* sqes_map_ = nullptr;
  std::size_t sqes_map_size_ = 0;
  unsigned* sq_tail_ = nullptr;
  unsigned* sq_array_ = nullptr;
  unsigned* sq_flags_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  void* cqes_ = nullptr;
  void* sqes_ = nullptr;

  // The buffers the read fills, and the ring through which they are lent.
  void* buffer_ring_ = nullptr;
  std::size_t buffer_ring_size_ = 0;
  std::uint8_t* buffers_ = nullptr;
  std::size_t buffers_size_ = 0;
  std::uint16_t buffer_tail_ = 0;
};

}  // namespace win::paths::cache
