"""A network with its schedules, control rules and run parameters, from which solvers are built, and its
dict form: the layout of a scenario file, built and checked here in both directions."""

from __future__ import annotations

import copy
import math
from collections.abc import Callable, Iterable, Mapping
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any

import _pemvo_moc as moc

from .arguments import ArgumentError, checked_number
from .limits import Limits, LimitsError, limits_from_dict
from .record_view import RecordInUnits
from .records import (
    CAVITATION_MODELS,
    CONTROL_TYPES,
    NODE_FIELDS,
    RECORD_CLASSES,
    RECORD_FIELDS,
    RUN_DEFAULTS,
    RUN_FIELDS,
    FieldValueError,
    checked_field_value,
    is_number,
    to_plain,
    wave_speed_problem,
)
from .units import (
    QUANTITIES,
    SCHEDULE_QUANTITIES,
    SI,
    SLAM_COEFFICIENT,
    SLAM_EXPONENT,
    UNIT_SYSTEMS,
    US,
    from_us,
    record_quantities,
    slam_coefficient,
    to_us,
    unit,
)
from .valve_curves import CURVES, ValveClosure

Schedule = list[tuple[float, float]]
# The value of a field of a record, a checked entry of a scenario file or of its [run] table.
Fields = dict[str, Any]

SCHEDULE_KINDS = ("valve", "pump", "demand", "head", "emitter")
TOP_LEVEL = (
    "title",
    "units",
    "run",
    "nodes",
    "pipes",
    "control_rules",
    "schedules",
    "pump_characteristics",
    "limits",
    "coordinates",
    "vertices",
)
# The package's own choice of model where a scenario names none; the module's defaults (RUN_DEFAULTS) hold
# for every other run field. Scenarios and imports run the discrete gas cavity model; their demands follow an
# orifice law, since demands that ignore pressure overstate the swings of a transient (the module itself
# keeps "fixed").
DEFAULT_MODELS = {
    "cavitation_model": moc.CavitationModel.DGCM,
    "demand_model": "orifice",
    "unsteady_friction": "instantaneous",
}
# Steady friction alone unless a scenario names an unsteady model: the instantaneous-acceleration term does
# not converge with the grid, and the convolution model, which does, puts the first collapse pulse on the
# column-separation rig of the literature a third below steady friction's (77-79 m against 115 m on 128 to
# 2048 reaches), and no measured peak of the rig could be checked against either; steady friction damps
# nothing it should not and errs, if at all, on the high side of a peak a design must hold.
STEADY_FRICTION_K_BRU = 0.0


def run_keywords(run_args: Mapping[str, Any]) -> dict[str, Any]:
    """The keyword arguments of `MOCSolver.run` for `run_args`: the package's friction where they name no
    unsteady model (steady friction alone)."""
    defaults: dict[str, Any] = {"unsteady_friction": DEFAULT_MODELS["unsteady_friction"]}
    if "unsteady_friction" not in run_args:
        defaults["k_bru"] = STEADY_FRICTION_K_BRU
    return {**defaults, **run_args}


def run_value(run_args: Mapping[str, Any], name: str) -> Any:
    """The value a run with `run_args` uses for the run field `name`: the given one, else the package's
    default (`DEFAULT_MODELS`, steady friction), else the module's (`RUN_DEFAULTS`); None for total_time."""
    keywords = run_keywords(run_args)
    value = keywords.get(name)
    if value is None:
        value = DEFAULT_MODELS.get(name, RUN_DEFAULTS.get(name))
    return value


AIR_VALVE_TYPES = ("double_acting", "release", "vacuum_breaker", "anti_slam")
# What each device field is, with its unit (a quantity of `units.QUANTITIES` in braces, shown in the scenario's
# system), for the messages that refuse a value.
DEVICE_FIELD_MEANINGS = {
    "set_pressure": "a gauge pressure in {pressure}",
    "flow_coefficient": "a flow coefficient in {flow_coefficient}",
    "accumulation": "a pressure rise in {pressure}",
    "opening_time": "a stroke time in s",
    "closing_time": "a stroke time in s",
    "back_pressure": "a gauge pressure in {pressure}",
    "tank_area": "a cross-section in {area}",
    "diameter": "an orifice diameter in {small_length}",
    "air_release_diameter": "an orifice diameter in {small_length}",
    "anti_slam_diameter": "an orifice diameter in {small_length}",
    "anti_slam_pressure": "a pressure in {pressure}",
    "throttle_loss_in": "a loss coefficient",
    "throttle_loss_out": "a loss coefficient",
    "feed_level": "a water surface in {length} HGL",
    "tank_volume": "a volume in {volume}",
    "gas_volume": "a volume in {volume}",
    "precharge_pressure": "a gauge pressure in {pressure}",
    "polytropic_n": "a polytropic exponent",
    "low_set_pressure": "a gauge pressure in {pressure}",
    "high_set_pressure": "a gauge pressure in {pressure}",
    "hold_time": "a time in s",
    "steady pressure": "a gauge pressure in {pressure}",
    "reverse_velocity_coeff": "a reverse velocity in {speed} at 1 {length}/s^2",
    "reverse_velocity_exponent": "an exponent",
    "closure_time": "a time constant in s",
}

__all__ = ["SCHEDULE_KINDS", "Scenario", "ScenarioError", "scenario_from_dict"]


class ScenarioError(ValueError):
    """A scenario that cannot be built; the message names the file, the entry and the field."""

    def __str__(self) -> str:
        return one_line(super().__str__())


def one_line(text: str) -> str:
    """`text` with line breaks and other unprintable characters (from ids and keys of a file) escaped, so that an
    error stays one line."""
    return "".join(c if c.isprintable() else c.encode("unicode_escape").decode("ascii") for c in text)


@dataclass
class Scenario:
    """Input records of one network plus what a run needs.

    `schedules` maps a kind ("valve", "pump", "demand", "head", "emitter") to {node id: [(time_s, value), ...]};
    `run_args` holds the keyword arguments of `MOCSolver.run` (`cavitation_model` as a member of
    `CavitationModel`, DGCM when absent; `demand_model` "orifice" unless given); `notes` says what an import
    changed or assumed; `pump_characteristics` maps a Pump id to its complete characteristics, rows
    [angle deg, WH, WB] (see `set_pump_characteristics`); `devices` maps the name of an imported link (an
    EPANET pump or valve) to the id of the node it became; `merged_pipes` maps a pipe that replaced pipes in
    series (for the time step) to the pipes it replaced; `units` ("US" or "SI") is the system its results,
    reports, plots and scenario file use; `limits` (a `pemvo.limits.Limits` or None) are the pressure limits
    its results are checked against; `closures` maps a valve to the `ValveClosure` its schedule was made of
    (`close_valve`), which its file writes in those words while the schedule still follows it. `coordinates` maps
    a node id to where the network's drawing puts it (x, y in the drawing's own units) and `vertices` a pipe id
    to the bends of its line from its from_node to its to_node; an EPANET import fills them, and a map lays out
    the nodes without.

    Units: the methods speak the scenario's units. On an SI scenario `node(id)` and `pipe(id)` read and set
    their records in m, m^3, m/s, kPa, L/s and mm, `set_schedule` and `schedule` take and give demands in L/s
    and heads in m, and the device helpers take kPa, m, m^2, mm and L/s/kPa^0.5. The lists `nodes`, `pipes`
    and `control_rules` and the dict `schedules` hold what the solver is given: the module's records
    (`NodeInput`, ...), in its US units (`node_input(id)` and `pipe_input(id)` give one of them by id).
    """

    nodes: list[moc.NodeInput] = field(default_factory=list)
    pipes: list[moc.PipeInput] = field(default_factory=list)
    schedules: dict[str, dict[str, Schedule]] = field(default_factory=lambda: {kind: {} for kind in SCHEDULE_KINDS})
    control_rules: list[moc.ControlRuleInput] = field(default_factory=list)
    run_args: dict[str, Any] = field(default_factory=dict)
    title: str = ""
    source: str = ""
    notes: list[str] = field(default_factory=list)
    pump_characteristics: dict[str, list[tuple[float, float, float]]] = field(default_factory=dict)
    devices: dict[str, str] = field(default_factory=dict)
    merged_pipes: dict[str, list[str]] = field(default_factory=dict)
    units: str = US
    limits: Limits | None = None
    closures: dict[str, ValveClosure] = field(default_factory=dict)
    coordinates: dict[str, tuple[float, float]] = field(default_factory=dict)
    vertices: dict[str, list[tuple[float, float]]] = field(default_factory=dict)

    def node(self, node_id: str) -> Any:
        """The node `node_id` in the scenario's units: its `NodeInput` on a US scenario, the record seen in SI
        units (`RecordInUnits`) on an SI one; KeyError when there is none."""
        return self._in_own_units(self.node_input(node_id), "nodes")

    def pipe(self, pipe_id: str) -> Any:
        """The pipe `pipe_id` in the scenario's units, as `node` gives a node."""
        return self._in_own_units(self.pipe_input(pipe_id), "pipes")

    def node_input(self, node_id: str) -> moc.NodeInput:
        """The `NodeInput` of node `node_id` as the solver takes it, in US units."""
        for record in self.nodes:
            if record.id == node_id:
                return record
        raise KeyError(f"no node '{node_id}'")

    def pipe_input(self, pipe_id: str) -> moc.PipeInput:
        """The `PipeInput` of pipe `pipe_id` as the solver takes it, in US units."""
        for record in self.pipes:
            if record.id == pipe_id:
                return record
        raise KeyError(f"no pipe '{pipe_id}'")

    def add_node(self, node_id: str, node_type: str = "Junction", **fields: Any) -> Any:
        """Add a node of `node_type` with `fields` (those of `NodeInput`) in the scenario's units; returns it
        (`node`). ValueError when the id is taken."""
        return self._add("nodes", node_id, {"type": node_type, **fields})

    def add_pipe(self, pipe_id: str, from_node: str, to_node: str, **fields: Any) -> Any:
        """Add a pipe from `from_node` to `to_node` with `fields` (those of `PipeInput`) in the scenario's
        units; returns it (`pipe`). ValueError when the id is taken."""
        return self._add("pipes", pipe_id, {"from_node": from_node, "to_node": to_node, **fields})

    def _add(self, section: str, record_id: str, fields: Fields) -> Any:
        records = getattr(self, section)
        if any(record.id == record_id for record in records):
            raise ValueError(f"{section}: duplicate id '{record_id}'")
        record = RECORD_CLASSES[section]()
        record.id = record_id
        view = self._in_own_units(record, section)
        for name, value in fields.items():
            setattr(view, name, value)
        records.append(record)
        return view

    def _in_own_units(self, record: Any, section: str) -> Any:
        return record if self.units == US else RecordInUnits(record, section, self.units)

    @property
    def dt(self) -> float:
        return float(run_value(self.run_args, "dt"))

    @property
    def unsteady_friction(self) -> str:
        """The unsteady friction model its runs use: the one in `run_args`, else "instantaneous" (whose
        coefficient `k_bru` is the package's 0, steady friction alone, unless `run_args` give one)."""
        return str(run_value(self.run_args, "unsteady_friction"))

    def run_keywords(self) -> dict[str, Any]:
        """The keyword arguments of `MOCSolver.run` for this scenario: `run_args` with the package's
        friction where they name none: steady friction alone."""
        return run_keywords(self.run_args)

    @property
    def cavitation_model(self) -> moc.CavitationModel:
        """The `CavitationModel` its runs use: the one in `run_args`, else DGCM."""
        model: moc.CavitationModel = run_value(self.run_args, "cavitation_model")
        return model

    @property
    def demand_model(self) -> str:
        """The demand model its runs use: the one in `run_args`, else "orifice"."""
        return str(run_value(self.run_args, "demand_model"))

    def set_schedule(self, kind: str, node_id: str, points: Iterable[tuple[float, float]]) -> None:
        """Points (time s, value) of a schedule: a valve's opening or a pump's speed in %, an emitter's
        coefficient, a demand (GPM, L/s on an SI scenario) or a fixed head (ft, m)."""
        if kind not in SCHEDULE_KINDS:
            raise ValueError(f"unknown schedule kind '{kind}' (one of {', '.join(SCHEDULE_KINDS)})")
        self.schedules.setdefault(kind, {})[node_id] = [
            (float(t), _schedule_value(kind, float(v), self.units, to_us)) for t, v in points
        ]
        if kind == "valve":
            self.closures.pop(node_id, None)

    def schedule(self, kind: str, node_id: str) -> Schedule:
        """The points of a schedule in the scenario's units (see `set_schedule`); KeyError when there is none."""
        points = self.schedules.get(kind, {}).get(node_id)
        if points is None:
            raise KeyError(f"no {kind} schedule for '{node_id}'")
        return [(t, _schedule_value(kind, v, self.units, from_us)) for t, v in points]

    def close_valve(self, valve_id: str, closure_time: float, start: float = 0.0, curve: str = "linear") -> Schedule:
        """Schedule the valve to close from its opening over `closure_time` s from `start` s on, along the
        closure curve of its type (`valve_curves.CURVES`), and keep the closure in `closures`; returns the
        schedule."""
        closure = ValveClosure(closure_time, start, curve)
        points = closure.schedule(self.node_input(valve_id).current_setting)
        self.set_schedule("valve", valve_id, points)
        self.closures[valve_id] = ValveClosure(float(closure_time), float(start), curve)
        return points

    def trip_pump(self, pump_id: str, inertia_wr2: float | None = None) -> Any:
        """Cut the power of a running pump at t = 0 (its rotor then runs down on its inertia), with the rotor's
        WR^2 `inertia_wr2` lb ft^2 (kg m^2 on an SI scenario) when given; returns the pump (`node`). Several
        pumps tripped together are a station's power failure.

        Refused (ScenarioError) for a node that is not a Pump, for a pump that is not running at the start
        (there is no power to cut, and no surge to study), and for a pump on its design-curve parabola
        alone: its head falls with the square of its speed, so that once stopped it passes forward flow with
        no loss at all, where a real stopped impeller throttles it. Such a pump needs complete
        characteristics first: a `specific_speed`, `pump_characteristics`, or an import with
        `pump_model="four-quadrant"`."""
        where = self.source or "scenario"
        record = self.node(pump_id)
        if record.type != "Pump":
            raise ScenarioError(f"{where}: '{pump_id}' is a {record.type}, not a Pump")
        if not record.current_speed > 0.0:
            raise ScenarioError(
                f"{where}: pump '{pump_id}' is not running at the start ({record.current_speed:g} % speed): "
                "there is no power to cut"
            )
        if not record.specific_speed > 0.0 and pump_id not in self.pump_characteristics:
            raise ScenarioError(
                f"{where}: pump '{pump_id}' has only its design-curve parabola, which once stopped passes forward "
                "flow with no head loss; give it complete characteristics (specific_speed, pump_characteristics, "
                "or an EPANET import with the four-quadrant pump model) to trip it"
            )
        if inertia_wr2 is not None:
            record.inertia_wr2 = checked_number("inertia_wr2", inertia_wr2, "a rotor's WR^2", at_least=0.0)
        record.has_power = False
        return record

    def closure(self, valve_id: str) -> ValveClosure | None:
        """The `ValveClosure` the valve's schedule is made of, None when it is not one (points set by hand,
        or changed since, or an opening changed since)."""
        closure = self.closures.get(valve_id)
        points = self.schedules.get("valve", {}).get(valve_id)
        if closure is None or points is None:
            return None
        try:
            made = closure.schedule(self.node_input(valve_id).current_setting)
        except KeyError:
            return None
        return closure if [tuple(point) for point in points] == made else None

    def add_relief_valve(
        self,
        node_id: str,
        set_pressure: float,
        flow_coefficient: float | None = None,
        accumulation: float = 10.0,
        opening_time: float = 0.0,
        closing_time: float = 0.0,
        back_pressure: float = 0.0,
    ) -> Any:
        """Make node `node_id` a spring-loaded surge relief valve: shut below `set_pressure` psi, fully open
        `accumulation` psi above it, discharging out of the network through `flow_coefficient` (GPM/psi^0.5)
        against `back_pressure` psi, with full strokes of `opening_time` and `closing_time` s; returns the node
        (`node`). On an SI scenario the pressures are in kPa and the coefficient in L/s/kPa^0.5.
        Without a `flow_coefficient` the valve is sized to pass the largest steady flow of the node's pipes when
        fully open (`line_flow_coefficient`)."""
        if flow_coefficient is None:
            flow_coefficient = self.line_flow_coefficient(node_id, accumulation, "accumulation", "ReliefValve")
        return self._make_device(
            node_id,
            "ReliefValve",
            dict(flow_coefficient=flow_coefficient, accumulation=accumulation),
            dict(set_pressure=set_pressure, opening_time=opening_time, closing_time=closing_time),
            dict(back_pressure=back_pressure),
        )

    def add_rupture_disk(
        self, node_id: str, set_pressure: float, flow_coefficient: float | None = None, back_pressure: float = 0.0
    ) -> Any:
        """Make node `node_id` a rupture disk that bursts at `set_pressure` psi and then discharges through
        `flow_coefficient` (GPM/psi^0.5) for the rest of the run; returns the node (`node`);
        on an SI scenario in kPa and L/s/kPa^0.5. Without a
        `flow_coefficient` the burst disk passes the largest steady flow of the node's pipes at its burst
        pressure over the back pressure (`line_flow_coefficient`)."""
        if flow_coefficient is None:
            flow_coefficient = self.line_flow_coefficient(
                node_id, set_pressure - back_pressure, "set_pressure over back_pressure", "RuptureDisk"
            )
        return self._make_device(
            node_id,
            "RuptureDisk",
            dict(flow_coefficient=flow_coefficient),
            dict(set_pressure=set_pressure),
            dict(back_pressure=back_pressure),
        )

    def add_feed_tank(
        self, node_id: str, level: float, area: float, diameter: float | None = None, loss: float = 0.0
    ) -> Any:
        """Make node `node_id` a one-way feed tank of surface `level` ft HGL and cross-section `area` ft^2,
        feeding the line through a check valve and an orifice of `diameter` in and loss coefficient `loss`;
        returns the node (`node`). On an SI scenario the level is in m, the area in m^2, the diameter in mm."""
        positive = {"tank_area": area} | ({} if diameter is None else {"diameter": diameter})
        return self._make_device(node_id, "FeedTank", positive, dict(throttle_loss_out=loss), dict(feed_level=level))

    def add_vessel(
        self,
        node_id: str,
        tank_volume: float,
        gas_volume: float,
        diameter: float | None = None,
        precharge_pressure: float = 0.0,
        polytropic_n: float | None = None,
    ) -> Any:
        """Make node `node_id` a surge vessel (HydropneumaticTank) of `tank_volume` ft^3 holding `gas_volume`
        ft^3 of gas at the node's steady head, joined to the line by an orifice of `diameter` in, with a
        bladder pre-charged to `precharge_pressure` psi (0: no bladder; the gas volume then follows from the
        pre-charge) and the gas's polytropic exponent `polytropic_n`; returns the node."""
        positive = dict(tank_volume=tank_volume, gas_volume=gas_volume)
        if diameter is not None:
            positive["diameter"] = diameter
        if polytropic_n is not None:
            positive["polytropic_n"] = polytropic_n
        checked = _device_fields(
            node_id, "HydropneumaticTank", positive, dict(precharge_pressure=precharge_pressure), units=self.units
        )
        if not checked["gas_volume"] <= checked["tank_volume"]:
            raise ValueError(
                f"HydropneumaticTank '{node_id}': gas_volume: must be at most the tank_volume "
                f"({checked['tank_volume']:g} {unit('volume', self.units)}), got {checked['gas_volume']:g}"
            )
        return self._set_fields(node_id, "HydropneumaticTank", checked)

    def add_air_valve(
        self,
        node_id: str,
        air_valve_type: str = "double_acting",
        diameter: float | None = None,
        release_diameter: float | None = None,
        anti_slam_diameter: float | None = None,
        anti_slam_pressure: float = 0.0,
    ) -> Any:
        """Make node `node_id` an air valve of `air_valve_type` ("double_acting", "release",
        "vacuum_breaker", "anti_slam") with an inflow orifice of `diameter` in, an outflow orifice of
        `release_diameter` in, and for "anti_slam" the smaller outflow orifice of `anti_slam_diameter` in
        that takes over `anti_slam_pressure` psi over the vent reference; it holds no air at the start."""
        if air_valve_type not in AIR_VALVE_TYPES:
            raise ValueError(
                f"AirValve '{node_id}': air_valve_type: must be one of {', '.join(AIR_VALVE_TYPES)}, got "
                f"{air_valve_type!r}"
            )
        if (air_valve_type == "anti_slam") != (anti_slam_diameter is not None):
            raise ValueError(
                f"AirValve '{node_id}': anti_slam_diameter: "
                + ("an anti_slam valve needs one" if anti_slam_diameter is None else "only for an anti_slam valve")
            )
        named = dict(diameter=diameter, air_release_diameter=release_diameter, anti_slam_diameter=anti_slam_diameter)
        positive = {name: value for name, value in named.items() if value is not None}
        checked = _device_fields(
            node_id, "AirValve", positive, dict(anti_slam_pressure=anti_slam_pressure), units=self.units
        )
        record = self._set_fields(node_id, "AirValve", {**checked, "gas_volume": 0.0})
        record.air_valve_type = air_valve_type
        return record

    def add_standpipe(
        self, node_id: str, area: float, diameter: float | None = None, loss_in: float = 0.0, loss_out: float = 0.0
    ) -> Any:
        """Make node `node_id` an open surge tank (Standpipe) of cross-section `area` ft^2 whose surface starts
        at the node's steady head, throttled by an orifice of `diameter` in with loss coefficients `loss_in`
        into the tank and `loss_out` out of it (both 0: no orifice); returns the node."""
        positive = {"tank_area": area} | ({} if diameter is None else {"diameter": diameter})
        return self._make_device(
            node_id, "Standpipe", positive, dict(throttle_loss_in=loss_in, throttle_loss_out=loss_out), {}
        )

    def add_surge_anticipator(
        self,
        node_id: str,
        flow_coefficient: float | None = None,
        trigger_pump: str | None = None,
        low_set_pressure: float = 0.0,
        high_set_pressure: float = 0.0,
        hold_time: float = 0.0,
        opening_time: float = 0.0,
        closing_time: float = 0.0,
        back_pressure: float = 0.0,
    ) -> Any:
        """Make node `node_id` a surge anticipating valve: shut until `trigger_pump` (a Pump's id, or the name of
        an imported pump) loses its power or the pressure falls below `low_set_pressure` psi (0: no pressure
        trigger); it then opens over `opening_time` s, is held open until `hold_time` s after the trigger, and
        closes over `closing_time` s, starting sooner once the pressure reaches `high_set_pressure` psi (0:
        never); it discharges out of the network through `flow_coefficient` (GPM/psi^0.5) against
        `back_pressure` psi. Without a `flow_coefficient` it passes the largest steady flow of the node's pipes
        at the node's steady pressure (`line_flow_coefficient`). Returns the node."""
        pump = ""
        if trigger_pump is not None:
            pump = self.devices.get(trigger_pump, trigger_pump)
            if not any(record.id == pump and record.type == "Pump" for record in self.nodes):
                raise ValueError(
                    f"SurgeAnticipator '{node_id}': trigger_pump: '{trigger_pump}' is not a Pump of the network"
                )
        elif not (isinstance(low_set_pressure, int | float) and low_set_pressure > 0):
            raise ValueError(
                f"SurgeAnticipator '{node_id}': needs a trigger: a trigger_pump or a low_set_pressure above 0"
            )
        if flow_coefficient is None:
            record = self.node_input(node_id)
            steady_psi = (record.head - record.elevation) / moc.PSI_TO_FT
            steady = from_us(steady_psi, "pressure", self.units) - back_pressure
            flow_coefficient = self.line_flow_coefficient(node_id, steady, "steady pressure", "SurgeAnticipator")
        checked = _device_fields(
            node_id,
            "SurgeAnticipator",
            dict(flow_coefficient=flow_coefficient),
            dict(
                low_set_pressure=low_set_pressure,
                high_set_pressure=high_set_pressure,
                hold_time=hold_time,
                opening_time=opening_time,
                closing_time=closing_time,
            ),
            dict(back_pressure=back_pressure),
            self.units,
        )
        record = self._set_fields(node_id, "SurgeAnticipator", checked)
        record.trigger_pump = pump
        return record

    def add_check_valve(
        self,
        node_id: str,
        reverse_velocity_coeff: float | None = None,
        reverse_velocity_exponent: float = 1.0,
        closure_time: float = 0.03,
        diameter: float | None = None,
    ) -> Any:
        """Make node `node_id`, where one pipe ends and one starts, a check valve that passes the steady flow
        between them (`flipped` when that flow runs against the pipes); returns the node (`node`).

        With a `reverse_velocity_coeff` A it is a dynamic check valve: it lets the flow reverse and slams shut
        once the reverse velocity reaches V_R = A (dV/dt)^B, B = `reverse_velocity_exponent`, for the
        deceleration dV/dt of the flow as it passed zero (its maker's characteristic; A in ft/s at 1 ft/s^2,
        m/s at 1 m/s^2 on an SI scenario). Without one its disc follows the head across it with the time
        constant `closure_time` s and passes no reverse flow. The port is `diameter` in (mm on SI), by default
        the smaller bore of the two pipes."""
        ending = [pipe for pipe in self.pipes if pipe.to_node == node_id]
        starting = [pipe for pipe in self.pipes if pipe.from_node == node_id]
        self.node(node_id)
        if len(ending) != 1 or len(starting) != 1 or ending[0] is starting[0]:
            raise ValueError(
                f"CheckValve '{node_id}': a check valve passes flow from the one pipe that ends at its node to the "
                f"one that starts there; '{node_id}' has {len(ending)} ending and {len(starting)} starting"
            )
        positive: Fields = {} if diameter is None else {"diameter": diameter}
        if reverse_velocity_coeff is not None:
            positive["reverse_velocity_coeff"] = reverse_velocity_coeff
        checked = _device_fields(
            node_id,
            "CheckValve",
            positive,
            dict(reverse_velocity_exponent=reverse_velocity_exponent, closure_time=closure_time),
            units=self.units,
        )
        exponent = checked["reverse_velocity_exponent"]
        coefficient = checked.get("reverse_velocity_coeff", 0.0)
        record = self._set_fields(node_id, "CheckValve", checked)
        solver_record = self.node_input(node_id)
        if diameter is None:
            solver_record.diameter = min(ending[0].diameter, starting[0].diameter)
        # The characteristic's coefficient carries the units of a velocity over an acceleration to the power B.
        solver_record.reverse_velocity_coeff = slam_coefficient(coefficient, exponent, self.units, to_us)
        solver_record.flipped = ending[0].flow_gpm < 0.0
        return record

    def line_flow_coefficient(
        self, node_id: str, pressure_drop: float, field: str = "pressure_drop", kind: str = "node"
    ) -> float:
        """The flow coefficient that passes the largest steady flow of the pipes at `node_id` across
        `pressure_drop`, in the scenario's units (GPM/psi^0.5 from psi; L/s/kPa^0.5 from kPa on SI): a
        discharge sized to take the whole flow of a line being stopped. `field` and `kind` name the value and
        the device in the error a drop that is not positive raises."""
        self.node(node_id)
        drop = _device_fields(node_id, kind, {field: pressure_drop}, {}, {}, self.units)[field]
        flows = [
            abs(float(from_us(pipe.flow_gpm, "flow", self.units)))
            for pipe in self.pipes
            if node_id in (pipe.from_node, pipe.to_node)
        ]
        if not flows or not max(flows) > 0.0:
            raise ValueError(
                f"{kind} '{node_id}': flow_coefficient: none given, and its pipes carry no steady flow to size it by"
            )
        return max(flows) / math.sqrt(drop)

    def _make_device(self, node_id: str, kind: str, positive: Fields, non_negative: Fields, finite: Fields) -> Any:
        return self._set_fields(
            node_id, kind, _device_fields(node_id, kind, positive, non_negative, finite, self.units)
        )

    def _set_fields(self, node_id: str, kind: str, fields: Fields) -> Any:
        record = self.node(node_id)
        problem = device_site_problem(self.node_input(node_id), kind, self.units)
        if problem is not None:
            raise ValueError(f"{kind} '{node_id}': {problem}")
        record.type = kind
        for name, value in fields.items():
            setattr(record, name, float(value))
        return record

    def build_solver(self) -> moc.MOCSolver:
        """A new `MOCSolver` holding every record, schedule and rule, with the cavitation model (DGCM unless
        `run_args` names another) and the demand model ("orifice" unless named) selected."""
        check_wave_speeds(self, self.source or "scenario")
        solver = moc.MOCSolver()
        for record in self.nodes:
            solver.add_node(record)
        for pipe in self.pipes:
            solver.add_pipe(pipe)
        for kind in SCHEDULE_KINDS:
            register = getattr(solver, f"set_{kind}_schedule")
            for node_id, points in self.schedules.get(kind, {}).items():
                try:
                    register(node_id, points)
                except ValueError as error:
                    raise ScenarioError(f"{self.source or 'scenario'}: schedules.{kind}.{node_id}: {error}") from None
        for node_id, rows in self.pump_characteristics.items():
            try:
                solver.set_pump_characteristics(node_id, rows)
            except ValueError as error:
                raise ScenarioError(f"{self.source or 'scenario'}: pump_characteristics.{node_id}: {error}") from None
        for rule in self.control_rules:
            solver.add_control_rule(rule)
        solver.set_cavitation_model(self.cavitation_model)
        try:
            solver.set_demand_model(self.demand_model)
        except ValueError as error:
            raise ScenarioError(f"{self.source or 'scenario'}: run: {error}") from None
        return solver

    def run(self, *, progress: bool | Callable[[int, int], object] = True, **overrides: Any) -> Any:
        """Build a solver, run it with `run_args` updated by `overrides`, and return `Results` that start
        at t = 0 with the state the run starts from (`pemvo.sim.run.run_scenario`).

        `overrides` may also hold the solver's recording arguments (`record_every`, `record_nodes`,
        `record_pipes`, `max_memory`) and `threads` (default 0: the solver's automatic choice for the
        grid). `progress`: True shows a progress bar on standard error once a run has taken about two
        seconds, False none; a callable is called as `progress(steps_done, steps)`. The results always hold
        the envelopes and the extra series. Returns `pemvo.sim.results.Results`, whose layer lies above this one."""
        from ..sim.run import run_scenario

        return run_scenario(self, progress=progress, **overrides)

    def to_dict(self) -> dict[str, Any]:
        """The scenario in the layout of a scenario file (only fields off their defaults)."""
        out: dict[str, Any] = {}
        if self.title:
            out["title"] = self.title
        if self.units != US:
            out["units"] = self.units
        run = {name: value for name, value in self.run_args.items() if value is not None}
        if "cavitation_model" in run:
            run["cavitation_model"] = run["cavitation_model"].name
        if run:
            out["run"] = run
        for section, records in (("nodes", self.nodes), ("pipes", self.pipes), ("control_rules", self.control_rules)):
            if records:
                out[section] = [
                    _in_units(to_plain(record, section), section, self.units, from_us) for record in records
                ]
        schedules = {
            kind: {node_id: self._schedule_entry(kind, node_id, points) for node_id, points in entries.items()}
            for kind, entries in self.schedules.items()
            if entries
        }
        if schedules:
            out["schedules"] = schedules
        if self.pump_characteristics:
            out["pump_characteristics"] = {
                node_id: [list(row) for row in rows] for node_id, rows in self.pump_characteristics.items()
            }
        if self.limits is not None:
            out["limits"] = self.limits.to_dict(self.units)
        # The drawing is in its own units, whatever the scenario's; only what names a node or pipe still here.
        node_ids = {record.id for record in self.nodes}
        pipe_ids = {record.id for record in self.pipes}
        coordinates = {node_id: list(xy) for node_id, xy in self.coordinates.items() if node_id in node_ids}
        vertices = {
            pipe_id: [list(xy) for xy in points]
            for pipe_id, points in self.vertices.items()
            if pipe_id in pipe_ids and points
        }
        if coordinates:
            out["coordinates"] = coordinates
        if vertices:
            out["vertices"] = vertices
        return out

    def _schedule_entry(self, kind: str, node_id: str, points: Schedule) -> Any:
        """One schedule as a file writes it: a valve's closure in its own words, else the points."""
        closure = self.closure(node_id) if kind == "valve" else None
        if closure is not None:
            return closure.to_dict()
        return [[t, _schedule_value(kind, v, self.units, from_us)] for t, v in points]

    def save(self, path: str | Path) -> None:
        """Write the scenario as TOML or JSON, chosen by the file's extension (`pemvo.io.scenario_file`)."""
        from ..io.scenario_file import save_scenario

        save_scenario(self, path)

    def _repr_html_(self) -> str:
        """A short summary for notebooks (`pemvo.report.notebook`)."""
        from ..report.notebook import scenario_html

        return scenario_html(self)

    def copy(self) -> Scenario:
        """An independent copy: records are copied, so changing one scenario leaves the other alone."""

        def clone[R: moc.NodeInput | moc.PipeInput | moc.ControlRuleInput](records: list[R], section: str) -> list[R]:
            return [_copy_record(record, section) for record in records]

        return Scenario(
            clone(self.nodes, "nodes"),
            clone(self.pipes, "pipes"),
            {kind: dict(entries) for kind, entries in self.schedules.items()},
            clone(self.control_rules, "control_rules"),
            dict(self.run_args),
            self.title,
            self.source,
            list(self.notes),
            dict(self.pump_characteristics),
            dict(self.devices),
            {pipe_id: list(parts) for pipe_id, parts in self.merged_pipes.items()},
            self.units,
            copy.deepcopy(self.limits),
            dict(self.closures),
            dict(self.coordinates),
            {pipe_id: list(points) for pipe_id, points in self.vertices.items()},
        )


# The kinds of node a device may take the place of: a plain node of the line, whose steady head it starts at
# and whose demand (water leaving) the discharging devices keep.
DEVICE_SITES = ("Junction", "OutflowNode")
# Devices whose law has no demand term: at a node that draws one the pipes' steady flows would not balance,
# and the vessel or tank would fill (or the valve pass a flow it cannot) from the first step, with no event.
WITHOUT_DEMAND = {"HydropneumaticTank": "a vessel", "Standpipe": "an open surge tank", "CheckValve": "a check valve"}


def device_site_problem(record: moc.NodeInput, kind: str, units: str = US) -> str | None:
    """Why node `record` cannot become a device of `kind`, or None when it can: a junction or outflow node
    (or a device of that kind already, whose fields are set again) without a demand the device would drop."""
    if record.type == "InflowNode":
        return (
            f"'{record.id}' is an InflowNode, whose demand enters the network, and a device takes a node's demand as "
            "water leaving it; put the device at a Junction"
        )
    if record.type not in DEVICE_SITES and record.type != kind:
        fixed = record.type in ("Tank", "PressureBoundary")
        what = "a fixed head, which the device would replace" if fixed else "which the device would replace"
        return f"'{record.id}' is a {record.type}, {what}; a device goes at a Junction"
    if kind in WITHOUT_DEMAND and record.demand != 0.0:
        return (
            f"the node draws a demand of {from_us(record.demand, 'flow', units):g} {unit('flow', units)}, which "
            f"{WITHOUT_DEMAND[kind]} does not carry; move the "
            "demand to a junction beside it"
        )
    return None


def _device_fields(
    node_id: str,
    kind: str,
    positive: Fields,
    non_negative: Fields,
    finite: Fields | None = None,
    units: str = US,
) -> Fields:
    """The fields of a device as floats, each checked: a size or coefficient positive, a time, loss or
    pressure over a reference non-negative, a level or back pressure finite; else ValueError naming the
    node and the field, with its unit in `units`, so that a bad device stops before any run."""
    shown = {quantity: unit(quantity, units) for quantity in QUANTITIES}
    checked: Fields = {}
    bounds: list[tuple[Fields, dict[str, float]]] = [(positive, {"above": 0.0}), (non_negative, {"at_least": 0.0})]
    bounds.append((finite or {}, {}))
    try:
        for fields, bound in bounds:
            for name, value in fields.items():
                meaning = DEVICE_FIELD_MEANINGS.get(name, name).format(**shown)
                checked[name] = checked_number(name, value, meaning, **bound)
    except ArgumentError as error:
        raise ValueError(f"{kind} '{node_id}': {error}") from None
    return checked


def _copy_record[R: moc.NodeInput | moc.PipeInput | moc.ControlRuleInput](record: R, section: str) -> R:
    clone = type(record)()
    for name, value in to_plain(record, section, full=True).items():
        if section == "control_rules" and name == "type":
            value = moc.ControlType.__members__[value]
        setattr(clone, name, value)
    return clone


def scenario_from_dict(data: object, source: str = "scenario") -> Scenario:
    """Check a dict in the scenario-file layout and turn it into a `Scenario`."""
    if not isinstance(data, dict):
        raise ScenarioError(f"{source}: the file must hold a table of sections, got {_kind(data)}")
    _no_unknown(data, TOP_LEVEL, source, "top level", "section")
    scenario = Scenario(source=source)
    title = data.get("title", "")
    if not isinstance(title, str):
        raise ScenarioError(f"{source}: title: must be a string, got {_kind(title)}")
    scenario.title = title
    units = data.get("units", US)
    if units not in UNIT_SYSTEMS:
        raise ScenarioError(f"{source}: units: must be one of {', '.join(UNIT_SYSTEMS)}, got {_kind(units)}")
    scenario.units = units
    scenario.run_args = _run_args(data.get("run", {}), source)
    for section in ("nodes", "pipes", "control_rules"):
        setattr(scenario, section, _records(data.get(section, []), section, source, units))
    _check_references(scenario, source)
    check_wave_speeds(scenario, source)
    scenario.schedules = _schedules(data.get("schedules", {}), source, scenario)
    scenario.pump_characteristics = _pump_characteristics(data.get("pump_characteristics", {}), source)
    scenario.coordinates, scenario.vertices = _drawing(data, source, scenario)
    if "limits" in data:
        try:
            scenario.limits = limits_from_dict(data["limits"], units)
            scenario.limits.resolved(scenario)
        except LimitsError as error:
            raise ScenarioError(f"{source}: {error}") from None
    return scenario


def _kind(value: object) -> str:
    names = {bool: "a boolean", int: "an integer", float: "a number", str: "a string", list: "a list", dict: "a table"}
    text = names.get(type(value), type(value).__name__)
    return f"{text} {value!r}" if isinstance(value, (bool, int, float, str)) else text


def _no_unknown(table: Iterable[str], allowed: Iterable[str], source: str, where: str, what: str = "field") -> None:
    for key in table:
        if key not in allowed:
            raise ScenarioError(f"{source}: {where}: unknown {what} '{key}' (known: {', '.join(allowed)})")


def _field_value(section: str, name: str, value: Any, source: str, where: str) -> Any:
    """The checked value of one field as the record or `run` takes it (names of enums become members)."""
    try:
        value = checked_field_value(section, name, value)
    except FieldValueError as error:
        fail = f"{source}: {where}: field '{name}'"
        if name == "type":
            raise ScenarioError(f"{fail}: unknown {error.what} {value!r} (one of {', '.join(error.names)})") from None
        raise ScenarioError(f"{fail} must be {error.expected}, got {_kind(value)}") from None
    if section == "control_rules" and name == "type":
        return CONTROL_TYPES[value]
    if section == "run" and name == "cavitation_model":
        return CAVITATION_MODELS[value]
    return value


def _run_args(table: object, source: str) -> Fields:
    if not isinstance(table, dict):
        raise ScenarioError(f"{source}: run: must be a table, got {_kind(table)}")
    _no_unknown(table, RUN_FIELDS, source, "run")
    return {name: _field_value("run", name, value, source, "run") for name, value in table.items()}


def _records(entries: object, section: str, source: str, units: str = US) -> list[Any]:
    if not isinstance(entries, list):
        raise ScenarioError(f"{source}: {section}: must be a list of tables, got {_kind(entries)}")
    fields = RECORD_FIELDS[section]
    records: list[Any] = []
    first_seen: dict[str, int] = {}
    for index, entry in enumerate(entries):
        where = f"{section}[{index}]"
        if not isinstance(entry, dict):
            raise ScenarioError(f"{source}: {where}: must be a table, got {_kind(entry)}")
        if isinstance(entry.get("id"), str):
            where += f" '{entry['id']}'"
        _no_unknown(entry, fields, source, where)
        if section != "control_rules" and not entry.get("id"):
            raise ScenarioError(f"{source}: {where}: field 'id' is missing or empty")
        record = RECORD_CLASSES[section]()
        checked = {name: _field_value(section, name, value, source, where) for name, value in entry.items()}
        for name, value in _in_units(checked, section, units, to_us).items():
            setattr(record, name, value)
        if record.id:
            if record.id in first_seen:
                raise ScenarioError(
                    f"{source}: {where}: duplicate id '{record.id}' (first used by {section}[{first_seen[record.id]}])"
                )
            first_seen[record.id] = index
        records.append(record)
    return records


def check_wave_speeds(scenario: Scenario, source: str) -> None:
    """Refuse a pipe whose wave speed outruns sound in water (`wave_speed_problem`), in the scenario's units."""
    for index, record in enumerate(scenario.pipes):
        problem = wave_speed_problem(record.wave_speed, scenario.units)
        if problem is not None:
            raise ScenarioError(f"{source}: pipes[{index}] '{record.id}': field 'wave_speed': {problem}")


def _check_references(scenario: Scenario, source: str) -> None:
    nodes = {record.id for record in scenario.nodes}
    pipes = {record.id for record in scenario.pipes}
    for index, record in enumerate(scenario.pipes):
        if not (record.diameter > 0 and math.isfinite(record.diameter)):
            # The solver starts a pipe without a bore empty, whatever flow it is given: refused, not run.
            raise ScenarioError(
                f"{source}: pipes[{index}] '{record.id}': field 'diameter' must be a positive, finite bore, got "
                f"{record.diameter:g} in"
            )
        for end in ("from_node", "to_node"):
            if getattr(record, end) not in nodes:
                raise ScenarioError(
                    f"{source}: pipes[{index}] '{record.id}': field '{end}' names no node: '{getattr(record, end)}'"
                )
    for index, rule in enumerate(scenario.control_rules):
        where = f"control_rules[{index}]" + (f" '{rule.id}'" if rule.id else "")
        for name, known, what in (
            ("monitored_node", nodes, "node"),
            ("controlled_node", nodes, "node"),
            ("monitored_pipe", pipes, "pipe"),
        ):
            value = getattr(rule, name)
            if value and value not in known:
                raise ScenarioError(f"{source}: {where}: field '{name}' names no {what}: '{value}'")


CLOSURE_FIELDS = ("closure_time", "start", "curve")


def _closure(entry: dict[str, Any], source: str, node_id: str, scenario: Scenario) -> Schedule:
    """A valve schedule written as a closure {closure_time, start, curve} of the valve's opening; the closure
    is kept on the scenario."""
    path = f"schedules.valve.{node_id}"
    where = f"{source}: {path}"
    _no_unknown(entry, CLOSURE_FIELDS, source, path)
    if "closure_time" not in entry:
        raise ScenarioError(f"{where}: a closure needs closure_time (s)")
    for name in ("closure_time", "start"):
        if name in entry and not is_number(entry[name]):
            raise ScenarioError(f"{where}: field '{name}' must be a number, got {_kind(entry[name])}")
    curve = entry.get("curve", "linear")
    if curve not in CURVES:
        raise ScenarioError(f"{where}: field 'curve': unknown valve curve {curve!r} (one of {', '.join(CURVES)})")
    try:
        closure = ValveClosure(float(entry["closure_time"]), float(entry.get("start", 0.0)), curve)
        points = closure.schedule(scenario.node_input(node_id).current_setting)
        scenario.closures[node_id] = closure
        return points
    except ArgumentError as error:
        raise ScenarioError(f"{where}: field '{error.names[0]}' {error.problem}") from None
    except (KeyError, ValueError) as error:
        raise ScenarioError(f"{where}: {error.args[0]}") from None


def _schedules(table: object, source: str, scenario: Scenario | None = None) -> dict[str, dict[str, Schedule]]:
    if not isinstance(table, dict):
        raise ScenarioError(f"{source}: schedules: must be a table, got {_kind(table)}")
    _no_unknown(table, SCHEDULE_KINDS, source, "schedules", "schedule kind")
    schedules: dict[str, dict[str, Schedule]] = {kind: {} for kind in SCHEDULE_KINDS}
    for kind, entries in table.items():
        if not isinstance(entries, dict):
            raise ScenarioError(
                f"{source}: schedules.{kind}: must be a table of node id = points, got {_kind(entries)}"
            )
        for node_id, points in entries.items():
            where = f"{source}: schedules.{kind}.{node_id}"
            if kind == "valve" and isinstance(points, dict) and scenario is not None:
                schedules[kind][node_id] = _closure(points, source, node_id, scenario)
                continue
            if not isinstance(points, list) or not all(
                isinstance(p, list) and len(p) == 2 and all(is_number(x) for x in p) for p in points
            ):
                raise ScenarioError(f"{where}: must be a list of [time_s, value] pairs of numbers")
            schedules[kind][node_id] = [
                (float(t), _schedule_value(kind, float(v), scenario.units if scenario else US, to_us))
                for t, v in points
            ]
    return schedules


def _schedule_value(kind: str, value: float, units: str, convert: Callable[[Any, str, str], Any]) -> float:
    """A schedule value (opening %, speed %, demand, head) converted by `convert` (from_us or to_us)."""
    quantity = SCHEDULE_QUANTITIES.get(kind)
    return float(convert(value, quantity, units)) if quantity and units == SI else value


def _in_units(fields: Fields, section: str, units: str, convert: Callable[[Any, str, str], Any]) -> Fields:
    """A record's fields (a dict, as in a scenario file) converted by `convert` (from_us or to_us)."""
    if units != SI:
        return fields
    names = record_quantities(section, fields)
    converted = {
        name: convert(value, names[name], units) if name in names and is_number(value) else value
        for name, value in fields.items()
    }
    coefficient = fields.get(SLAM_COEFFICIENT)
    exponent = fields.get(SLAM_EXPONENT, NODE_FIELDS[SLAM_EXPONENT])
    if section == "nodes" and is_number(coefficient) and is_number(exponent):
        converted[SLAM_COEFFICIENT] = slam_coefficient(coefficient, exponent, units, convert)
    return converted


def _point(value: object) -> tuple[float, float] | None:
    if isinstance(value, list) and len(value) == 2 and all(is_number(x) and math.isfinite(x) for x in value):
        return float(value[0]), float(value[1])
    return None


def _drawing(
    data: dict[str, Any], source: str, scenario: Scenario
) -> tuple[dict[str, tuple[float, float]], dict[str, list[tuple[float, float]]]]:
    """Where the network's drawing puts each node ([coordinates] node id = [x, y]) and the bends of each pipe's
    line ([vertices] pipe id = [[x, y], ...]), in the drawing's own units; a file without them has none."""
    known = {"coordinates": {r.id for r in scenario.nodes}, "vertices": {r.id for r in scenario.pipes}}
    tables: dict[str, dict[str, Any]] = {}
    for section, what, layout in (
        ("coordinates", "node", "an [x, y] pair of finite numbers"),
        ("vertices", "pipe", "a list of [x, y] pairs of finite numbers"),
    ):
        table = data.get(section, {})
        if not isinstance(table, dict):
            raise ScenarioError(f"{source}: {section}: must be a table of {what} id = points, got {_kind(table)}")
        tables[section] = {}
        for record_id, value in table.items():
            where = f"{source}: {section}.{record_id}"
            if record_id not in known[section]:
                raise ScenarioError(f"{where}: names no {what}")
            if section == "coordinates":
                point = _point(value)
                if point is None:
                    raise ScenarioError(f"{where}: must be {layout}")
                tables[section][record_id] = point
                continue
            bends = [_point(item) for item in value] if isinstance(value, list) else [None]
            if any(bend is None for bend in bends):
                raise ScenarioError(f"{where}: must be {layout}")
            tables[section][record_id] = bends
    return tables["coordinates"], tables["vertices"]


def _pump_characteristics(table: object, source: str) -> dict[str, list[tuple[float, float, float]]]:
    if not isinstance(table, dict):
        raise ScenarioError(f"{source}: pump_characteristics: must be a table, got {_kind(table)}")
    tables: dict[str, list[tuple[float, float, float]]] = {}
    for node_id, rows in table.items():
        if not isinstance(rows, list) or not all(
            isinstance(r, list) and len(r) == 3 and all(is_number(x) for x in r) for r in rows
        ):
            raise ScenarioError(
                f"{source}: pump_characteristics.{node_id}: must be a list of [angle_deg, WH, WB] rows of numbers"
            )
        tables[node_id] = [(float(row[0]), float(row[1]), float(row[2])) for row in rows]
    return tables
