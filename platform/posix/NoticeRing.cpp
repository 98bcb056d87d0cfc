// The notice ring (see NoticeRing.h): an io_uring of one armed multishot
// read on the notice descriptor, filling buffers of ours that a provided
// buffer ring lends to the kernel, set up with cooperative task running so
// that pending work raises IORING_SQ_TASKRUN instead of interrupting us.
//
// The system calls are made directly: the C library has no wrappers for
// them, and the layer needs nothing else of a helper library. The opcode of
// multishot reads is spelt out where the installed headers predate it.
#include "platform/posix/NoticeRing.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace win::paths::cache {

namespace {

constexpr std::uint8_t kReadMultishot = 49;  // IORING_OP_READ_MULTISHOT, Linux 6.7
constexpr unsigned kSubmissions = 4;
constexpr unsigned kCompletions = 64;        // more than buffers: the ring never overflows
constexpr unsigned kBuffers = 32;            // a power of two, as the kernel wants
constexpr unsigned kBufferSize = 4096;       // holds any notice (16 bytes and a name of up to 256)
constexpr std::uint16_t kBufferGroup = 0;
constexpr std::uint64_t kReadTag = 1;
constexpr std::uint64_t kCancelTag = 2;
// The cancel of the read waits for the read's last completion; it is posted
// within a few rounds, and a ring that takes longer is let go with its
// buffers kept.
constexpr int kMostCancelRounds = 16;

int SetupRing(unsigned entries, io_uring_params* params) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}
int Enter(int fd, unsigned submit, unsigned min_complete, unsigned flags) {
  return static_cast<int>(::syscall(__NR_io_uring_enter, fd, submit, min_complete, flags, nullptr, 0));
}
int Register(int fd, unsigned opcode, void* arg, unsigned count) {
  return static_cast<int>(::syscall(__NR_io_uring_register, fd, opcode, arg, count));
}

void* Map(std::size_t size, int fd, off_t offset) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, offset);
  return p == MAP_FAILED ? nullptr : p;
}
void* MapPrivate(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

template <typename T>
T* At(void* base, unsigned offset) {
  return reinterpret_cast<T*>(static_cast<std::uint8_t*>(base) + offset);
}

// A buffer ring's first entry's last field is its tail (the layout of
// io_uring_buf_ring, whose flexible member C++ lays out differently).
std::uint16_t* BufferRingTail(void* ring) { return At<std::uint16_t>(ring, 14); }

// Memory holding buffers a ring that could not be stopped may still fill;
// kept, and reachable, for the life of the process.
struct Kept {
  void* memory;
  Kept* next;
};
Kept* kept = nullptr;

}  // namespace

std::unique_ptr<NoticeRing> NoticeRing::Open(int notice_fd) {
  std::unique_ptr<NoticeRing> ring(new NoticeRing);
  if (!ring->Setup(notice_fd)) return nullptr;
  return ring;
}

bool NoticeRing::Setup(int notice_fd) {
  notice_fd_ = notice_fd;
  io_uring_params params{};
  params.flags = IORING_SETUP_CQSIZE | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
  params.cq_entries = kCompletions;
  ring_fd_ = SetupRing(kSubmissions, &params);
  if (ring_fd_ < 0) return false;

  sq_map_size_ = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  cq_map_size_ = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  const bool single = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
  if (single && cq_map_size_ > sq_map_size_) sq_map_size_ = cq_map_size_;
  sq_map_ = Map(sq_map_size_, ring_fd_, IORING_OFF_SQ_RING);
  if (sq_map_ == nullptr) return false;
  if (single) {
    cq_map_ = sq_map_;
  } else {
    cq_map_ = Map(cq_map_size_, ring_fd_, IORING_OFF_CQ_RING);
    if (cq_map_ == nullptr) return false;
  }
  sqes_map_size_ = params.sq_entries * sizeof(io_uring_sqe);
  sqes_map_ = Map(sqes_map_size_, ring_fd_, IORING_OFF_SQES);
  if (sqes_map_ == nullptr) return false;
  sq_tail_ = At<unsigned>(sq_map_, params.sq_off.tail);
  sq_array_ = At<unsigned>(sq_map_, params.sq_off.array);
  sq_flags_ = At<unsigned>(sq_map_, params.sq_off.flags);
  sq_mask_ = *At<unsigned>(sq_map_, params.sq_off.ring_mask);
  cq_head_ = At<unsigned>(cq_map_, params.cq_off.head);
  cq_tail_ = At<unsigned>(cq_map_, params.cq_off.tail);
  cq_mask_ = *At<unsigned>(cq_map_, params.cq_off.ring_mask);
  cqes_ = At<void>(cq_map_, params.cq_off.cqes);
  sqes_ = sqes_map_;

  buffer_ring_size_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  buffer_ring_ = MapPrivate(buffer_ring_size_);
  buffers_size_ = std::size_t{kBuffers} * kBufferSize;
  buffers_ = static_cast<std::uint8_t*>(MapPrivate(buffers_size_));
  if (buffer_ring_ == nullptr || buffers_ == nullptr) return false;
  io_uring_buf_reg reg{};
  reg.ring_addr = reinterpret_cast<std::uintptr_t>(buffer_ring_);
  reg.ring_entries = kBuffers;
  reg.bgid = kBufferGroup;
  if (Register(ring_fd_, IORING_REGISTER_PBUF_RING, &reg, 1) != 0) return false;
  for (std::uint16_t id = 0; id < kBuffers; ++id) Recycle(id);
  if (!Rearm()) return false;
  // A kernel without multishot reads refuses the request at once.
  RunPendingWork();
  std::uint32_t head = *cq_head_;
  const std::uint32_t tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
  for (; head != tail; ++head) {
    const io_uring_cqe& cqe = static_cast<const io_uring_cqe*>(cqes_)[head & cq_mask_];
    if (cqe.user_data == kReadTag && !(cqe.flags & IORING_CQE_F_MORE)) armed_ = false;
  }
  __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
  return armed_;
}

NoticeRing::~NoticeRing() {
  bool stopped = !armed_;
  if (armed_ && Submit(IORING_OP_ASYNC_CANCEL, kCancelTag, kReadTag)) {
    // The read's last completion says it will write no more.
    for (int round = 0; round < kMostCancelRounds && !stopped; ++round) {
      if (Enter(ring_fd_, 0, 1, IORING_ENTER_GETEVENTS) < 0 && errno != EINTR) break;
      std::uint32_t head = *cq_head_;
      const std::uint32_t tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
      for (; head != tail; ++head) {
        const io_uring_cqe& cqe = static_cast<const io_uring_cqe*>(cqes_)[head & cq_mask_];
        if (cqe.user_data == kReadTag && !(cqe.flags & IORING_CQE_F_MORE)) stopped = true;
      }
      __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
    }
  }
  if (ring_fd_ >= 0) ::close(ring_fd_);
  if (sqes_map_ != nullptr) ::munmap(sqes_map_, sqes_map_size_);
  if (cq_map_ != nullptr && cq_map_ != sq_map_) ::munmap(cq_map_, cq_map_size_);
  if (sq_map_ != nullptr) ::munmap(sq_map_, sq_map_size_);
  if (buffer_ring_ != nullptr) ::munmap(buffer_ring_, buffer_ring_size_);
  if (buffers_ != nullptr) {
    if (stopped) {
      ::munmap(buffers_, buffers_size_);
    } else {
      kept = new Kept{buffers_, kept};
    }
  }
}

bool NoticeRing::Submit(std::uint8_t opcode, std::uint64_t tag, std::uint64_t addr) {
  const unsigned tail = *sq_tail_;
  const unsigned index = tail & sq_mask_;
  io_uring_sqe& sqe = static_cast<io_uring_sqe*>(sqes_)[index];
  std::memset(&sqe, 0, sizeof sqe);
  sqe.opcode = opcode;
  sqe.user_data = tag;
  if (opcode == kReadMultishot) {
    sqe.fd = notice_fd_;
    sqe.flags = IOSQE_BUFFER_SELECT;
    sqe.buf_group = kBufferGroup;
  } else {
    sqe.fd = -1;
    sqe.addr = addr;
  }
  sq_array_[index] = index;
  __atomic_store_n(sq_tail_, tail + 1, __ATOMIC_RELEASE);
  int submitted;
  do {
    submitted = Enter(ring_fd_, 1, 0, 0);
  } while (submitted < 0 && errno == EINTR);
  return submitted == 1;
}

bool NoticeRing::Rearm() {
  armed_ = Submit(kReadMultishot, kReadTag, 0);
  return armed_;
}

void NoticeRing::Recycle(std::uint16_t id) {
  auto* entries = static_cast<io_uring_buf*>(buffer_ring_);
  io_uring_buf& entry = entries[buffer_tail_ & (kBuffers - 1)];
  entry.addr = reinterpret_cast<std::uintptr_t>(buffers_ + std::size_t{id} * kBufferSize);
  entry.len = kBufferSize;
  entry.bid = id;
  ++buffer_tail_;
  __atomic_store_n(BufferRingTail(buffer_ring_), buffer_tail_, __ATOMIC_RELEASE);
}

void NoticeRing::RunPendingWork() {
  const unsigned flags = __atomic_load_n(sq_flags_, __ATOMIC_ACQUIRE);
  if (flags & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) {
    while (Enter(ring_fd_, 0, 0, IORING_ENTER_GETEVENTS) < 0 && errno == EINTR) {
    }
  }
}

bool NoticeRing::Take(const std::function<void(const inotify_event&)>& apply) {
  RunPendingWork();
  std::uint32_t head = *cq_head_;
  const std::uint32_t tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
  for (; head != tail; ++head) {
    const io_uring_cqe& cqe = static_cast<const io_uring_cqe*>(cqes_)[head & cq_mask_];
    if (cqe.user_data != kReadTag) continue;
    if (cqe.flags & IORING_CQE_F_BUFFER) {
      const auto id = static_cast<std::uint16_t>(cqe.flags >> IORING_CQE_BUFFER_SHIFT);
      const std::uint8_t* bytes = buffers_ + std::size_t{id} * kBufferSize;
      for (std::int32_t at = 0; cqe.res > 0 && at < cqe.res;) {
        const auto* event = reinterpret_cast<const inotify_event*>(bytes + at);
        apply(*event);
        at += static_cast<std::int32_t>(sizeof(inotify_event) + event->len);
      }
      Recycle(id);
    }
    if (!(cqe.flags & IORING_CQE_F_MORE)) armed_ = false;
  }
  __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
  return armed_;
}

}  // namespace win::paths::cache
