#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "solver/work_split.h"
#include "solver/worker_pool.h"

using namespace pemvo;

TEST(WorkerPool, EveryPartRunsOncePerPhaseAndThePhaseEndsAfterAll) {
  for (const int size : {1, 2, 3, 5}) {
    WorkerPool pool(size);
    ASSERT_EQ(pool.size(), size);
    std::vector<int> runs(static_cast<std::size_t>(size), 0);
    std::atomic<int> total{0};
    for (int phase = 0; phase < 2000; ++phase) {
      auto job = [&](int part) {
        ++runs[static_cast<std::size_t>(part)];  // each part is one thread's own
        total.fetch_add(1, std::memory_order_relaxed);
      };
      pool.run(job);
      // The barrier: every part of this phase is done before run() returns.
      ASSERT_EQ(total.load(), (phase + 1) * size);
    }
    for (const int count : runs) EXPECT_EQ(count, 2000);
  }
}

TEST(WorkSplit, SharesAreContiguousAndNearEqualInCost) {
  const std::vector<double> cost = {5, 1, 1, 1, 1, 1, 4, 2, 2, 2};  // 20 in all
  const std::vector<std::int32_t> two = splitByCost(cost, 2);
  EXPECT_EQ(two, (std::vector<std::int32_t>{0, 6, 10}));  // 10 | 10
  const std::vector<std::int32_t> four = splitByCost(cost, 4);
  EXPECT_EQ(four, (std::vector<std::int32_t>{0, 1, 6, 8, 10}));  // 5 | 5 | 6 | 4
  // More shares than items: the last shares are empty, never out of range.
  EXPECT_EQ(splitByCost(std::vector<double>{1, 1}, 4), (std::vector<std::int32_t>{0, 1, 1, 2, 2}));
  EXPECT_EQ(splitByCost(std::vector<double>{}, 2), (std::vector<std::int32_t>{0, 0, 0}));
}

TEST(WorkerPool, RunsItsPhasesOnTheThreadsInUseAndWakesTheOthersWhenAskedFor) {
  WorkerPool pool(5);
  for (const int threads : {2, 5, 1, 3, 5}) {
    pool.use(threads);
    ASSERT_EQ(pool.size(), threads);
    std::mutex lock;
    std::set<std::thread::id> runners;
    std::vector<int> runs(20, 0);
    for (int phase = 0; phase < 200; ++phase) {
      auto job = [&](int part) {
        ++runs[static_cast<std::size_t>(part)];
        const std::lock_guard<std::mutex> hold(lock);
        runners.insert(std::this_thread::get_id());
      };
      pool.run(job, 20);
    }
    for (const int count : runs) EXPECT_EQ(count, 200) << threads << " threads";
    EXPECT_LE(runners.size(), static_cast<std::size_t>(threads));
    if (threads == 1) {
      EXPECT_EQ(*runners.begin(), std::this_thread::get_id());
    }
  }
}

TEST(WorkerPool, AThreadHeldUpInOnePartDoesNotHoldUpTheOthersOfItsRun) {
  // A part that stays busy until every other part of its phase is done, as a
  // preempted thread would: the phase ends only if the parts left in that
  // thread's run are taken over by the others.
  for (const auto& run : {std::pair{2, 4}, std::pair{3, 12}, std::pair{4, 5}}) {
    // Plain ints, not a structured binding: the job below captures them.
    const int size = run.first;
    const int parts = run.second;
    WorkerPool pool(size);
    for (int held = 0; held < parts; ++held) {
      std::atomic<int> others{0};
      std::atomic<bool> gave_up{false};
      auto job = [&](int part) {
        if (part != held) {
          others.fetch_add(1);
          return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (others.load() != parts - 1)
          if (std::chrono::steady_clock::now() > deadline) {
            gave_up = true;
            return;
          }
      };
      pool.run(job, parts);
      EXPECT_FALSE(gave_up) << size << " threads, " << parts << " parts, part " << held << " held";
      EXPECT_EQ(others.load(), parts - 1);
    }
  }
}

namespace {
// A small network of `nodes` nodes, pipe p from `from[p]` to `to[p]` (-1: no node).
struct SplitCase {
  const char* name;
  std::vector<std::pair<std::int32_t, std::int32_t>> ends;
  std::vector<std::int32_t> points;
  std::size_t nodes;
};

SplitCase gridCase(int side, bool shuffled) {
  SplitCase c{shuffled ? "grid, pipes shuffled" : "grid", {}, {}, static_cast<std::size_t>(side * side)};
  for (int r = 0; r < side; ++r)
    for (int col = 0; col < side; ++col) {
      if (col + 1 < side) c.ends.emplace_back(r * side + col, r * side + col + 1);
      if (r + 1 < side) c.ends.emplace_back(r * side + col, (r + 1) * side + col);
    }
  if (shuffled) std::shuffle(c.ends.begin(), c.ends.end(), std::mt19937(3));
  for (std::size_t p = 0; p < c.ends.size(); ++p)
    c.points.push_back(3 + static_cast<std::int32_t>(p * 7 % 40));
  return c;
}
}  // namespace

TEST(WorkSplit, EveryPartOrderSolvesANodeAfterItsPipesAndFinishesAPipeAfterItsEnds) {
  std::vector<SplitCase> cases = {gridCase(9, false), gridCase(9, true)};
  // A chain with a dead end, a pipe whose both ends are one node, and a node without pipes.
  cases.push_back({"chain", {{0, 1}, {1, 2}, {2, 3}, {3, -1}, {4, 4}, {1, 4}}, {5, 9, 2, 30, 4, 6}, 6});
  for (const SplitCase& c : cases)
    for (const int parts : {2, 3, 8, 64}) {
      const WorkSplit split = workSplit(c.points, c.ends, c.nodes, parts);
      ASSERT_EQ(split.parts(), parts);
      std::vector<int> advanced(c.ends.size(), 0), finished(c.ends.size(), 0), solved(c.nodes, 0);
      const auto solve = [&](std::int32_t node) {
        for (std::size_t p = 0; p < c.ends.size(); ++p)
          if (c.ends[p].first == node || c.ends[p].second == node) {
            EXPECT_EQ(advanced[p], 1) << c.name;
          }
        ++solved[static_cast<std::size_t>(node)];
      };
      const auto finish = [&](std::int32_t p) {
        for (const std::int32_t end : {c.ends[p].first, c.ends[p].second})
          if (end >= 0) {
            EXPECT_EQ(solved[static_cast<std::size_t>(end)], 1) << c.name << " pipe " << p;
          }
        ++finished[static_cast<std::size_t>(p)];
      };
      // The parts of a phase in any order: here the last first.
      const auto advance = [&](std::size_t p) { ++advanced[p]; };
      for (int part = parts; part-- > 0;) runOwnPart(split, part, advance, solve, finish);
      for (int part = parts; part-- > 0;) solveSharedPart(split, part, solve);
      for (int part = parts; part-- > 0;) finishOpenPart(split, part, finish);
      // Every pipe advanced and finished once, every node with pipes solved once.
      for (std::size_t p = 0; p < c.ends.size(); ++p) {
        EXPECT_EQ(advanced[p], 1) << c.name;
        EXPECT_EQ(finished[p], 1) << c.name;
      }
      for (std::size_t i = 0; i < c.nodes; ++i) {
        bool has_pipes = false;
        for (const auto& [from, to] : c.ends)
          has_pipes = has_pipes || from == static_cast<int>(i) || to == static_cast<int>(i);
        EXPECT_EQ(solved[i], has_pipes ? 1 : 0) << c.name << " node " << i;
      }
      // A grid in pipe order cut in two meets along about two rows of nodes:
      // the rest stay in the parts' own passes.
      if (std::string(c.name) == "grid" && parts == 2) {
        EXPECT_LE(split.shared_nodes.size(), 2 * 9U);
      }
    }
}
