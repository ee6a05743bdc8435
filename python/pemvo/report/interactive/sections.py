"""The text of the report: the verdict against the limits, the facts of the run, the grid and steady checks,
the import's notes, and the tables of extremes per pipe and per node. Every text from the user's files is
escaped here."""

from __future__ import annotations

import datetime
import math
from collections.abc import Iterable, Mapping, Sequence
from html import escape
from typing import TYPE_CHECKING, Any

import pandas as pd

from ...model.units import from_us, unit
from ...study.pressure_check import breach, margin_decimals, violations
from ..run_facts import run_facts
from ..summary import grid_and_steady_lines
from .tables import cell, sortable_table

if TYPE_CHECKING:
    from ...model.scenario import Scenario
    from ...sim.results import Results
    from ..pre_run import Report

# Breaches on the first screen; the tables hold every one.
FIRST_SCREEN_BREACHES = 5


def items(pairs: Iterable[tuple[object, object]]) -> str:
    return "<dl>" + "".join(f"<dt>{escape(str(k))}</dt><dd>{escape(str(v))}</dd>" for k, v in pairs) + "</dl>"


def row_anchor(element: str, index: int) -> str:
    return f"{element}-row-{index}"


def verdict(
    check: pd.DataFrame,
    units: str,
    anchors: Mapping[tuple[str, str], str],
    vapour_nodes: list[str],
    vapour_pipes: Sequence[str] = (),
    below_vapour: str | None = None,
) -> str:
    """The limits and whether the run holds them; where not, the worst breaches by the user's ids, each linked
    to its row in the tables below."""
    broken = violations(check)
    # The check may be in other units than the report's: its limits are said again in the report's.
    described = check.attrs["resolved"].describe(units)
    parts = ['<section class="verdict" id="limits"><h2>Pressure limits</h2>']
    parts.append(f"<p>{escape(described[:1].upper() + described[1:])}; inside pipes at every grid point.</p>")
    if not len(broken):
        parts.append('<p class="pass"><strong>Pass.</strong> Every pipe and node holds them.</p>')
    else:
        parts.append(f'<p class="fail"><strong>{len(broken)} broken</strong> (largest excess first):</p><ul>')
        for _, row in broken.head(FIRST_SCREEN_BREACHES).iterrows():
            anchor = anchors.get((row["element"], row["id"]))
            text = escape(breach(row, units))
            parts.append(f'<li><a href="#{anchor}">{text}</a></li>' if anchor else f"<li>{text}</li>")
        parts.append("</ul>")
        if len(broken) > FIRST_SCREEN_BREACHES:
            parts.append(
                f'<p class="note">{len(broken) - FIRST_SCREEN_BREACHES} more: sort the tables below by margin.</p>'
            )
    reached = [(what, ids) for what, ids in (("node(s)", vapour_nodes), ("pipe(s)", vapour_pipes)) if ids]
    for what, ids in reached:
        shown = ", ".join(ids[:10]) + (f" and {len(ids) - 10} more" if len(ids) > 10 else "")
        parts.append(f"<p>Vapour pressure reached at {len(ids)} {what}: {escape(shown)}.</p>")
    if not reached:
        parts.append("<p>Vapour pressure is not reached at any node or grid point.</p>")
    if below_vapour:
        parts.append(f'<p class="warning">{escape(below_vapour)}.</p>')
    parts.append("</section>")
    return "".join(parts)


def run_facts_section(results: Results, scenario: Scenario, run_args: Mapping[str, Any]) -> str:
    units = results.units
    kinds = pd.Series([record.type for record in scenario.nodes], dtype=object).value_counts()
    facts = run_facts(scenario, run_args)
    dt = facts.dt
    span = facts.span(float(results.time[-1]) if len(results.time) else 0.0)
    span += f" ({facts.overrun()})" if facts.overrun() else ""
    # What was kept is read from the time axis, so that loaded results say it too.
    every = round((results.time[1] - results.time[0]) / dt) if len(results.time) > 1 else facts.record_every
    length = unit("length", units)
    return "<h2>Network and model</h2>" + items(
        [
            ("Source", scenario.source or "(built in Python)"),
            ("Nodes", f"{len(scenario.nodes)} (" + ", ".join(f"{n} {kind}" for kind, n in kinds.items()) + ")"),
            (
                "Pipes",
                f"{len(scenario.pipes)}, "
                f"{from_us(sum(p.length for p in scenario.pipes), 'length', units):,.0f} {length} in all",
            ),
            (
                "Simulated",
                f"{span}; series keep every {every}th step ({len(results.time)} rows)"
                if every > 1
                else f"{span}; series keep every step",
            ),
            ("Friction", facts.friction),
            ("Cavitation model", facts.cavitation_model),
            ("Demand model", facts.demand_model),
            ("Vapour pressure", facts.vapour_pressure(units)),
            ("Written", f"{datetime.datetime.now():%Y-%m-%d %H:%M}"),
        ]
    )


def _warnings(report: Report) -> str:
    if not report.warnings:
        return "<p>No warnings.</p>"
    return "<ul>" + "".join(f'<li class="warning">{escape(text)}</li>' for text in report.warnings) + "</ul>"


def checks_section(grid: Report, steady: Report, units: str) -> str:
    """The grid and steady-start checks in a few lines, their warnings folded."""
    lines = [
        line.strip()
        for line in grid_and_steady_lines(grid, steady, units)
        if not line.strip().startswith(("warning:", "..."))
    ]
    count = len(grid.warnings) + len(steady.warnings)
    return (
        "<h2>Grid and steady start</h2><ul>"
        + "".join(f"<li>{escape(line)}</li>" for line in lines)
        + f"</ul><details><summary>Grid and steady-start warnings ({count})</summary>"
        + "<h3>Grid warnings</h3>"
        + _warnings(grid)
        + "<h3>Steady-start warnings</h3>"
        + _warnings(steady)
        + "</details>"
    )


def notes_section(scenario: Scenario) -> str:
    if not scenario.notes:
        return ""
    return (
        f'<details class="notes"><summary>Notes of the import ({len(scenario.notes)})</summary><ul>'
        + "".join(f'<li class="note">{escape(note)}</li>' for note in scenario.notes)
        + "</ul></details>"
    )


def _number(value: Any) -> float:
    return float(value) if value is not None and not (isinstance(value, float) and math.isnan(value)) else math.nan


def margin_cell(margin: float) -> str:
    """A margin's cell, with the decimals that keep a limit broken by a hair from reading 0.0."""
    return cell(margin, margin_decimals(margin))


def pipe_table(
    pipes: pd.DataFrame, elevations: Mapping[str, float], units: str, anchors: Mapping[tuple[str, str], str]
) -> str:
    length, pressure = unit("length", units), unit("pressure", units)
    rows, ids = [], []
    for pipe_id, row in pipes.iterrows():
        rows.append(
            [
                cell(str(pipe_id)),
                cell(str(row["from_node"])),
                cell(str(row["to_node"])),
                cell(from_us(_number(row["length_ft"]), "length", units), 0),
                cell(from_us(elevations.get(row["from_node"], math.nan), "length", units)),
                cell(from_us(elevations.get(row["to_node"], math.nan), "length", units)),
                cell(from_us(_number(row["max_pressure_psi"]), "pressure", units)),
                cell(_number(row["max_time_s"]), 3),
                cell(from_us(_number(row["max_distance_ft"]), "length", units), 0),
                cell(from_us(_number(row["min_pressure_psi"]), "pressure", units)),
                cell(_number(row["min_time_s"]), 3),
                cell(from_us(_number(row["min_distance_ft"]), "length", units), 0),
                margin_cell(from_us(_number(row["margin_psi"]), "pressure", units)),
            ]
        )
        ids.append(anchors[("pipe", pipe_id)])
    headings = [
        "pipe",
        "from",
        "to",
        f"length ({length})",
        f"elev. from ({length})",
        f"elev. to ({length})",
        f"highest ({pressure})",
        "at t (s)",
        f"at ({length})",
        f"lowest ({pressure})",
        "at t (s)",
        f"at ({length})",
        f"margin ({pressure})",
    ]
    return "<h2>Extremes per pipe</h2>" + sortable_table("pipe-table", headings, rows, ids)


def node_table(nodes: pd.DataFrame, surges: pd.Series, units: str, anchors: Mapping[tuple[str, str], str]) -> str:
    length, pressure = unit("length", units), unit("pressure", units)
    rows, ids = [], []
    for node_id, row in nodes.iterrows():
        rows.append(
            [
                cell(str(node_id)),
                cell(str(row["type"])),
                cell(from_us(_number(row["elevation_ft"]), "length", units)),
                cell(from_us(_number(row["max_head_ft"]), "length", units)),
                cell(_number(row["max_head_time_s"]), 3),
                cell(from_us(_number(row["min_head_ft"]), "length", units)),
                cell(_number(row["min_head_time_s"]), 3),
                cell(from_us(_number(surges.get(node_id, math.nan)), "length", units)),
                cell(from_us(_number(row["max_pressure_psi"]), "pressure", units)),
                cell(from_us(_number(row["min_pressure_psi"]), "pressure", units)),
                cell(bool(row["cavitation"])),
            ]
        )
        ids.append(anchors[("node", node_id)])
    headings = [
        "node",
        "kind",
        f"elevation ({length})",
        f"highest head ({length})",
        "at t (s)",
        f"lowest head ({length})",
        "at t (s)",
        f"surge ({length})",
        f"highest pressure ({pressure})",
        f"lowest pressure ({pressure})",
        "vapour",
    ]
    return "<h2>Extremes per node</h2>" + sortable_table("node-table", headings, rows, ids)


def device_section(devices: pd.DataFrame) -> str:
    """The protection devices (`Results.devices()`): settings and the extremes of each device's series, already
    in the results' units; empty without devices."""
    if not len(devices):
        return ""
    rows = [
        [cell(str(row[name])) for name in ("node", "device", "settings", "quantity")]
        + [cell(float(row["minimum"]), 3), cell(float(row["maximum"]), 3), cell(str(row["unit"]))]
        for _, row in devices.iterrows()
    ]
    headings = ["node", "device", "settings", "series", "lowest", "highest", "unit"]
    return '<div id="devices"><h2>Protection devices</h2>' + sortable_table("device-table", headings, rows) + "</div>"
