#pragma once

namespace pemvo {

// Points the pipe pass advances at once, and the envelope takes at once: 4
// (AVX2) on processors that have it, else 2 (SSE2, which every x86-64
// processor has). Both widths give the same results to the last bit.
int pipePassLanes();

// The widest pass this processor runs: 4 with AVX2, else 2.
int widestPipePassLanes();

// Sets the width for every later pass, so that tests and the bench can
// compare the two: 2 forces the portable loop, 4 takes the AVX2 one where
// the processor has it (pipePassLanes() tells). Throws std::invalid_argument
// for any other count.
void setPipePassWidth(int lanes);

}  // namespace pemvo
