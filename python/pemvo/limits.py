"""Pressure limits of a scenario, and the check of a run's envelopes against them.

A maximum allowable pressure belongs to a pipe: one value or pressure class for every pipe
(`max_pressure`), and single pipes their own (`pipes`). The minimum applies to every pipe and node: by
default the run's vapour pressure plus `vapour_margin` (2 psi unless given), so that a point where the water
column separates, or comes close to it, fails. Values are in the units of `Limits.units`, or, when it is
None, in those of the scenario they are checked against (psi, or kPa in SI).

The check reads the solver's envelopes. Inside a pipe the pressure at each grid point is its highest or lowest
head less the elevation of the straight profile the solver puts the pipe on (`preview_grid`'s
from_elevation and to_elevation: the end nodes' elevations, except that an end at a Tank or PressureBoundary,
whose elevation is where its head is measured from, lies level with the other end). A node is checked by
its own envelope against the strictest maximum of the pipes it joins; a Tank or PressureBoundary is not
checked itself, since its pressure says nothing of a pipe wall, but the pipes leaving it are.
"""

import math
from collections.abc import Mapping
from dataclasses import dataclass, field

import numpy as np
import pandas as pd

import _pemvo_moc as moc

from .pipe_table import read_pipe_table
from .pressure_classes import PressureClassError, class_name, class_pressure_psi
from .records import RUN_DEFAULTS, is_number
from .units import FT_PER_PSI, UNIT_SYSTEMS, US, from_us, table_in_units, to_us, unit

DEFAULT_VAPOUR_MARGIN_PSI = 2.0
FIELDS = ("max_pressure", "min_pressure", "vapour_margin", "pipes")
CHECK_COLUMNS = ("element", "id", "bound", "pressure_psi", "limit_psi", "margin_psi", "ok", "time_s",
                 "distance_ft")
BOUNDS = {"max": "maximum", "min": "minimum"}
# Their elevation is the datum of their head, not a point of a pipe wall.
UNCHECKED_NODE_TYPES = ("Tank", "PressureBoundary")
MAX_LISTED = 20


class LimitsError(ValueError):
    """Limits that do not fit the scenario: a value that is not a finite pressure, an unknown pressure class,
    a pipe the scenario does not have, or a minimum at or above a maximum."""


def _shown(value):
    return f"{type(value).__name__} {value!r}"


@dataclass
class Limits:
    """Pressure limits of a scenario.

    max_pressure: the maximum allowable pressure of every pipe, a number or a pressure class name
        (`pressure_classes.PRESSURE_CLASSES`, e.g. "DI-350", "PVC-DR18"); None: no maximum but the pipes'.
    min_pressure: the minimum pressure of every pipe and node; None: vapour pressure plus `vapour_margin`.
    pipes: {pipe id: number or class name}, each pipe's own maximum over `max_pressure`.
    vapour_margin: the margin above vapour pressure of the default minimum; None: 2 psi.
    units: "US" (psi) or "SI" (kPa) for the numbers above; None: those of the scenario checked.
    """

    max_pressure: object = None
    min_pressure: object = None
    pipes: dict = field(default_factory=dict)
    vapour_margin: object = None
    units: object = None

    def resolved(self, scenario):
        """The limits in psi for `scenario`, checked against it (`LimitsError`)."""
        units = self.units if self.units is not None else getattr(scenario, "units", US)
        if units not in UNIT_SYSTEMS:
            raise LimitsError(f"limits: units must be one of {', '.join(UNIT_SYSTEMS)}, got {_shown(units)}")
        every = None if self.max_pressure is None else _maximum("max_pressure", self.max_pressure, units)
        if not isinstance(self.pipes, Mapping):
            raise LimitsError(f"limits: pipes must be a mapping of pipe id to a pressure or pressure class, got "
                              f"{_shown(self.pipes)}")
        known = {record.id for record in scenario.pipes}
        own = {}
        for pipe_id, value in self.pipes.items():
            if pipe_id not in known:
                raise LimitsError(f"limits: pipes: no pipe '{pipe_id}' in the scenario")
            own[pipe_id] = _maximum(f"pipes.{pipe_id}", value, units)
        maxima = {record.id: own.get(record.id, every) for record in scenario.pipes}
        maxima = {pipe_id: value for pipe_id, value in maxima.items() if value is not None}
        p_vapor = float(scenario.run_args.get("p_vapor_psi", RUN_DEFAULTS["p_vapor_psi"]))
        if self.min_pressure is None:
            margin = (DEFAULT_VAPOUR_MARGIN_PSI if self.vapour_margin is None else
                      to_us(_number("vapour_margin", self.vapour_margin, low=0.0), "pressure", units))
            minimum, margin_psi = p_vapor + margin, margin
        else:
            minimum, margin_psi = to_us(_number("min_pressure", self.min_pressure), "pressure", units), None
        for pipe_id, value in maxima.items():
            if value <= minimum:
                shown = from_us(minimum, "pressure", units), from_us(value, "pressure", units)
                raise LimitsError(f"limits: the minimum pressure {shown[0]:g} {unit('pressure', units)} is not "
                                  f"below the maximum {shown[1]:g} of pipe '{pipe_id}'")
        return ResolvedLimits(maxima, minimum, p_vapor, margin_psi)

    def to_dict(self, units=US):
        """The limits in the layout of a scenario file's [limits] section, in `units` (only what is set)."""
        given = self.units or units
        out = {}

        def convert(value):
            if isinstance(value, str):
                return value
            return from_us(to_us(float(value), "pressure", given), "pressure", units)

        for name in ("max_pressure", "min_pressure", "vapour_margin"):
            value = getattr(self, name)
            if value is not None:
                out[name] = convert(value)
        if self.pipes:
            out["pipes"] = {pipe_id: convert(value) for pipe_id, value in self.pipes.items()}
        return out


@dataclass(frozen=True)
class ResolvedLimits:
    """Limits in psi: each pipe's maximum (only pipes that have one), the minimum, the run's vapour pressure
    and, when the minimum is the default, its margin above vapour."""

    max_psi: dict
    min_psi: float
    p_vapor_psi: float
    vapour_margin_psi: object = None

    def describe(self, units=US):
        """The limits in a line, in `units`."""
        p = unit("pressure", units)

        def shown(psi):
            return f"{from_us(psi, 'pressure', units):.4g} {p}"

        values = sorted(set(self.max_psi.values()))
        count = f"{len(self.max_psi)} pipe" + ("s" if len(self.max_psi) != 1 else "")
        if not values:
            top = "no maximum"
        elif len(values) == 1:
            top = f"maximum {shown(values[0])} ({count})"
        else:
            top = f"maximum {shown(values[0])} to {shown(values[-1])} by pipe ({count})"
        bottom = f"minimum {shown(self.min_psi)}"
        if self.vapour_margin_psi is not None:
            bottom += f" (vapour {shown(self.p_vapor_psi)} + {shown(self.vapour_margin_psi)})"
        return f"{top}, {bottom}"


def _number(name, value, low=None):
    if not is_number(value) or not math.isfinite(value) or (low is not None and value < low):
        what = "a finite number" + ("" if low is None else f" of {low:g} or more")
        raise LimitsError(f"limits: {name} must be {what}, got {_shown(value)}")
    return float(value)


def _maximum(name, value, units):
    """A maximum in psi from a number in `units` or a pressure class."""
    if isinstance(value, str):
        try:
            return class_pressure_psi(value)
        except PressureClassError as error:
            raise LimitsError(f"limits: {name}: {error}") from None
    if not is_number(value) or not math.isfinite(value):
        raise LimitsError(f"limits: {name} must be a finite number or a pressure class, got {_shown(value)}")
    return to_us(float(value), "pressure", units)


def limits_from_dict(table, units):
    """`Limits` from a scenario file's [limits] section, in the file's units; `LimitsError` names the field."""
    if not isinstance(table, Mapping):
        raise LimitsError(f"limits: must be a table, got {_shown(table)}")
    for key in table:
        if key not in FIELDS:
            raise LimitsError(f"limits: unknown field '{key}' (known: {', '.join(FIELDS)})")
    limits = Limits(units=units)
    for name in ("max_pressure", "min_pressure", "vapour_margin"):
        if name not in table:
            continue
        value = table[name]
        if name == "max_pressure" and isinstance(value, str):
            _maximum(name, value, units)
            value = class_name(value)
        else:
            value = _number(name, value, low=0.0 if name == "vapour_margin" else None)
        setattr(limits, name, value)
    pipes = table.get("pipes", {})
    if not isinstance(pipes, Mapping):
        raise LimitsError(f"limits: pipes must be a table of pipe id = pressure or pressure class, got "
                          f"{_shown(pipes)}")
    for pipe_id, value in pipes.items():
        _maximum(f"pipes.{pipe_id}", value, units)
        limits.pipes[pipe_id] = class_name(value) if isinstance(value, str) else float(value)
    return limits


def read_pipe_limits(path, units=US):
    """A CSV of pipe id and maximum pressure (in `units`) or pressure class, one pipe a line, a header line
    allowed: {pipe id: number or class name}."""

    def pressure_class(text):
        try:
            return class_name(text)
        except PressureClassError as error:
            raise LimitsError(str(error)) from None

    def pressure(pipe_id, value, text):
        if not math.isfinite(value):
            raise LimitsError(f"pipe '{pipe_id}' needs a finite maximum pressure, got {text}")
        return value

    return read_pipe_table(path, LimitsError, "PIPE_ID,MAX_PRESSURE or PIPE_ID,PRESSURE_CLASS", pressure_class,
                           pressure)


# The check ------------------------------------------------------------------------------------------------


def check_pressures(results, limits=None, units=None):
    """The check of `results` against `limits` (default: the scenario's, else `Limits()`): one row per pipe
    and node and bound, in `units` (default the results'); see `Results.check`."""
    table = _check_us(results, limits)
    units = results.units if units is None else units
    converted = table_in_units(table, units)
    converted.attrs.update(table.attrs)
    converted.attrs["limits"] = table.attrs["resolved"].describe(units)
    return converted


def _check_us(results, limits):
    scenario = results.scenario
    if scenario is None:
        raise ValueError("a check of pressure limits needs the scenario the results came from")
    if limits is None:
        limits = getattr(scenario, "limits", None) or Limits()
    resolved = limits.resolved(scenario)
    data = results.data
    envelope = results.envelope(units=US)
    inside = all(key in data for key in ("pipe_head_max", "pipe_head_min", "pipe_head_max_time",
                                         "pipe_head_min_time"))
    profiles = {preview.id: preview for preview in moc.preview_grid(scenario.nodes, scenario.pipes, scenario.dt)}
    rows = []

    def add(element, item, bound, pressure, limit, time, distance):
        margin = limit - pressure if bound == "max" else pressure - limit
        rows.append((element, item, bound, float(pressure), float(limit), float(margin), bool(margin >= 0.0),
                     float(time), float(distance)))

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
        elevation = profile.from_elevation + fraction * (profile.to_elevation - profile.from_elevation)
        distance = fraction * record.length
        if record.id in resolved.max_psi:
            pressure = (highest - elevation) / FT_PER_PSI
            at = int(np.nanargmax(pressure))
            add("pipe", record.id, "max", pressure[at], resolved.max_psi[record.id], high_time[at], distance[at])
        pressure = (lowest - elevation) / FT_PER_PSI
        at = int(np.nanargmin(pressure))
        add("pipe", record.id, "min", pressure[at], resolved.min_psi, low_time[at], distance[at])

    joined = {}
    for record in scenario.pipes:
        if record.id in resolved.max_psi:
            for end in (record.from_node, record.to_node):
                joined.setdefault(end, []).append(resolved.max_psi[record.id])
    for record in scenario.nodes:
        if record.type in UNCHECKED_NODE_TYPES or record.id not in envelope.index:
            continue
        row = envelope.loc[record.id]
        if record.id in joined and not math.isnan(row["max_pressure_psi"]):
            add("node", record.id, "max", row["max_pressure_psi"], min(joined[record.id]),
                row["max_pressure_time_s"], math.nan)
        if not math.isnan(row["min_pressure_psi"]):
            add("node", record.id, "min", row["min_pressure_psi"], resolved.min_psi, row["min_pressure_time_s"],
                math.nan)

    table = pd.DataFrame(rows, columns=list(CHECK_COLUMNS))
    table.attrs["passed"] = bool(table["ok"].all())
    table.attrs["resolved"] = resolved
    return table


def violations(table):
    """The rows of a check that break their limit, the largest excess first."""
    margin = next(name for name in table.columns if name.startswith("margin_"))
    return table[~table["ok"].astype(bool)].sort_values(margin, kind="stable")


def worst(table, bound):
    """The row of a check (US units) with the smallest margin to the given bound ("max" or "min"), or None."""
    rows = table[table["bound"] == bound]
    if not len(rows):
        return None
    return rows.loc[rows["margin_psi"].idxmin()]


def where(row, units=US):
    """Where a check's row lies, in words: "pipe P3 at 1,200 ft" or "node J4"."""
    if row["element"] == "node":
        return f"node {row['id']}"
    return (f"pipe {row['id']} at {from_us(row['distance_ft'], 'length', units):,.0f} "
            f"{unit('length', units)}")


def breach(row, units=US):
    """A row of a check (US units) that breaks its limit, in words."""
    p = unit("pressure", units)
    pressure, limit, margin = (from_us(row[name], "pressure", units) for name in ("pressure_psi", "limit_psi",
                                                                                 "margin_psi"))
    side = "above" if row["bound"] == "max" else "below"
    return (f"{where(row, units)}: {pressure:.1f} {p} at t = {row['time_s']:g} s, {side} its "
            f"{BOUNDS[row['bound']]} {limit:g} {p} by {-margin:.1f} {p}")


def check_figures(table):
    """A check (US units) in the few figures of a sweep row: whether every limit holds, and the smallest
    margin to each bound with where it lies."""
    row = {"meets_limits": bool(table["ok"].all())}
    for bound in BOUNDS:
        found = worst(table, bound)
        row[f"{bound}_margin_psi"] = math.nan if found is None else float(found["margin_psi"])
        row[f"{bound}_margin_at"] = None if found is None else where(found)
    return row


CHECK_FIGURES = ("meets_limits", "max_margin_psi", "max_margin_at", "min_margin_psi", "min_margin_at")


def check_lines(table, units=US):
    """The lines a run prints about its limits: the limits, then every breach (the first MAX_LISTED)."""
    broken = violations(table)
    lines = [f"Pressure limits: {table.attrs['resolved'].describe(units)}: "
             + ("every pipe and node holds them" if not len(broken) else
                f"{len(broken)} broken (pipes and nodes, largest excess first):")]
    lines += [f"  {breach(row, units)}" for _, row in broken.head(MAX_LISTED).iterrows()]
    if len(broken) > MAX_LISTED:
        lines.append(f"  ... {len(broken) - MAX_LISTED} more")
    return lines
