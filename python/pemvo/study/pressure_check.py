"""The check of a run's envelopes against pressure limits (`pemvo.model.limits`).

The check reads the solver's envelopes. Inside a pipe the pressure at each grid point is its highest or lowest
head less the elevation of the straight profile the solver puts the pipe on (`Results.pipe_profiles`: the end
nodes' elevations, except that an end at a Tank or PressureBoundary, whose elevation is where its head is
measured from, lies level with the other end). A node is checked by its own envelope against the strictest
maximum of the pipes it joins; a Tank or PressureBoundary is not checked itself, since its pressure says
nothing of a pipe wall, but the pipes leaving it are.

Each row also says whether its limit was broken already in the steady state the run starts from (the pipe's
steady heads on the same profile, a node's head at the start): such a limit is not a transient's doing. A
pipe that an import or a line valve made out of a user's link names that link ("link") and the distance
along it, so that a breach in a connecting pipe is reported where the user can find it.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING, Any

import numpy as np
import pandas as pd

from ..model.limits import Limits
from ..model.units import FT_PER_PSI, US, from_us, table_in_units, unit
from ..sim.profile import HELD_HEAD_TYPES
from ..sim.user_links import user_link_nodes, user_links

if TYPE_CHECKING:
    from ..sim.results import Results

CHECK_COLUMNS = (
    "element",
    "id",
    "bound",
    "pressure_psi",
    "limit_psi",
    "margin_psi",
    "ok",
    "time_s",
    "distance_ft",
    "steady_breach",
    "link",
    "link_kind",
    "link_distance_ft",
)
BOUNDS = {"max": "maximum", "min": "minimum"}
MAX_LISTED = 20


def check_pressures(results: Results, limits: Limits | None = None, units: str | None = None) -> pd.DataFrame:
    """The check of `results` against `limits` (default: the scenario's, else `Limits()`): one row per pipe
    and node and bound, in `units` (default the results'); see `Results.check`."""
    table = _check_us(results, limits)
    units = results.units if units is None else units
    converted = table_in_units(table, units)
    converted.attrs.update(table.attrs)
    converted.attrs["limits"] = table.attrs["resolved"].describe(units)
    return converted


def _check_us(results: Results, limits: Limits | None) -> pd.DataFrame:
    scenario = results.scenario
    if scenario is None:
        raise ValueError("a check of pressure limits needs the scenario the results came from")
    if limits is None:
        limits = getattr(scenario, "limits", None) or Limits()
    resolved = limits.resolved(scenario, results.p_vapor_psi())
    data = results.data
    # Results still leaves these two methods unannotated.
    envelope = results.envelope(units=US)
    inside = all(key in data for key in ("pipe_head_max", "pipe_head_min", "pipe_head_max_time", "pipe_head_min_time"))
    profiles = results.pipe_profiles()
    links = user_links(scenario)
    inner_nodes = user_link_nodes(scenario, links)
    rows: list[tuple[Any, ...]] = []

    def add(
        element: str,
        item: str,
        bound: str,
        pressure: float,
        limit: float,
        time: float,
        distance: float,
        steady: float,
    ) -> None:
        margin = limit - pressure if bound == "max" else pressure - limit
        steady_margin = limit - steady if bound == "max" else steady - limit
        link = (links if element == "pipe" else inner_nodes).get(item)
        rows.append(
            (
                element,
                item,
                bound,
                float(pressure),
                float(limit),
                float(margin),
                bool(margin >= 0.0),
                float(time),
                float(distance),
                bool(steady_margin < 0.0),
                item if link is None else link.id,
                ("pipe" if element == "pipe" else "node") if link is None else link.kind,
                float(distance) if link is None else link.offset + (0.0 if element == "node" else float(distance)),
            )
        )

    for record in scenario.pipes:
        if inside and record.id in data["pipe_head_max"]:
            highest = np.asarray(data["pipe_head_max"][record.id], dtype=float)
            lowest = np.asarray(data["pipe_head_min"][record.id], dtype=float)
            high_time = np.asarray(data["pipe_head_max_time"][record.id], dtype=float)
            low_time = np.asarray(data["pipe_head_min_time"][record.id], dtype=float)
        else:
            # Without the envelope inside pipes, a pipe is seen at its end nodes.
            ends = envelope.reindex([record.from_node, record.to_node])
            highest, lowest = ends["max_head_ft"].to_numpy(), ends["min_head_ft"].to_numpy()
            high_time, low_time = ends["max_head_time_s"].to_numpy(), ends["min_head_time_s"].to_numpy()
        if not len(highest) or np.isnan(highest).all():
            continue
        profile = profiles[record.id]
        fraction = np.linspace(0.0, 1.0, len(highest))
        elevation = profile.elevation(len(highest))
        distance = fraction * record.length
        steady = (profile.initial_head - profile.elevation(len(profile.initial_head))) / FT_PER_PSI
        if record.id in resolved.max_psi:
            pressure = (highest - elevation) / FT_PER_PSI
            at = int(np.nanargmax(pressure))
            add(
                "pipe",
                record.id,
                "max",
                pressure[at],
                resolved.max_psi[record.id],
                high_time[at],
                distance[at],
                steady.max(),
            )
        pressure = (lowest - elevation) / FT_PER_PSI
        at = int(np.nanargmin(pressure))
        add("pipe", record.id, "min", pressure[at], resolved.min_psi, low_time[at], distance[at], steady.min())

    joined: dict[str, list[float]] = {}
    for record in scenario.pipes:
        if record.id in resolved.max_psi:
            for end in (record.from_node, record.to_node):
                joined.setdefault(end, []).append(resolved.max_psi[record.id])
    start_heads = results.initial_heads()
    for node in scenario.nodes:
        if node.type in HELD_HEAD_TYPES or node.id not in envelope.index:
            continue
        row = envelope.loc[node.id]
        steady = (start_heads.get(node.id, math.nan) - node.elevation) / FT_PER_PSI
        if node.id in joined and not math.isnan(row["max_pressure_psi"]):
            add(
                "node",
                node.id,
                "max",
                row["max_pressure_psi"],
                min(joined[node.id]),
                row["max_pressure_time_s"],
                math.nan,
                steady,
            )
        if not math.isnan(row["min_pressure_psi"]):
            add(
                "node",
                node.id,
                "min",
                row["min_pressure_psi"],
                resolved.min_psi,
                row["min_pressure_time_s"],
                math.nan,
                steady,
            )

    table = pd.DataFrame(rows, columns=list(CHECK_COLUMNS))
    table.attrs["passed"] = bool(table["ok"].all())
    table.attrs["resolved"] = resolved
    return table


def violations(table: pd.DataFrame) -> pd.DataFrame:
    """The rows of a check that break their limit, the largest excess first."""
    margin = next(name for name in table.columns if name.startswith("margin_"))
    return table[~table["ok"].astype(bool)].sort_values(margin, kind="stable")


def worst(table: pd.DataFrame, bound: str) -> pd.Series | None:
    """The row of a check (US units) with the smallest margin to the given bound ("max" or "min"), or None."""
    rows = table[table["bound"] == bound]
    if not len(rows):
        return None
    return rows.loc[rows["margin_psi"].idxmin()]


def where(row: pd.Series, units: str = US) -> str:
    """Where a check's row lies, in words: "pipe P3 at 1,200 ft" or "node J4"; a pipe or node that stands for
    part of a user's link by that link and the distance along it ("pipe 125 at 3,120 ft", "valve V1 at 12 ft",
    "pipe 125 at 1,560 ft (node 125_valve)")."""
    link = row.get("link")
    if row["element"] == "node" and (link is None or link == row["id"] or row.get("link_kind") == "node"):
        return f"node {row['id']}"
    if link is None or (isinstance(link, float) and math.isnan(link)):
        link, distance = row["id"], row["distance_ft"]
    else:
        distance = row["link_distance_ft"]
    kind = row.get("link_kind") or "pipe"
    at = f"{kind} {link} at {from_us(distance, 'length', units):,.0f} {unit('length', units)}"
    # A node inside the user's link (a line valve, its joints) is named by the link and then by its own id.
    return f"{at} (node {row['id']})" if row["element"] == "node" else at


# A margin is shown to one decimal, or to as many more (up to this) as it takes not to read as nothing: a limit
# broken by 0.004 psi is broken, and "by 0.0 psi" would hide it.
MOST_MARGIN_DECIMALS = 4


def margin_decimals(margin: float) -> int:
    """The decimals that show `margin` as other than zero: 1, or more for a margin below 0.05 (at most
    MOST_MARGIN_DECIMALS; 1 for a margin of exactly 0 or NaN)."""
    decimals = 1
    while decimals < MOST_MARGIN_DECIMALS and margin != 0.0 and round(abs(margin), decimals) == 0.0:
        decimals += 1
    return decimals


def breach(row: pd.Series, units: str = US) -> str:
    """A row of a check (US units) that breaks its limit, in words; the pressure and the excess with the
    decimals that show the excess (`margin_decimals`)."""
    p = unit("pressure", units)
    pressure, limit, margin = (
        from_us(row[name], "pressure", units) for name in ("pressure_psi", "limit_psi", "margin_psi")
    )
    side = "above" if row["bound"] == "max" else "below"
    steady = " (already in the steady state)" if bool(row.get("steady_breach", False)) else ""
    digits = margin_decimals(margin)
    return (
        f"{where(row, units)}: {pressure:.{digits}f} {p} at t = {row['time_s']:g} s, {side} its "
        f"{BOUNDS[row['bound']]} {limit:g} {p} by {-margin:.{digits}f} {p}{steady}"
    )


def check_figures(table: pd.DataFrame) -> dict[str, Any]:
    """A check (US units) in the few figures of a sweep row: whether every limit holds, and the smallest
    margin to each bound with where it lies."""
    row: dict[str, Any] = {"meets_limits": bool(table["ok"].all())}
    for bound in BOUNDS:
        found = worst(table, bound)
        row[f"{bound}_margin_psi"] = math.nan if found is None else float(found["margin_psi"])
        row[f"{bound}_margin_at"] = None if found is None else where(found)
    return row


CHECK_FIGURES = ("meets_limits", "max_margin_psi", "max_margin_at", "min_margin_psi", "min_margin_at")


def limit_check_lines(table: pd.DataFrame, units: str = US) -> list[str]:
    """The lines a run prints about its limits: the limits, then every breach (the first MAX_LISTED)."""
    broken = violations(table)
    lines = [
        f"Pressure limits: {table.attrs['resolved'].describe(units)}: "
        + (
            "every pipe and node holds them"
            if not len(broken)
            else f"{len(broken)} broken (pipes and nodes, largest excess first):"
        )
    ]
    lines += [f"  {breach(row, units)}" for _, row in broken.head(MAX_LISTED).iterrows()]
    if len(broken) > MAX_LISTED:
        lines.append(f"  ... {len(broken) - MAX_LISTED} more")
    return lines
