#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "schedule.h"

using namespace pemvo;

namespace {
std::string validationMessage(const Schedule& schedule) {
  try {
    validateSchedule(schedule, "set_valve_schedule()");
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}
}  // namespace

TEST(Schedule, ValidationMessages) {
  const std::string prefix = "set_valve_schedule() requires strictly increasing schedule times, but entries ";
  EXPECT_EQ(validationMessage({}), "set_valve_schedule() requires at least one schedule point");
  EXPECT_EQ(validationMessage({{0, 100}, {1, 50}, {1, 0}}), prefix + "1 and 2 are 1 and 1");
  EXPECT_EQ(validationMessage({{0.5, 1}, {0.25, 2}}), prefix + "0 and 1 are 0.5 and 0.25");
  EXPECT_EQ(validationMessage({{1e6, 1}, {1e-7, 2}}), prefix + "0 and 1 are 1e+06 and 1e-07");
  EXPECT_EQ(validationMessage({{0.0, 1}, {std::nan(""), 2}}), prefix + "0 and 1 are 0 and nan");
  EXPECT_EQ(validationMessage({{2.0, 30}}), "");
}

TEST(Schedule, InterpolationHoldsEndsAndIsLinearInside) {
  const Schedule ramp = {{1, 0}, {3, 100}};
  EXPECT_EQ(interpolateSchedule(ramp, 0), 0);
  EXPECT_EQ(interpolateSchedule(ramp, 2), 50);
  EXPECT_EQ(interpolateSchedule(ramp, 3), 100);
  EXPECT_EQ(interpolateSchedule(ramp, 10), 100);
  EXPECT_EQ(interpolateSchedule({{2.0, 30}}, -5), 30);
  EXPECT_EQ(interpolateSchedule({{2.0, 30}}, 50), 30);
  EXPECT_DOUBLE_EQ(interpolateSchedule({{0, 0}, {1, 10}, {2, 30}}, 1.5), 20);
  EXPECT_EQ(interpolateSchedule({}, 1), 100);
}
