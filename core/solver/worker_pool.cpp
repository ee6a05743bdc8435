#include "worker_pool.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>

namespace pemvo {

namespace {
// A phase of a step lasts microseconds to milliseconds: waiters spin a
// little, so that the next phase finds them awake, then yield their core
// (on a busy machine the thread they wait for may need it), then sleep, so
// that an idle pool (between runs) costs no processor time.
constexpr int kSpinRounds = 4000;
constexpr int kYieldRounds = 64;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Until ready(value) holds, with the value as last loaded.
template <typename T, typename Ready>
void await(const std::atomic<T>& value, Ready ready) {
  for (int round = 0; round < kSpinRounds; ++round) {
    if (ready(value.load(std::memory_order_acquire))) return;
    relax();
  }
  for (int round = 0; round < kYieldRounds; ++round) {
    if (ready(value.load(std::memory_order_acquire))) return;
    std::this_thread::yield();
  }
  for (;;) {
    const T now = value.load(std::memory_order_acquire);
    if (ready(now)) return;
    value.wait(now, std::memory_order_acquire);
  }
}

constexpr std::uint32_t kPhaseMask = 0x7fffffff;
constexpr std::uint64_t tagged(std::uint32_t phase, int next, int end, int parts) {
  return std::uint64_t{phase & kPhaseMask} << 33 | static_cast<std::uint64_t>(next) << 22 |
         static_cast<std::uint64_t>(end) << 11 | static_cast<std::uint64_t>(parts);
}
}  // namespace

WorkerPool::WorkerPool(int size) {
  const int threads = size > 1 ? size - 1 : 0;
  try {
    workers_.reserve(static_cast<std::size_t>(threads));
    runs_ = std::vector<Run>(static_cast<std::size_t>(threads) + 1);
  } catch (const std::bad_alloc&) {
    workers_.clear();
    runs_.clear();
    return;  // no room even for the handles: the pool runs on the calling thread
  }
  // The machine may refuse a thread (no address space for its stack, a
  // process limit): the pool then runs on the threads it has. The step splits
  // its work into parts of its own, and results do not depend on the thread count.
  for (int thread = 1; thread <= threads; ++thread) {
    try {
      workers_.emplace_back([this, thread] { work(thread); });
    } catch (const std::system_error&) {
      break;
    }
  }
  active_.store(capacity(), std::memory_order_release);
}

void WorkerPool::use(int threads) {
  active_.store(std::clamp(threads, 1, capacity()), std::memory_order_release);
  active_.notify_all();
}

WorkerPool::~WorkerPool() {
  stopping_.store(true, std::memory_order_release);
  phase_.fetch_add(1, std::memory_order_acq_rel);
  phase_.notify_all();
  active_.store(capacity() + 1, std::memory_order_release);  // a change that wakes the unused threads
  active_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

int WorkerPool::runBegin(int owner, int parts) const {
  return owner * parts / size();
}

bool WorkerPool::claim(int owner, std::uint32_t phase, int& part, int& parts) {
  std::atomic<std::uint64_t>& next = runs_[static_cast<std::size_t>(owner)].next;
  std::uint64_t word = next.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<std::uint32_t>(word >> 33) != (phase & kPhaseMask)) return false;
    const int at = static_cast<int>(word >> 22 & kMostParts);
    parts = static_cast<int>(word & kMostParts);
    if (at >= static_cast<int>(word >> 11 & kMostParts)) return false;
    if (next.compare_exchange_weak(word, word + (std::uint64_t{1} << 22), std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      part = at;
      return true;
    }
  }
}

void WorkerPool::runParts(int thread, std::uint32_t phase, Trampoline trampoline, void* context) {
  // A thread that woke into a later phase may see a later count: its claims
  // then fail on the phase, whatever runs it visits.
  const int threads = std::min(size(), capacity());
  for (int k = 0; k < threads; ++k) {
    const int owner = (thread + k) % threads;
    int part = 0;
    int parts = 0;
    while (claim(owner, phase, part, parts)) {
      trampoline(context, part);
      // The release hands over the part's writes; the one who does the last
      // part wakes the caller, should it sleep.
      if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) done_.notify_one();
    }
  }
}

void WorkerPool::dispatch(Trampoline trampoline, void* context, int parts) {
  if (size() == 1) {
    for (int part = 0; part < parts; ++part) trampoline(context, part);
    return;
  }
  if (parts <= 0) return;
  assert(parts <= kMostParts);  // the part count and the next part share a tagged word
  const std::uint32_t phase = phase_.load(std::memory_order_relaxed) + 1;
  done_.store(0, std::memory_order_relaxed);
  for (int owner = 0; owner < size(); ++owner)
    runs_[static_cast<std::size_t>(owner)].next.store(
        tagged(phase, runBegin(owner, parts), runBegin(owner + 1, parts), parts), std::memory_order_relaxed);
  trampoline_.store(trampoline, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  // The release publishes the job and the runs to the threads that acquire the new phase.
  phase_.store(phase, std::memory_order_release);
  phase_.notify_all();
  runParts(0, phase, trampoline, context);
  await(done_, [parts](int done) { return done == parts; });
}

void WorkerPool::work(int thread) {
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t now = seen;
    await(phase_, [&](std::uint32_t phase) {
      now = phase;
      return phase != seen;
    });
    seen = now;
    if (stopping_.load(std::memory_order_acquire)) return;
    // A thread the pool does not use sleeps until it does.
    for (int active = size(); thread >= active && !stopping_.load(std::memory_order_acquire);
         active = active_.load(std::memory_order_acquire))
      active_.wait(active, std::memory_order_acquire);
    if (stopping_.load(std::memory_order_acquire)) return;
    runParts(thread, now, trampoline_.load(std::memory_order_relaxed),
             context_.load(std::memory_order_relaxed));
  }
}

}  // namespace pemvo
