"""Reports before a run: what the time grid does to each pipe, and how steady the given start is."""

from __future__ import annotations

from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING

import pandas as pd

import _pemvo_moc as moc

from ..model.records import DEMAND_SIGN, INLINE_DEVICE_TYPES
from ..model.units import from_us, ft_to_psi, table_in_units, unit, units_of
from ..sim.run import MAX_WAVE_SPEED_CHANGE_PCT

if TYPE_CHECKING:
    from ..model.scenario import Scenario

WAVE_SPEED_TOLERANCE_PCT = 10.0
FLOW_TOLERANCE_GPM = 0.5
HEAD_TOLERANCE_FT = 0.1
# The solver's Hazen-Williams factor (in GPM and inches) is 0.2 % below EPANET's, so a start taken from
# EPANET misses each pipe's loss by that share; the head tolerance grows with the loss to allow it.
HEAD_TOLERANCE_SHARE = 0.005


@dataclass
class Report:
    """A titled set of tables with the warnings drawn from them; `str()` gives the printed form."""

    title: str
    tables: dict[str, pd.DataFrame]
    warnings: list[str] = field(default_factory=list)

    def __str__(self) -> str:
        lines = [self.title, "=" * len(self.title)]
        with pd.option_context(
            "display.max_rows", 500, "display.width", 120, "display.float_format", lambda x: f"{x:.3f}"
        ):
            for name, table in self.tables.items():
                if len(table):
                    lines += ["", f"{name}:", table.to_string()]
        lines.append("")
        lines += [f"warning: {text}" for text in self.warnings] or ["no warnings"]
        return "\n".join(lines)


def grid_report(scenario: Scenario, dt: float | None = None, tolerance_pct: float = WAVE_SPEED_TOLERANCE_PCT) -> Report:
    """Per pipe: reach count, wave-speed adjustment at time step `dt` (default: the scenario's) and wall model
    (elastic, or viscoelastic with its creep elements); the grid's
    size and largest adjustment; the pipes an automatic time step merged in series (`Scenario.merged_pipes`).

    Warns about every pipe cut to a single reach (unless that reach is exact) or whose wave speed moves by
    more than `tolerance_pct` percent, with the time step that would give that pipe an exact grid of at
    least two reaches.
    """
    dt = scenario.dt if dt is None else float(dt)
    if not dt > 0:
        raise ValueError(f"grid_report() requires a positive time step dt, got {dt:g}")
    units = units_of(scenario)
    speed = _quantity(units, "speed")
    rows, warnings = [], []
    for pipe, preview in zip(scenario.pipes, moc.preview_grid(scenario.nodes, scenario.pipes, dt)):
        a, reaches, adjusted = preview.wave_speed, preview.reaches, preview.adjusted_wave_speed
        change = (adjusted - a) / a * 100.0
        rows.append(
            {
                "pipe": pipe.id,
                "length_ft": pipe.length,
                "reaches": reaches,
                "wave_speed": a,
                "adjusted_wave_speed": adjusted,
                "adjustment_pct": change,
                "wall": _wall_model(pipe),
            }
        )
        problems = []
        # A pipe exactly one reach long (as the connecting pipes of imported devices are) is not distorted.
        if reaches == 1 and abs(change) > 0.1:
            problems.append("cut to one reach")
        if abs(change) > MAX_WAVE_SPEED_CHANGE_PCT:
            problems.append(
                f"wave speed moves by {change:+.1f} %, beyond the {MAX_WAVE_SPEED_CHANGE_PCT:g} % a run accepts: "
                "results in this pipe are not trustworthy"
            )
        elif abs(change) > tolerance_pct:
            problems.append(f"wave speed moves by {change:+.1f} %")
        if problems:
            fix = pipe.length / (a * max(reaches, 2))
            warnings.append(
                f"pipe '{pipe.id}': {' and '.join(problems)} ({speed(a, '.0f', False)} -> "
                f"{speed(adjusted, '.0f')} at dt = {dt:g} s); dt = {fix:.4g} s would give it "
                f"{max(reaches, 2)} exact reaches"
            )
    table = pd.DataFrame(
        rows,
        columns=["pipe", "length_ft", "reaches", "wave_speed", "adjusted_wave_speed", "adjustment_pct", "wall"],
    ).set_index("pipe")
    tables = {"grid": _grid_summary(table, dt), "pipes": _in_units(table, units)}
    merged = getattr(scenario, "merged_pipes", {})
    if merged:
        tables["merged pipes"] = pd.DataFrame(
            {"replaces": {pipe_id: ", ".join(parts) for pipe_id, parts in merged.items()}}
        ).rename_axis("pipe")
    return Report(f"Grid at dt = {dt:g} s", tables, warnings)


def _wall_model(pipe: moc.PipeInput) -> str:
    """How the run treats the pipe's wall: elastic at its wave speed, or viscoelastic with its creep elements
    (the wave speed is then the instantaneous one)."""
    elements = len(pipe.creep_compliance)
    if not elements:
        return "elastic"
    return f"viscoelastic, {elements} Kelvin-Voigt element{'s' if elements > 1 else ''}"


def _grid_summary(table: pd.DataFrame, dt: float) -> pd.DataFrame:
    """The grid's size and its largest wave-speed change, one value a row."""
    rows = {"time step (s)": f"{dt:g}", "pipes": str(len(table)), "grid points": str(int((table["reaches"] + 1).sum()))}
    if len(table):
        worst = table["adjustment_pct"].abs().idxmax()
        rows["largest wave-speed change (%)"] = f"{table.loc[worst, 'adjustment_pct']:+.2f} (pipe '{worst}')"
    return pd.DataFrame({"value": rows}).rename_axis("grid")


DEMAND_MODEL_TITLES = {
    "orifice": "demands follow the orifice law Q0 (p/p0)^0.5",
    "fixed": "demands fixed whatever the pressure",
}


def steady_report(
    scenario: Scenario, flow_tolerance_gpm: float = FLOW_TOLERANCE_GPM, head_tolerance_ft: float = HEAD_TOLERANCE_FT
) -> Report:
    """Residuals of the start given by the node heads, pipe flows, demands and emitters.

    The title names the demand model of the scenario's runs. Under "orifice", a node with a demand that starts
    at a pressure of 0 or less keeps its demand fixed, with a warning.

    - nodes: flow imbalance (GPM) at each junction-like node including its demand and its emitter's outflow at
      the pressure it starts at, and at each inline device;
    - pipes: head difference between the end nodes minus the pipe's loss at its flow (ft), for pipes
      between nodes whose entered heads the pipe takes (pipes next to a device are checked as part of it);
      the tolerance is `head_tolerance_ft` plus 0.5 % of the pipe's loss;
    - devices: head difference across each inline device minus what its law gives at its flow (ft); a device
      that passes no flow as it starts (stopped pump, shut valve, check disc against the flow) but carries flow
      in its pipes is named.

    Pipe losses, the heads the pipes start with and the device laws are the solver's own, on the grid of
    the scenario's time step (`preview_grid`).
    """
    nodes = {node.id: node for node in scenario.nodes}
    previews = moc.preview_grid(scenario.nodes, scenario.pipes, scenario.dt)
    units = units_of(scenario)
    flow_of, head_of, pressure_of = _quantity(units, "flow"), _quantity(units, "length"), _quantity(units, "pressure")
    inflow = {node_id: 0.0 for node_id in nodes}
    through = {node_id: 0.0 for node_id in nodes}
    for pipe in scenario.pipes:
        flow = pipe.flow_gpm if pipe.diameter > 0 else 0.0
        for end, sign in ((pipe.to_node, 1.0), (pipe.from_node, -1.0)):
            if end in inflow:
                inflow[end] += sign * flow
                through[end] += abs(flow)
    warnings = []
    start_heads = _start_heads(scenario.pipes, previews)

    node_rows = []
    for node in scenario.nodes:
        emitted = 0.0
        if node.type in DEMAND_SIGN:
            pressure = ft_to_psi(start_heads.get(node.id, node.head) - node.elevation)
            emitted = moc.emitter_flow_gpm(node.emitter_coefficient, node.emitter_exponent, pressure)
            imbalance = inflow[node.id] - DEMAND_SIGN[node.type] * node.demand - emitted
            if scenario.demand_model == "orifice" and node.type != "InflowNode" and node.demand > 0 and pressure <= 0:
                warnings.append(
                    f"node '{node.id}': starts at {pressure_of(pressure, '.2f')}, where no orifice law draws its "
                    f"demand; it stays fixed at {flow_of(node.demand, 'g')}"
                )
        elif node.type in INLINE_DEVICE_TYPES:
            imbalance = inflow[node.id]
        else:
            continue
        node_rows.append(
            {
                "node": node.id,
                "type": node.type,
                "demand_gpm": node.demand,
                "emitter_gpm": emitted,
                "imbalance_gpm": imbalance,
            }
        )
        if abs(imbalance) > flow_tolerance_gpm:
            warnings.append(
                f"node '{node.id}': flows do not balance by {flow_of(imbalance, '+.3f')} "
                f"(tolerance {flow_of(flow_tolerance_gpm, 'g')})"
            )

    pipe_rows = []
    for pipe, preview in zip(scenario.pipes, previews):
        up, down = nodes.get(pipe.from_node), nodes.get(pipe.to_node)
        if up is None or down is None or up.type in INLINE_DEVICE_TYPES or down.type in INLINE_DEVICE_TYPES:
            continue
        sign = 1.0 if pipe.flow_gpm >= 0 else -1.0
        loss = preview.steady.head_loss
        mismatch = (up.head - down.head) - sign * loss
        pipe_rows.append(
            {
                "pipe": pipe.id,
                "flow_gpm": pipe.flow_gpm,
                "head_difference_ft": up.head - down.head,
                "head_loss_ft": sign * loss,
                "mismatch_ft": mismatch,
            }
        )
        tolerance = head_tolerance_ft + HEAD_TOLERANCE_SHARE * loss
        if abs(mismatch) > tolerance:
            warnings.append(
                f"pipe '{pipe.id}': head difference misses its loss at {flow_of(pipe.flow_gpm, '.1f')} by "
                f"{head_of(mismatch, '+.3f')} (tolerance {head_of(tolerance, '.3g')})"
            )

    device_rows = []
    for node in scenario.nodes:
        if node.type not in INLINE_DEVICE_TYPES:
            continue
        in_pipes = [i for i, p in enumerate(scenario.pipes) if p.to_node == node.id]
        out_pipes = [i for i, p in enumerate(scenario.pipes) if p.from_node == node.id]
        if len(in_pipes) != 1 or len(out_pipes) != 1:
            continue
        (inlet,), (outlet,) = in_pipes, out_pipes
        h_up = _side_head(scenario.pipes[inlet], previews[inlet], downstream_end=True)
        h_down = _side_head(scenario.pipes[outlet], previews[outlet], downstream_end=False)
        flow = scenario.pipes[inlet].flow_gpm
        expected = moc.device_head_drop(node, flow, h_up, h_down)
        residual = (h_up - h_down) - expected
        device_rows.append(
            {
                "node": node.id,
                "type": node.type,
                "flow_gpm": flow,
                "head_drop_ft": h_up - h_down,
                "law_drop_ft": expected,
                "residual_ft": residual,
            }
        )
        shut = _shut_against(node, flow, h_up - h_down)
        if shut and abs(flow) > flow_tolerance_gpm:
            warnings.append(f"{node.type} '{node.id}' carries {flow_of(flow, '.1f')} at its start but {shut}")
        elif not shut and abs(residual) > head_tolerance_ft:
            warnings.append(
                f"{node.type} '{node.id}': head drop {head_of(h_up - h_down, '.3f')} differs from its "
                f"law's {head_of(expected, '.3f')} at {flow_of(flow, '.1f')} by "
                f"{head_of(residual, '+.3f')} (tolerance {head_of(head_tolerance_ft, 'g')})"
            )

    tables = {
        "nodes": pd.DataFrame(
            node_rows, columns=["node", "type", "demand_gpm", "emitter_gpm", "imbalance_gpm"]
        ).set_index("node"),
        "pipes": pd.DataFrame(
            pipe_rows, columns=["pipe", "flow_gpm", "head_difference_ft", "head_loss_ft", "mismatch_ft"]
        ).set_index("pipe"),
        "devices": pd.DataFrame(
            device_rows, columns=["node", "type", "flow_gpm", "head_drop_ft", "law_drop_ft", "residual_ft"]
        ).set_index("node"),
    }
    title = f"Steady start ({DEMAND_MODEL_TITLES.get(scenario.demand_model, scenario.demand_model)})"
    return Report(title, {name: _in_units(table, units) for name, table in tables.items()}, warnings)


def _start_heads(pipes: Sequence[moc.PipeInput], previews: Sequence[moc.PipePreview]) -> dict[str, float]:
    """Head each node starts at in the solver: the end of its first incoming pipe, else the start of its first
    outgoing one; nodes on no pipe are absent (they start at their own head). One pass over the pipes, so that a
    network of thousands of nodes is not searched once per node."""
    incoming: dict[str, float] = {}
    outgoing: dict[str, float] = {}
    for pipe, preview in zip(pipes, previews):
        incoming.setdefault(pipe.to_node, preview.head[-1])
        outgoing.setdefault(pipe.from_node, preview.head[0])
    return outgoing | incoming


def _quantity(units: str, quantity: str) -> Callable[..., str]:
    """A formatter of US values of a quantity in the report's units: f(value, spec, with_unit=True)."""

    def formatted(value: float, spec: str, with_unit: bool = True) -> str:
        text = format(from_us(value, quantity, units), spec)
        return f"{text} {unit(quantity, units)}" if with_unit else text

    return formatted


def _in_units(table: pd.DataFrame, units: str) -> pd.DataFrame:
    """A report table with its US values and unit suffixes in the given units (wave speeds in m/s)."""
    return table_in_units(table, units, {name: "speed" for name in table.columns if name.endswith("wave_speed")})


def _shut_against(node: moc.NodeInput, flow: float, drop: float = 0.0) -> str | None:
    """Why a device passes no flow as it starts (a stopped pump, a shut valve, a disc against the flow), or
    None: its law then holds any head difference, so only the flow tells that its start is off."""
    if node.type == "Pump" and not node.current_speed > 0:
        return "stands still (current_speed 0)"
    if node.type in ("Valve", "PRV", "PSV", "PBV") and not node.current_setting > 0:
        return "is shut (current_setting 0)"
    if node.type == "Pump" and flow < 0:
        return "passes no reverse flow"
    if node.type == "CheckValve" and (flow > 0 if node.flipped else flow < 0):
        return "its disc passes no flow that way"
    if node.type == "CheckValve" and flow == 0.0 and (drop > 0 if node.flipped else drop < 0):
        # A higher head behind the disc than before it keeps the disc on its seat.
        return "its disc is held shut by the head behind it"
    return None


def _side_head(pipe: moc.PipeInput, preview: moc.PipePreview, downstream_end: bool) -> float:
    """Head a device sees on one side once its pipe carries its flow steadily: the head the far end starts
    with, moved by the pipe's loss."""
    head = preview.head
    loss = (1.0 if pipe.flow_gpm >= 0 else -1.0) * preview.steady.head_loss
    return head[0] - loss if downstream_end else head[-1] + loss
