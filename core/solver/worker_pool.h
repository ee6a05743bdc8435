#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace pemvo {

// Threads that live with a solver and run one phase of a step at a time:
// run(job, parts) calls job(part) once for every part in [0, parts) and
// returns when all are done (the phase's barrier). The parts are dealt out
// in equal contiguous runs, one run to each thread (the first to the calling
// thread), so that a thread meets the same memory every step; a thread that
// has finished its own run takes the parts still left in the others'. On a
// busy machine a thread that the system has preempted therefore holds up a
// phase by at most the part it is in, not by its whole share. Nothing is
// allocated per phase. A pool of size 1 has no threads; a pool whose threads
// the machine will not all create has fewer (capacity() says how many it has).
// use(n) runs the phases on the first n of them and leaves the others asleep,
// so that a run that changes its thread count creates no threads to do so.
class WorkerPool {
 public:
  explicit WorkerPool(int size);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The threads that run the phases, the calling one included.
  int size() const { return active_.load(std::memory_order_relaxed); }
  int capacity() const { return static_cast<int>(workers_.size()) + 1; }
  // Between phases only.
  void use(int threads);

  // Parts of a phase, at most.
  static constexpr int kMostParts = 0x7ff;

  // One part for each thread.
  template <typename Job>
  void run(Job& job) {
    run(job, size());
  }

  template <typename Job>
  void run(Job& job, int parts) {
    dispatch([](void* context, int part) { (*static_cast<Job*>(context))(part); }, &job, parts);
  }

 private:
  using Trampoline = void (*)(void*, int);
  void dispatch(Trampoline trampoline, void* context, int parts);
  void work(int thread);
  // Runs parts of `phase`, its own run first, until none is left to claim.
  void runParts(int thread, std::uint32_t phase, Trampoline trampoline, void* context);

  // Thread t's run of parts: the next one to claim and the end of the run,
  // tagged with the phase and its part count, so that a thread that wakes
  // late, into a later phase, can never claim a part with an earlier phase's
  // job. Bits: phase (31) | next part (11) | end (11) | parts (11). On a line
  // of its own, since the owner and the threads that help it all write it.
  struct alignas(64) Run {
    std::atomic<std::uint64_t> next{0};
  };
  bool claim(int owner, std::uint32_t phase, int& part, int& parts);
  int runBegin(int owner, int parts) const;

  std::vector<std::thread> workers_;
  std::vector<Run> runs_;
  // Loaded by threads that may have woken into a later phase: atomics, and
  // used only after a part of their own phase was claimed.
  std::atomic<Trampoline> trampoline_{nullptr};
  std::atomic<void*> context_{nullptr};
  // A new phase bumps the phase count, which wakes the waiting threads; the
  // caller waits until every part of it is done.
  alignas(64) std::atomic<std::uint32_t> phase_{0};
  alignas(64) std::atomic<int> done_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int> active_{1};
};

}  // namespace pemvo
