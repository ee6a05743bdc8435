#include <pybind11/stl.h>

#include "../core/solver.h"
#include "bindings.h"

namespace py = pybind11;

namespace pemvo::python {

namespace {

const char* kSolverDoc = R"doc(
    1-D Method of Characteristics (MOC) transient hydraulic solver.

    Workflow
    --------
    1. Build the network topology by calling add_node() and add_pipe().
    2. Call run() to execute the full transient simulation.
    3. Inspect the returned dict of numpy arrays.

    For scripted transients (e.g. valve closure), call run() with a short
    total_time, then update settings via set_valve_setting() / set_pump_speed(),
    then call run() again.  The solver state persists between calls.

    Note: run() calls initGrid() internally each time, which resets the MOC
    grid from the steady-state initial conditions provided in the node/pipe
    inputs.  To continue from a prior transient state, use the step-based API
    (not yet exposed – extend stepMOC() binding as needed).
)doc";

const char* kValveScheduleDoc = R"doc(Register a time-varying opening schedule for a Valve node.

    Parameters
    ----------
    id : str
        Valve node id (must already be added via add_node).
    schedule : list[tuple[float, float]]
        List of (time_s, pct_open) pairs in ascending time order.
        pct_open is 0 (closed) … 100 (fully open).
        Values are linearly interpolated during run().
        Outside the schedule range the nearest endpoint value is held.

    Examples
    --------
    Linear closure from 100 % to 0 % over 3 seconds:

    >>> sched = [(t * 0.01, max(0.0, 100.0 - 100.0 / 3.0 * t * 0.01))
    ...          for t in range(301)]
    >>> solver.set_valve_schedule("V1", sched)
)doc";

const char* kPumpScheduleDoc = R"doc(Register a time-varying speed schedule for a Pump node.

    Parameters
    ----------
    id : str
        Pump node id (must already be added via add_node).
    schedule : list[tuple[float, float]]
        List of (time_s, pct_speed) pairs in ascending time order.
        pct_speed is 0 (off) … 100 (rated speed).
        Values are linearly interpolated during run().
        Outside the schedule range the nearest endpoint value is held.
)doc";

const char* kDemandScheduleDoc = R"doc(Register a time-varying demand schedule for a Junction-like node.

    Parameters
    ----------
    id : str
        Node id (typically Junction, OutflowNode, or InflowNode).
    schedule : list[tuple[float, float]]
        List of (time_s, demand_gpm) pairs in ascending time order.
        Values are linearly interpolated during run().
)doc";

const char* kHeadScheduleDoc = R"doc(Register a time-varying head schedule for a fixed-head node.

    Parameters
    ----------
    id : str
        Node id (typically PressureBoundary or Tank).
    schedule : list[tuple[float, float]]
        List of (time_s, head_ft) pairs in ascending time order.
        Values are linearly interpolated during run().
)doc";

}  // namespace

void registerSolver(py::module_& m) {
  py::class_<MOCSolver>(m, "MOCSolver", kSolverDoc)
      .def(py::init<>())
      .def("add_node", &MOCSolver::addNode, py::arg("node"), "Append a node to the network topology.")
      .def("add_pipe", &MOCSolver::addPipe, py::arg("pipe"), "Append a pipe to the network topology.")
      .def("clear", &MOCSolver::clear, "Remove all nodes and pipes from the solver.")
      .def("add_control_rule", &MOCSolver::addControlRule, py::arg("rule"),
           "Register an operational control rule.")
      .def("clear_control_rules", &MOCSolver::clearControlRules,
           "Clear all registered operational control rules.")
      .def("get_node_head", &MOCSolver::getNodeHead, py::arg("id"),
           "Query the current piezometric HGL head (ft) of a node.")
      .def("get_node_pressure", &MOCSolver::getNodePressure, py::arg("id"),
           "Query the current gauge pressure (psi) of a node.")
      .def("get_node_gas_volume", &MOCSolver::getNodeGasVolume, py::arg("id"),
           "Query the current gas volume (ft3) of a hydropneumatic tank or air valve.")
      .def("get_node_tank_flow_gpm", &MOCSolver::getNodeTankFlowGpm, py::arg("id"),
           "Query the current transient flow (GPM) into/out of a hydropneumatic tank.")
      .def("set_valve_setting", &MOCSolver::setValveSetting, py::arg("id"), py::arg("pct_open"),
           "Update a valve's opening (0=closed, 100=fully open) mid-simulation.")
      .def("set_node_type", &MOCSolver::setNodeType, py::arg("id"), py::arg("type_str"),
           "Update a node's type mid-simulation.")
      .def("set_pump_speed", &MOCSolver::setPumpSpeed, py::arg("id"), py::arg("pct_speed"),
           "Update a pump's speed (0=off, 100=rated speed) mid-simulation.")
      .def("set_pump_command_speed", &MOCSolver::setPumpCommandSpeed, py::arg("id"), py::arg("pct_speed"),
           "Update a pump's commanded target speed mid-simulation for VFD ramping.")
      .def("set_pump_power", &MOCSolver::setPumpPower, py::arg("id"), py::arg("has_power"),
           "Set whether a pump has electrical power (affects PCV shutdown hold logic).")
      .def("set_cavitation_model", &MOCSolver::setCavitationModel, py::arg("cavitation_model"),
           "Select the cavitation model used by subsequent run() calls.")
      .def("get_cavitation_model", &MOCSolver::getCavitationModel,
           "Return the currently configured cavitation model.")
      .def("set_generator_connected", &MOCSolver::setPumpPower, py::arg("id"), py::arg("connected"),
           "Set whether a turbine's generator is connected to the grid (equivalent to has_power).")
      .def("set_node_demand", &MOCSolver::setNodeDemand, py::arg("id"), py::arg("demand_gpm"),
           "Update a junction demand mid-simulation.")
      .def("set_node_head", &MOCSolver::setNodeHead, py::arg("id"), py::arg("head_ft"),
           "Update a fixed-head boundary node's stored head between runs.")
      .def("set_valve_schedule", &MOCSolver::setValveSchedule, py::arg("id"), py::arg("schedule"),
           kValveScheduleDoc)
      .def("set_pump_schedule", &MOCSolver::setPumpSchedule, py::arg("id"), py::arg("schedule"),
           kPumpScheduleDoc)
      .def("set_demand_schedule", &MOCSolver::setDemandSchedule, py::arg("id"), py::arg("schedule"),
           kDemandScheduleDoc)
      .def("set_head_schedule", &MOCSolver::setHeadSchedule, py::arg("id"), py::arg("schedule"),
           kHeadScheduleDoc);
}

}  // namespace pemvo::python
