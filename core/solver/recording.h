#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "../base/records.h"
#include "../base/results.h"
#include "../grid/pipe_state.h"
#include "../nodes/node_state.h"
#include "worker_pool.h"

namespace pemvo {

// Which of the optional flow series a node records.
struct NodeFlowSeries {
  bool demand = false;   // node_demand_gpm
  bool emitter = false;  // node_emitter_flow_gpm
  bool device = false;   // node_gas_volume of a vessel or air valve, node_level of an open tank
};

// Which nodes and pipes have series, by position; empty keeps them all.
struct RecordSelection {
  std::vector<bool> nodes;
  std::vector<bool> pipes;
  bool keepsNode(std::size_t i) const { return nodes.empty() || nodes[i]; }
  bool keepsPipe(std::size_t p) const { return pipes.empty() || pipes[p]; }
  // The optional flow series of each node: empty (none) or one entry per node.
  std::vector<NodeFlowSeries> flows;
  // Each pipe's largest cavity volume beside its flow.
  bool pipe_cavities = false;
  // The extremes of every node over every step, kept or not.
  bool node_extremes = false;
  NodeFlowSeries flowsOf(std::size_t i) const { return flows.empty() ? NodeFlowSeries{} : flows[i]; }
};

// Checks every step of the network's state, follows each node's extremes,
// and appends the steps it is told to keep to the series of the selected
// nodes and pipes. The series are looked up once, when the recorder is
// made. Kept steps are staged time-major in a small buffer and moved into
// the series a block of steps at a time, so recording writes memory in runs
// instead of touching one cache line per series per step.
// A new per-node or per-pipe series is one more column of the node or pipe
// (nodeDoubleColumns or the pipe part): selection and thinning follow.
class StepRecorder {
 public:
  StepRecorder(SimulationResults& results, const std::vector<NodeInput>& nodes,
               const std::vector<PipeInput>& pipes, std::size_t kept_steps, RecordSelection selection = {});

  // Bytes one kept step adds to the series of the selection, time included.
  static std::size_t bytesPerStep(const std::vector<NodeInput>& nodes, const std::vector<PipeInput>& pipes,
                                  const RecordSelection& selection);

  // Takes one step (its end time `time`) into the extremes and, when `keep`,
  // into the series: the nodes, the pipes' mean flows (GPM) and largest
  // cavity volumes (ft^3), one of each per pipe. A node counts as cavitating
  // at vapour pressure, and under DGCM also while its cavity is open (its gas
  // then holds it a little above vapour). With `check`, throws runtime_error
  // naming the first node or pipe holding a non-finite or non-physical value.
  // With a `pool` of more than one thread, each thread takes a contiguous
  // share of the nodes, of the pipes and, when the staging buffer is full,
  // of the series to flush; every value lands where one thread would put it.
  // A share that finds a fault makes the step be recorded again on the
  // calling thread (which changes nothing already written: the same values
  // go to the same places, and an extreme is not passed by itself), so the
  // error named is the one a single thread meets first.
  void record(const std::vector<NodeState>& node_states, const std::vector<PipeState>& pipe_states,
              std::span<const double> mean_flow_gpm, std::span<const double> max_cavity_volume,
              double p_vapor_head, CavitationModel model, double time = 0.0, bool keep = true,
              bool check = true, WorkerPool* pool = nullptr);

  // Moves the staged steps into the series and the extremes into the
  // results; call once after the last step.
  void finish();

 private:
  // Where a node's values go in a staged step.
  struct NodeColumns {
    std::size_t first_double;  // head, pressure, cavity volume, valve position, valve velocity, then by kind
    std::size_t first_int;
    bool valve_setting;
    bool pump_speed;
    bool turbine_speed;
    NodeFlowSeries flows;
  };
  static constexpr std::size_t kNodeDoubles = 5;
  static constexpr std::size_t kNodeInts = 4;  // cavitation, cavity active, collapse flag, collapse count
  // Rows of the staging buffer: as many as fit in kStagedBytes, between the
  // bounds. Each flush costs a fixed amount per series (finding its vector
  // and the end of its buffer, two waits on main memory for a network of
  // thousands of series), and writes each series in one run of rows. That
  // fixed cost outweighs what a buffer small enough to stay in the caches
  // saves: the more rows per flush, the cheaper a recorded value.
  static constexpr std::size_t kStagedSteps = 256;
  static constexpr std::size_t kFewestStagedSteps = 16;
  static constexpr std::size_t kStagedBytes = std::size_t{32} << 20;
  static constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

  // Double columns of a node: the common ones, then those of its kind.
  static std::size_t nodeDoubleColumns(const NodeInput& node, NodeFlowSeries flows);

  // What one step's recording reads, passed to each share.
  struct StepView {
    const std::vector<NodeState>& node_states;
    const std::vector<PipeState>& pipe_states;
    std::span<const double> mean_flow_gpm;
    std::span<const double> max_cavity_volume;
    double vapour_psi;
    bool open_cavities_count;
    double time;
    bool keep;
    bool check;
  };

  void createValveSeries();
  void flush(WorkerPool* pool = nullptr);
  // The nodes [begin, end), the pipes [pipe_begin, pipe_end) and the kept
  // pipes [kept_begin, kept_end) (positions in kept_pipes_) of one step.
  void recordShare(const StepView& step, std::size_t begin, std::size_t end, std::size_t pipe_begin,
                   std::size_t pipe_end, std::size_t kept_begin, std::size_t kept_end);

  SimulationResults& results_;
  const std::vector<NodeInput>& nodes_;
  const std::vector<PipeInput>& pipes_;
  std::size_t steps_;
  RecordSelection selection_;
  std::vector<NodeColumns> node_columns_;  // of every node; first_double is kNotKept for those not kept
  std::vector<std::size_t> kept_pipes_;
  std::size_t first_pipe_column_ = 0;   // mean flows of the kept pipes, then their largest cavity volumes
  std::vector<NodeExtremes> extremes_;  // of every node, in node order
  std::vector<std::vector<double>*> double_series_;  // one per staged double column
  std::vector<std::vector<std::int32_t>*> int_series_;
  std::vector<double> staged_doubles_;  // staged_capacity_ rows of double_series_.size() values
  std::vector<std::int32_t> staged_ints_;
  std::size_t staged_steps_ = 0;
  std::size_t staged_capacity_ = 1;  // rows of the staging buffer
  bool valve_series_created_ = false;
};

}  // namespace pemvo
