"""The few lines a run ends with: the network, the model, the grid and steady checks, the largest surges,
the lowest pressures and where vapour pressure was reached."""

from __future__ import annotations

from collections import Counter
from collections.abc import Mapping
from typing import TYPE_CHECKING, Any

import pandas as pd

from ..model.units import US, from_us, renamed, table_in_units, unit, units_of
from ..sim.profile import held_head_nodes
from ..sim.results import VAPOUR_TOLERANCE_PSI, Results
from ..sim.user_links import link_words, user_links
from .plots import describe_event
from .pre_run import DEMAND_MODEL_TITLES, Report
from .run_facts import run_facts

if TYPE_CHECKING:
    from ..model.scenario import Scenario

TOP = 10
MAX_LISTED_WARNINGS = 3
MAX_LISTED_NODES = 20


def network_lines(scenario: Scenario) -> list[str]:
    kinds = Counter(record.type for record in scenario.nodes)
    units = units_of(scenario)
    length = from_us(sum(record.length for record in scenario.pipes), "length", units)
    name = scenario.title or scenario.source or "network"
    counts = ", ".join(f"{count} {kind}" for kind, count in kinds.most_common())
    return [
        f"Network: {name}: {len(scenario.nodes)} nodes ({counts}), {len(scenario.pipes)} pipes, "
        f"{length:,.0f} {unit('length', units)} of pipe"
    ]


def model_lines(scenario: Scenario, run_args: Mapping[str, Any]) -> list[str]:
    facts = run_facts(scenario, run_args)
    if facts.total_time is None:
        raise KeyError("total_time")
    recorded = f", every {facts.record_every}th step recorded" if facts.record_every > 1 else ""
    over = f", {facts.overrun()}" if facts.overrun() else ""
    lines = [
        f"Model: {facts.span()} ({facts.steps:,} whole steps{over}{recorded}); friction "
        f"{facts.friction}; vapour pressure {facts.vapour_pressure(units_of(scenario))}; cavitation "
        f"{facts.cavitation_model}; "
        f"{DEMAND_MODEL_TITLES[facts.demand_model]}"
    ]
    event = describe_event(scenario)
    if event:
        lines.append(f"Event: {event}")
    return lines


def _check_line(report: Report, what: str) -> list[str]:
    head = f"{report.title}: {what}; "
    if not report.warnings:
        return [head + "no warnings"]
    lines = [head + f"{len(report.warnings)} warning(s)"]
    lines += [f"  warning: {text}" for text in report.warnings[:MAX_LISTED_WARNINGS]]
    if len(report.warnings) > MAX_LISTED_WARNINGS:
        lines.append(f"  ... {len(report.warnings) - MAX_LISTED_WARNINGS} more (--verbose lists them)")
    return lines


def grid_and_steady_lines(grid: Report, steady: Report, units: str = US) -> list[str]:
    pipes = grid.tables["pipes"]
    adjusted = pipes["adjustment_pct"].abs().max() if len(pipes) else 0.0
    what = f"{int(pipes['reaches'].sum()) + len(pipes):,} grid points; wave speeds moved by at most {adjusted:.1f} %"
    walls = pipes["wall"].value_counts(sort=False) if len(pipes) else None
    if walls is not None and set(walls.index) != {"elastic"}:
        # A creeping wall changes the peaks and their decay: the summary says which walls the run had.
        named = (wall.replace(", ", " (", 1) + ")" if ", " in wall else wall for wall in walls.index)
        what += "; walls: " + ", ".join(f"{count} {name}" for name, count in zip(named, walls))
    nodes, links = steady.tables["nodes"], steady.tables["pipes"]
    imbalance = nodes[renamed("imbalance_gpm", units)].abs().max() if len(nodes) else 0.0
    mismatch = links[renamed("mismatch_ft", units)].abs().max() if len(links) else 0.0
    steady_what = (
        f"largest flow imbalance {imbalance:.3g} {unit('flow', units)}, largest head mismatch "
        f"{mismatch:.3g} {unit('length', units)}"
    )
    return _check_line(grid, what) + _check_line(steady, steady_what)


def _table(frame: pd.DataFrame) -> str:
    with pd.option_context(
        "display.max_rows", TOP + 5, "display.width", 160, "display.float_format", lambda x: f"{x:.2f}"
    ):
        text: str = frame.to_string()
        return text


HELD_HEAD_NOTE = "reservoirs and tanks held at their level left out"


def lowest_node_pressures(results: Results) -> pd.DataFrame:
    """The node envelope (US units), lowest pressure first, without the nodes whose head is held: a
    reservoir's 0 psi at its water surface says nothing of the network."""
    envelope = results.envelope(units=US)
    envelope = envelope.drop(index=held_head_nodes(results.scenario), errors="ignore")
    return envelope.sort_values("min_pressure_psi", kind="stable")


def vapour_lines(results: Results) -> list[str]:
    """Where vapour pressure was reached: at nodes, and at grid points or cavities inside pipes."""
    envelope = results.envelope(units=US)
    found = [
        (what, ids)
        for what, ids in (
            ("node(s)", list(envelope.index[envelope["cavitation"]])),
            ("pipe(s)", results.vapour_pipes() if results.scenario is not None else []),
        )
        if ids
    ]
    if not found:
        return ["Vapour pressure: not reached at any node or grid point"]
    return ["Vapour pressure reached " + "; ".join(f"at {len(ids)} {what}: {_listed(ids)}" for what, ids in found)]


def below_vapour_line(results: Results) -> str | None:
    """The warning for pressures inside pipes below vapour pressure, None where there are none. The cavity
    models that test nodes alone for vapour (LegacyClamp, DVCM) let the head between nodes fall past it, where
    a real water column would part: such a pressure is no figure of the water, down to below absolute zero."""
    if results.scenario is None:
        return None
    minima = results.pipe_minima(units=US)
    vapour = results.p_vapor_psi()
    below = list(minima.index[minima["min_pressure_psi"] < vapour - VAPOUR_TOLERANCE_PSI])
    if not below:
        return None
    units, p = results.units, unit("pressure", results.units)
    lowest = float(minima.loc[below[0], "min_pressure_psi"])
    model = results.cavitation_model or "the cavitation model that ran"
    return (
        f"Warning: pressures inside {len(below)} pipe(s) fall below the vapour pressure "
        f"{from_us(vapour, 'pressure', units):.2f} {p}, down to {from_us(lowest, 'pressure', units):.2f} {p} "
        f"({_listed(below)}): {model} tests only the nodes for vapour, so between nodes these pressures are not "
        "physical; the water column parts there (DGCM follows a cavity at every grid point)"
    )


def _listed(ids: list[str]) -> str:
    more = f" and {len(ids) - MAX_LISTED_NODES} more" if len(ids) > MAX_LISTED_NODES else ""
    return ", ".join(ids[:MAX_LISTED_NODES]) + more


def result_lines(results: Results) -> list[str]:
    envelope = results.envelope(units=US)
    surges = results.surges(units=US).head(TOP)
    surges = surges.join(envelope[["max_head_time_s", "min_head_time_s"]])
    lowest = lowest_node_pressures(results).head(TOP)
    lines = [
        "",
        f"Largest surges (head moved farthest from its start, top {min(TOP, len(surges))}):",
        _table(
            table_in_units(
                surges[
                    ["initial_head_ft", "max_head_ft", "max_head_time_s", "min_head_ft", "min_head_time_s", "surge_ft"]
                ],
                results.units,
            )
        ),
        "",
        f"Lowest pressures at nodes (top {min(TOP, len(lowest))}; {HELD_HEAD_NOTE}):",
        _table(
            table_in_units(
                lowest[["min_pressure_psi", "min_pressure_time_s", "min_head_ft", "max_pressure_psi"]], results.units
            )
        ),
        "",
    ]
    pipes = results.pipe_minima(units=US) if results.scenario is not None else None
    if pipes is not None and len(pipes):
        pipe_id, row = pipes.index[0], pipes.iloc[0]
        units, links = results.units, user_links(results.scenario_for("naming the user's links"))
        # A connecting pipe the import added is said as the user's link, at the distance along it.
        distance = row["distance_ft"] + (links[pipe_id].offset if pipe_id in links else 0.0)
        lines.append(
            f"Lowest pressure inside pipes (every grid point): "
            f"{from_us(row['min_pressure_psi'], 'pressure', units):.2f} {unit('pressure', units)} in "
            f"{link_words(links, pipe_id)} at {from_us(distance, 'length', units):,.0f} {unit('length', units)}, "
            f"t = {row['min_pressure_time_s']:g} s"
        )
    warning = below_vapour_line(results)
    return lines + vapour_lines(results) + ([warning] if warning else [])


def device_lines(results: Results) -> list[str]:
    """One line per series of each protection device: its settings and the extremes of the series."""
    devices = results.devices()
    if not len(devices):
        return []
    lines = ["", "Protection devices:"]
    for row in devices.itertuples():
        lines.append(
            f"  {row.device} {row.node} ({row.settings}): {row.quantity} {row.minimum:.4g} .. {row.maximum:.4g} "
            f"{row.unit}"
        )
    return lines


def summary(scenario: Scenario, run_args: Mapping[str, Any], grid: Report, steady: Report, results: Results) -> str:
    """The summary printed after a run, as one string."""
    lines = (
        network_lines(scenario) + model_lines(scenario, run_args) + grid_and_steady_lines(grid, steady, results.units)
    )
    lines += result_lines(results)
    lines += device_lines(results)
    return "\n".join(lines)
