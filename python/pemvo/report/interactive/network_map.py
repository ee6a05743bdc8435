"""The network map: every pipe drawn where the file draws it, coloured by its highest pressure, its lowest
pressure or its margin to the limits (a switch above the map), the devices with their own symbols, and a
hover on each pipe and node with its extreme, when and where it happened."""

from __future__ import annotations

import math
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np

from ...model.units import from_us, unit
from ...study.pressure_check import margin_decimals
from .figures import base_layout, label, plotly, quantity
from .layout import node_positions

if TYPE_CHECKING:
    import pandas as pd

    from ...model.scenario import Scenario
    from ...sim.results import Results

# Each colour is a band of values, drawn as one line trace: Plotly gives a line one colour.
BANDS = 9
# Symbols of the devices; plain junctions are small dots.
SYMBOLS = {
    "Tank": "square",
    "Pump": "triangle-right",
    "Turbine": "triangle-left",
    "Valve": "bowtie",
    "CheckValve": "hourglass",
    "AirValve": "triangle-up",
    "SurgeTank": "square-open",
    "Standpipe": "square-open",
    "HydropneumaticTank": "circle-x",
    "FeedTank": "square-x",
    "ReliefValve": "star-triangle-up",
    "PressureBoundary": "diamond-wide",
}
DEFAULT_DEVICE_SYMBOL = "diamond"


def colourings(pipes: Any, units: str) -> list[tuple[str, str, Any, str, bool]]:
    """What the switch offers: (button label, colour-bar title, value per pipe in the report's units,
    colour scale, whether the scale is centred on zero)."""
    p = unit("pressure", units)
    return [
        ("Highest pressure", f"highest ({p})", from_us(pipes["max_pressure_psi"], "pressure", units), "Turbo", False),
        ("Lowest pressure", f"lowest ({p})", from_us(pipes["min_pressure_psi"], "pressure", units), "Turbo_r", False),
        ("Margin to limits", f"margin ({p})", from_us(pipes["margin_psi"], "pressure", units), "RdYlGn", True),
    ]


def _range(values: np.ndarray, centred: bool) -> tuple[float, float]:
    finite = values[np.isfinite(values)]
    if not len(finite):
        return 0.0, 1.0
    low, high = float(finite.min()), float(finite.max())
    if centred:
        reach = max(abs(low), abs(high), 1e-9)
        return -reach, reach
    return (low, high) if high > low else (low - 1.0, high + 1.0)


def _line(positions: dict[str, Any], vertices: dict[str, Any], record: Any) -> list[Any]:
    return [positions[record.from_node], *vertices.get(record.id, []), positions[record.to_node]]


def _pipe_hover(pipe_id: str, row: Any, units: str, length: str) -> str:
    def at(which: str) -> str:
        return (
            f"t = {row[f'{which}_time_s']:g} s, {from_us(row[f'{which}_distance_ft'], 'length', units):,.0f} "
            f"{length} from {label(row['from_node'])}"
        )

    margin = row["margin_psi"]
    shown = (
        ""
        if math.isnan(margin)
        else quantity(margin, "pressure", units, margin_decimals(from_us(margin, "pressure", units)))
    )
    return (
        f"<b>pipe {label(pipe_id)}</b><br>highest {quantity(row['max_pressure_psi'], 'pressure', units)} "
        f"({at('max')})<br>lowest {quantity(row['min_pressure_psi'], 'pressure', units)} ({at('min')})"
        + (f"<br>margin to limits {shown}" if shown else "")
    )


def network_map(
    results: Results, pipes: pd.DataFrame, nodes: pd.DataFrame, units: str, event_nodes: Sequence[str] = ()
) -> Any:
    """The map as a Plotly figure. `pipes`: `pipe_extremes`; `nodes`: `node_extremes` (US units)."""
    go = plotly()
    from plotly.colors import sample_colorscale

    scenario = results.scenario_for("a network map")
    positions, drawn = node_positions(scenario)
    vertices = getattr(scenario, "vertices", {}) if drawn else {}
    records = [record for record in scenario.pipes if record.id in pipes.index]
    length = unit("length", units)
    hover = [_pipe_hover(record.id, pipes.loc[record.id], units, length) for record in records]
    points = []
    for record in records:
        line = np.asarray(_line(positions, vertices, record), dtype=float)
        points.append(line[len(line) // 2] if len(line) > 2 else line.mean(axis=0))
    middles = np.asarray(points, dtype=float).reshape(-1, 2)

    figure = go.Figure()
    visible_sets = []
    for k, (_, title, shown, scale, centred) in enumerate(colourings(pipes.loc[[r.id for r in records]], units)):
        values = np.asarray(shown, dtype=float)
        low, high = _range(values, centred)
        band = np.clip(((values - low) / (high - low) * BANDS).astype(int, copy=False), 0, BANDS - 1)
        band[~np.isfinite(values)] = -1
        colours = sample_colorscale(scale, [(b + 0.5) / BANDS for b in range(BANDS)])
        indices = []
        for b in [-1, *range(BANDS)]:
            xs: list[float | None] = []
            ys: list[float | None] = []
            for record, in_band in zip(records, band == b):
                if in_band:
                    bent = _line(positions, vertices, record)
                    xs += [x for x, _ in bent] + [None]
                    ys += [y for _, y in bent] + [None]
            if not xs:
                continue
            indices.append(len(figure.data))
            figure.add_trace(
                go.Scatter(
                    x=xs,
                    y=ys,
                    mode="lines",
                    line={"color": "#bbbbbb" if b < 0 else colours[b], "width": 3},
                    hoverinfo="skip",
                    showlegend=False,
                    visible=k == 0,
                    meta=f"pipes-{k}",
                )
            )
        # Hover and colour bar: a marker at the middle of each pipe, coloured by the same value.
        indices.append(len(figure.data))
        figure.add_trace(
            go.Scatter(
                x=middles[:, 0],
                y=middles[:, 1],
                mode="markers",
                marker={
                    "size": 5,
                    "opacity": 0.8,
                    "color": values,
                    "colorscale": scale,
                    "cmin": low,
                    "cmax": high,
                    "line": {"width": 0.5, "color": "#555"},
                    "colorbar": {"title": {"text": title}, "thickness": 14},
                },
                hovertext=hover,
                hoverinfo="text",
                showlegend=False,
                visible=k == 0,
                meta=f"pipe-values-{k}",
            )
        )
        visible_sets.append(indices)
    first_node_trace = len(figure.data)
    _add_nodes(figure, go, scenario, positions, nodes, units, event_nodes)
    always = list(range(first_node_trace, len(figure.data)))
    buttons = []
    for k, (name, *_rest) in enumerate(colourings(pipes.iloc[:0], units)):
        shown = set(visible_sets[k]) | set(always)
        buttons.append(
            {"label": name, "method": "restyle", "args": [{"visible": [i in shown for i in range(len(figure.data))]}]}
        )
    layout = base_layout("Network map" + ("" if drawn else " (laid out from the connections)"), 620)
    layout.update(
        xaxis={"visible": False},
        yaxis={"visible": False, "scaleanchor": "x", "scaleratio": 1},
        updatemenus=[
            {"type": "buttons", "direction": "right", "x": 0.01, "y": 1.0, "xanchor": "left", "buttons": buttons}
        ],
        margin={"l": 10, "r": 10, "t": 80, "b": 10},
        legend={"orientation": "h", "y": 0.0, "x": 0.0, "bgcolor": "rgba(255,255,255,0.7)"},
    )
    layout["title"]["y"] = 0.98
    figure.update_layout(**layout)
    return figure


def _add_nodes(
    figure: Any,
    go: Any,
    scenario: Scenario,
    positions: dict[str, Any],
    nodes: pd.DataFrame,
    units: str,
    event_nodes: Sequence[str],
) -> None:
    """Junctions as small dots (hover only), each kind of device as its own symbol in the legend."""
    kinds: dict[str, list[Any]] = {}
    for record in scenario.nodes:
        kinds.setdefault(record.type, []).append(record)
    for kind, members in kinds.items():
        hover = []
        for record in members:
            text = f"<b>{label(kind)} {label(record.id)}</b><br>elevation {quantity(record.elevation, 'length', units)}"
            if record.id in nodes.index:
                row = nodes.loc[record.id]
                if not math.isnan(row["max_pressure_psi"]):
                    high = quantity(row["max_pressure_psi"], "pressure", units)
                    low = quantity(row["min_pressure_psi"], "pressure", units)
                    text += (
                        f"<br>highest {high} at t = {row['max_pressure_time_s']:g} s"
                        f"<br>lowest {low} at t = {row['min_pressure_time_s']:g} s"
                    )
                    if row["cavitation"]:
                        text += "<br>reached vapour pressure"
            hover.append(text)
        junction = kind == "Junction"
        figure.add_trace(
            go.Scatter(
                x=[positions[record.id][0] for record in members],
                y=[positions[record.id][1] for record in members],
                mode="markers",
                name=f"{kind} ({len(members)})",
                marker={
                    "symbol": "circle" if junction else SYMBOLS.get(kind, DEFAULT_DEVICE_SYMBOL),
                    "size": 4 if junction else 13,
                    "color": "#666666" if junction else "#1f3a93",
                    "line": {"width": 1, "color": "white"},
                },
                hovertext=hover,
                hoverinfo="text",
                showlegend=not junction,
                meta="nodes",
            )
        )
    marked = [node_id for node_id in event_nodes if node_id in positions]
    if marked:
        figure.add_trace(
            go.Scatter(
                x=[positions[node_id][0] for node_id in marked],
                y=[positions[node_id][1] for node_id in marked],
                mode="markers",
                name="event",
                marker={"symbol": "circle-open", "size": 24, "color": "#d62728", "line": {"width": 3}},
                hovertext=[f"event at {label(node_id)}" for node_id in marked],
                hoverinfo="text",
                meta="nodes",
            )
        )
