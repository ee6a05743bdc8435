#pragma once

#include <cstddef>
#include <cstdint>

namespace pemvo::fuzz {

// Decodes arbitrary bytes into a network (nodes of every kind, pipes,
// schedules, rules, setter calls and run arguments), registers it, runs it
// twice and checks what a run promises: either a user error or a numerical
// error from the solver, or results whose series all have one value per step,
// finite where the step checks say so, and identical in both runs. A broken
// promise aborts. Networks larger than a fuzzing budget are skipped.
void runFuzzInput(const std::uint8_t* data, std::size_t size);

}  // namespace pemvo::fuzz
