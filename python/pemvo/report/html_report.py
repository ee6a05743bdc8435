"""One self-contained HTML file that hands a run over and opens without a network: the event and the verdict
against the limits with the network map on the first screen, the moving profile along a path, the time series
of nodes and devices, tables of extremes that sort and filter, and the facts and checks of the run. Plotly's
script is embedded once.

Every text that comes from the user's files (ids, titles, notes, warnings) is HTML-escaped."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from html import escape
from pathlib import Path
from typing import TYPE_CHECKING, Any

from ..model.units import US, unit
from ..sim.paths import path_nodes
from .interactive.extremes import node_extremes, pipe_extremes
from .interactive.figures import figure_div, plotly_script
from .interactive.network_map import network_map
from .interactive.profile_view import profile_figure
from .interactive.sections import (
    checks_section,
    device_section,
    node_table,
    notes_section,
    pipe_table,
    row_anchor,
    run_facts_section,
    verdict,
)
from .interactive.series_view import device_figures, head_figure, stopped_sides
from .interactive.tables import SCRIPT
from .plots import describe_event, largest_surge_nodes
from .pre_run import grid_report, steady_report
from .summary import below_vapour_line

if TYPE_CHECKING:
    from ..model.limits import Limits
    from ..sim.results import Results
    from .pre_run import Report

STYLE = """
body { font-family: sans-serif; margin: 1.2em auto; max-width: 1200px; padding: 0 1em; color: #222; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; border-bottom: 1px solid #ccc; margin-top: 1.6em; }
nav a { margin-right: 1em; } .note { color: #555; } .warning { color: #a33; }
.verdict { border-left: 6px solid #999; padding: 0.2em 1em; background: #fafafa; }
.verdict h2 { border: none; margin-top: 0.4em; }
.pass { color: #1b7f3b; } .fail { color: #b3261e; }
.table-box { max-height: 420px; overflow: auto; border: 1px solid #ddd; }
table { border-collapse: collapse; font-size: 0.82em; width: 100%; }
th, td { border-bottom: 1px solid #eee; padding: 2px 8px; text-align: left; white-space: nowrap; }
th { position: sticky; top: 0; background: #f0f0f0; cursor: pointer; user-select: none; }
th[aria-sort=ascending]::after { content: " ▲"; } th[aria-sort=descending]::after { content: " ▼"; }
td.n { text-align: right; font-variant-numeric: tabular-nums; } tr:target { background: #fff3b0; }
.table-tools { margin: 0.4em 0; } input.filter { padding: 3px 6px; width: 16em; }
dl { display: grid; grid-template-columns: max-content auto; gap: 2px 16px; } dt { font-weight: bold; }
details { margin: 0.6em 0; } summary { cursor: pointer; font-weight: bold; }
"""


def render_report(
    results: Results,
    path: Sequence[str] | None = None,
    grid: Report | None = None,
    steady: Report | None = None,
    run_args: Mapping[str, Any] | None = None,
    limits: Limits | None = None,
) -> str:
    """The report as one HTML string. `path`: pipes of the profile (default: from the event to the far end);
    `grid`, `steady`: the reports of the run's scenario (made here when not given); `run_args`: the run's
    arguments (default: those the results ran with, `Results.run_args`); `limits`: pressure limits
    to check the run against (default: the scenario's, else the minimum of vapour pressure plus a margin)."""
    scenario = results.scenario_for("a report")
    run_args = dict(results.run_args if run_args is None else run_args)
    grid = grid_report(scenario) if grid is None else grid
    steady = steady_report(scenario) if steady is None else steady
    units = results.units
    name = scenario.title or scenario.source or "network"
    event = describe_event(scenario)
    events = results.event_nodes()

    check = results.check(scenario.limits if limits is None else limits, units=US)
    pipes = pipe_extremes(results, check)
    nodes = node_extremes(results)
    anchors = {("pipe", pipe_id): row_anchor("pipe", k) for k, pipe_id in enumerate(pipes.index)}
    anchors.update({("node", node_id): row_anchor("node", k) for k, node_id in enumerate(nodes.index)})
    vapour = [str(node_id) for node_id in nodes.index[nodes["cavitation"].astype(bool)]]

    parts = [f"<h1>Transient report: {escape(name)}</h1>"]
    parts.append(f"<p><strong>Event:</strong> {escape(event)}</p>" if event else "<p>No scheduled event.</p>")
    parts.append(
        f'<p class="note">Units: {unit("length", units)}, {unit("pressure", units)} (gauge), '
        f"{unit('flow', units)}, s. "
        '<nav><a href="#map">map</a><a href="#profile">profile</a><a href="#series">time series</a>'
        '<a href="#tables">tables</a><a href="#run">run</a></nav></p>'
    )
    parts.append(verdict(check, units, anchors, vapour, results.vapour_pipes(), below_vapour_line(results)))
    parts.append('<section id="map">' + figure_div(network_map(results, pipes, nodes, units, events), "map-plot"))
    parts.append("</section>")

    pipe_ids = list(path) if path else results.event_path()
    if pipe_ids:
        resolved = check.attrs["resolved"]
        ends, _ = path_nodes(scenario, pipe_ids)
        route = "Chosen path from" if path else "Path from the event at" if events else "Longest route, from"
        parts.append(
            '<section id="profile"><h2>Profile along the path</h2>'
            f"<p>{route} {escape(ends[0])} to {escape(ends[-1])}: {len(pipe_ids)} pipes. "
            "The slider and ▶ move the head line through the recorded instants (at the recorded nodes).</p>"
            + figure_div(profile_figure(results, pipe_ids, resolved), "profile-plot")
            + "</section>"
        )

    parts.append('<section id="series"><h2>Time series</h2>')
    # The event's node and the nodes either side of it, against which a·ΔV/g is drawn, then the largest surges.
    near_event = (
        [node_id for node_id in events[:1]] + [side for side, _ in stopped_sides(scenario, events[0])] if events else []
    )
    shown = list(
        dict.fromkeys(
            [node_id for node_id in near_event if node_id in results.data["node_head"]] + largest_surge_nodes(results)
        )
    )[:6]
    if shown:
        parts.append(figure_div(head_figure(results, shown, events), "heads-plot"))
    for series_name, figure in device_figures(results):
        parts.append(figure_div(figure, f"series-{series_name}"))
    parts.append("</section>")

    parts.append('<section id="tables">')
    parts.append(device_section(results.devices()))
    elevations = {record.id: float(record.elevation) for record in scenario.nodes}
    parts.append(pipe_table(pipes, elevations, units, anchors))
    surges = results.surges(units=US)["surge_ft"]
    parts.append(node_table(nodes, surges, units, anchors))
    parts.append("</section>")

    parts.append('<section id="run">' + run_facts_section(results, scenario, run_args))
    parts.append(checks_section(grid, steady, units))
    parts.append(notes_section(scenario) + "</section>")

    title = escape(f"{name}: transient report")
    return (
        f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{title}</title>'
        f'<meta name="viewport" content="width=device-width, initial-scale=1">'
        f"<style>{STYLE}</style><script>{plotly_script()}</script></head><body>\n"
        + "\n".join(parts)
        + f"\n<script>{SCRIPT}</script>\n</body></html>\n"
    )


def write_report(results: Results, target: str | Path, **options: Any) -> str | Path:
    """Write the report of `results` to the file `target`; options as for `render_report`."""
    text = render_report(results, **options)
    with open(target, "w", encoding="utf-8") as out:
        out.write(text)
    return target
