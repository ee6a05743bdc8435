#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "grid/gas_cavity.h"
#include "grid/gas_cavity_interior.h"
#include "grid/interior.h"
#include "grid/pipe_pass_width.h"

using namespace pemvo;

namespace {
// Sets the pipe pass width for one scope and restores the one before.
class PassWidth {
 public:
  explicit PassWidth(int lanes) : before_(pipePassLanes()) { setPipePassWidth(lanes); }
  ~PassWidth() { setPipePassWidth(before_); }
  PassWidth(const PassWidth&) = delete;
  PassWidth& operator=(const PassWidth&) = delete;

 private:
  int before_;
};

std::vector<std::uint64_t> bits(std::span<const double> values) {
  std::vector<std::uint64_t> out;
  for (const double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

// A pipe in transient flow: a falling hydraulic grade line and a velocity of
// either sign, both with point-to-point scatter of tens of feet and a few
// tenths of ft/s, the level before a little different; some points at rest,
// one at -0.0, to try the sign of V.
PipeState randomPipe(int points, unsigned seed) {
  std::mt19937 random(seed);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution(low, high)(random);
  };
  std::normal_distribution<double> scatter;
  PipeState pipe;
  pipe.num_points = points;
  pipe.length = 40.0 * (points - 1);
  pipe.diameter_ft = uniform(0.5, 4.0);
  pipe.area = std::numbers::pi * pipe.diameter_ft * pipe.diameter_ft / 4;
  pipe.wave_speed = uniform(2800, 4600);
  pipe.friction_factor = uniform(0.012, 0.03);
  pipe.minor_loss_per_reach = uniform(0.0, 0.2);
  const double grade_start = uniform(60, 400);
  const double grade_drop = uniform(0.0, 0.5);  // ft per reach
  const double mean_velocity = uniform(-6, 6);
  for (int i = 0; i < points; ++i) {
    pipe.head.push_back(grade_start - grade_drop * i + 10.0 * scatter(random));
    double v = mean_velocity + 0.3 * scatter(random);
    if (uniform(0, 1) < 0.1) v = 0.0;
    pipe.velocity.push_back(v);
    pipe.previous_velocity.push_back(v + 0.05 * scatter(random));
  }
  if (points > 2) pipe.velocity[points / 2] = -0.0;
  return pipe;
}

constexpr double kUntouched = -1234.5;  // ft or ft/s: end points are the boundaries' business

// Everything one pass leaves behind; with cavities, the gas cavity pass.
struct Pass {
  PipeState pipe;
  PipeCavities cavities;
  PointArray head, velocity;
  PipeEndCoefficients ends;
  double lowest = 0.0;

  Pass(const PipeState& before, const FrictionSettings& settings, bool track_lowest, int lanes)
      : pipe(before), head(before.num_points, kUntouched), velocity(before.num_points, kUntouched) {
    const PassWidth width(lanes);
    if (track_lowest)
      lowest = advancePipeInteriorTrackingLowest(pipe, settings, head, velocity, ends);
    else
      advancePipeInterior(pipe, settings, head, velocity, ends);
  }
  Pass(const PipeState& before, const PipeCavities& cavities_before, const FrictionSettings& settings,
       int lanes)
      : pipe(before),
        cavities(cavities_before),
        head(before.num_points, kUntouched),
        velocity(before.num_points, kUntouched) {
    const PassWidth width(lanes);
    advancePipeInteriorWithCavities(pipe, cavities, settings, head, velocity, ends);
  }
};

void expectSameBits(const Pass& two, const Pass& four) {
  EXPECT_EQ(bits(two.head), bits(four.head));
  EXPECT_EQ(bits(two.velocity), bits(four.velocity));
  EXPECT_EQ(bits(two.pipe.previous_velocity), bits(four.pipe.previous_velocity));
  const auto endBits = [](const PipeEndCoefficients& e) {
    return bits(std::vector{e.c_plus, e.c_minus, e.area, e.b});
  };
  EXPECT_EQ(endBits(two.ends), endBits(four.ends));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(two.lowest), std::bit_cast<std::uint64_t>(four.lowest));
  EXPECT_EQ(bits(two.cavities.volume), bits(four.cavities.volume));
  EXPECT_EQ(bits(two.cavities.velocity_in), bits(four.cavities.velocity_in));
  EXPECT_EQ(two.cavities.full_points, four.cavities.full_points);
}

// Steady friction only, a fixed Brunone coefficient, and the Vardy-Brown one.
constexpr FrictionSettings kFrictions[] = {{0.01, 0.0}, {0.01, 0.05}, {0.01, -1.0}};
constexpr unsigned kSeeds[] = {1, 2, 3};

// Pipes of every point count the pass treats differently: a single reach,
// odd and even counts, fewer points than one or two registers hold, and long ones.
class PipePassWidths : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (widestPipePassLanes() < 4) GTEST_SKIP() << "this processor has no AVX2: only the two-lane pass runs";
  }
};
}  // namespace

TEST_P(PipePassWidths, FourLanesGiveTheBitsOfTwo) {
  const int points = GetParam();
  for (const bool track_lowest : {false, true})
    for (const unsigned seed : kSeeds)
      for (const FrictionSettings& settings : kFrictions) {
        SCOPED_TRACE(testing::Message() << "tracking lowest " << track_lowest << ", seed " << seed
                                        << ", k_bru " << settings.k_bru);
        const PipeState pipe = randomPipe(points, seed * 100 + points);
        expectSameBits(Pass(pipe, settings, track_lowest, 2), Pass(pipe, settings, track_lowest, 4));
      }
}

TEST_P(PipePassWidths, GasCavitySectionsAfterTheFourLanePassGiveTheBitsOfTwo) {
  // The liquid path of the gas cavity pass takes the pass that tracks the
  // lowest head, then solves the points within the gate head of vapour as
  // sections: a vapour HGL 15 ft below the mean new head puts about half the
  // interior points there.
  const int points = GetParam();
  for (const unsigned seed : kSeeds)
    for (const FrictionSettings& settings : kFrictions) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", k_bru " << settings.k_bru);
      const PipeState pipe = randomPipe(points, seed * 100 + points);
      const Pass liquid(pipe, settings, false, 2);
      double mean_head = 0.0;
      for (int i = 1; i + 1 < points; ++i) mean_head += liquid.head[i] / (points - 2);
      const double p_vapor_head = -33.0;  // ft gauge
      const double z = mean_head - 15.0 - p_vapor_head;
      PipeCavities cavities = buildPipeCavities(pipe, 1e-7, z, z, p_vapor_head);
      cavities.full_points = 0;  // the pipe takes the ordinary pass first
      expectSameBits(Pass(pipe, cavities, settings, 2), Pass(pipe, cavities, settings, 4));
    }
}

INSTANTIATE_TEST_SUITE_P(PointCounts, PipePassWidths, testing::Values(2, 3, 4, 5, 7, 8, 9, 100, 101));

TEST(PipePassWidth, TwoLanesCanBeForcedAndOtherWidthsAreRefused) {
  {
    const PassWidth two(2);
    EXPECT_EQ(pipePassLanes(), 2);
    setPipePassWidth(4);
    EXPECT_EQ(pipePassLanes(), widestPipePassLanes());
  }
  for (const int lanes : {0, 1, 3, 8}) EXPECT_THROW(setPipePassWidth(lanes), std::invalid_argument) << lanes;
}
