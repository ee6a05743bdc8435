"""Sizing: the least protection that keeps every pressure within its limits (the smallest vessel, standpipe,
air valve or rotor inertia, the shortest closure), by a parallel bisection over one variation on the sweep
machinery, serially or on a Dask cluster.

Direction. A knob of the table below protects better the larger it is: more gas and water in a surge vessel,
a wider standpipe or feed tank, a heavier pump rotor (a slower rundown), a wider air inlet, a larger relief,
disk or anticipator port, a slower valve closure. For these the answer is the smallest value that meets the
limits; a relief valve's or disk's set pressure protects better the smaller it is, and its answer is the
highest set pressure that meets them. Any other knob's direction is probed: the
bound that meets the limits is the safe end, and the answer is the value nearest the other bound that still
meets them. `safer="larger"` or `"smaller"` gives the direction outright.

Search. The first round runs both bounds. Each later round runs k values spread evenly inside the bracket
(the nearest value tried that breaks a limit, and the nearest that meets them all beyond it), k the number of
workers (2 to 4; 2 serially, so that a serial search tries exactly the values a two-worker cluster does).
It stops once the bracket is no wider than `tolerance` (1 % by default) of the answer, or of a hundredth of
the bounds' span when that is larger (an answer near zero). A run that fails counts as breaking the limits.
Every value tried is checked for monotony: a value that meets the limits while a safer one does not is
reported, and the bracket then keeps to the safe side of the last value that broke them.
"""

from __future__ import annotations

import math
import os
from collections.abc import Callable, Iterator, Mapping, Sequence
from contextlib import contextmanager
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, NoReturn

import numpy as np
import pandas as pd

from ..model.arguments import ArgumentError, checked_number
from ..model.limits import Limits
from ..model.scenario import scenario_from_dict
from ..model.units import from_us, renamed, table_in_units, unit
from ..sim.event_time import SETTLE_ROUND_TRIPS, fit_to_event
from .pressure_check import BOUNDS, breach, margin_decimals, violations, where, worst
from .sweeps import SERIAL, SweepInterrupted, _dask_client, sweep
from .variations import apply, base_data, resolve

if TYPE_CHECKING:
    from ..model.scenario import Scenario

    # One round of values run as a sweep (data, values, round number), and one scenario's check.
    RoundRunner = Callable[[dict[str, Any], Sequence[float], int], pd.DataFrame]
    CheckRunner = Callable[[dict[str, Any]], pd.DataFrame]

DEFAULT_TOLERANCE = 0.01
POINTS_PER_ROUND = (2, 4)
MAX_ROUNDS = 40
# (node type, field) of the knobs whose larger values protect better.
SAFER_WHEN_LARGER = {
    ("HydropneumaticTank", "vessel_volume"),
    ("HydropneumaticTank", "gas_volume"),
    ("HydropneumaticTank", "tank_volume"),
    ("Standpipe", "tank_area"),
    ("Pump", "inertia_wr2"),
    ("AirValve", "diameter"),
    ("ReliefValve", "flow_coefficient"),
    ("RuptureDisk", "flow_coefficient"),
    ("SurgeAnticipator", "flow_coefficient"),
    ("FeedTank", "tank_area"),
}
# (node type, field) of the knobs whose smaller values protect better: a relief valve or disk that opens
# sooner. The answer is then the highest set pressure that meets the limits.
SAFER_WHEN_SMALLER = {
    ("ReliefValve", "set_pressure"),
    ("RuptureDisk", "set_pressure"),
}
SAFER = ("larger", "smaller")
LENGTHENED_NOTE = (
    f"values whose event ends after the run were run longer, to the event's end plus {SETTLE_ROUND_TRIPS} "
    "round trips 2L/a of the longest route"
)


class SizingError(ValueError):
    """No value within the bounds meets the limits; the message names the limit broken at the safe end and by
    how much. `value` is that end, `check` its check table (None when its run failed), `table` every run of
    the search (as `Sizing.table`)."""

    def __init__(self, message: str, value: float | None = None, check: pd.DataFrame | None = None) -> None:
        super().__init__(message)
        self.value, self.check = value, check
        self.table: pd.DataFrame | None = None


class SizingInterrupted(KeyboardInterrupt):
    """Ctrl-C during a search: a KeyboardInterrupt that carries the table of the runs that finished before it
    (`table`, as `Sizing.table`)."""

    def __init__(self, table: pd.DataFrame) -> None:
        super().__init__(f"interrupted after {len(table)} runs")
        self.table = table


@dataclass
class Sizing:
    """The answer of `size`.

    value: the recommended value of the knob, in the scenario's units.
    knob, bounds, limits, tolerance: as asked; safer: "larger" or "smaller", and direction_from how that was
        known ("physics", "given" or "probed").
    bracket: (value, the nearest value tried that breaks a limit), the latter None when a bound itself
        already meets them.
    monotone: whether the values tried meet the limits on one side of a threshold only.
    table: every run (one row each, in the order they ran, with the round), as a sweep's rows (in the
        scenario's units: `max_margin_kpa` in SI).
    margins: the check of the recommended value (`Results.check`, in the scenario's units).
    check: the same check in the solver's units, which the text is written from.
    notes: what the search found worth saying.
    """

    knob: str
    value: float
    bounds: tuple[float, float]
    safer: str
    direction_from: str
    bracket: tuple[float, float | None]
    monotone: bool
    table: pd.DataFrame
    margins: pd.DataFrame
    limits: Limits
    tolerance: float
    units: str
    check: pd.DataFrame = field(repr=False)
    notes: list[str] = field(default_factory=list)

    def __str__(self) -> str:
        how = {"physics": "by the knob's physics", "given": "as given", "probed": "probed at the bounds"}
        lines = [
            f"recommended {self.knob} = {self.value:.6g} ({self.safer} is safer, "
            f"{how[self.direction_from]}); {len(self.table)} runs, "
            f"{'monotone' if self.monotone else 'NOT monotone'} over the values tried"
        ]
        if self.bracket[1] is not None:
            lines.append(f"the nearest value tried that breaks a limit: {self.bracket[1]:.6g}")
        for bound, name in BOUNDS.items():
            row = worst(self.check, bound)
            if row is not None:
                lines.append(f"smallest margin to the {name}: {_margin_text(row, self.units)}")
        return "\n".join(lines + [f"note: {note}" for note in self.notes])


def _margin_text(row: pd.Series, units: str) -> str:
    p = unit("pressure", units)
    margin, pressure, limit = (
        from_us(row[name], "pressure", units) for name in ("margin_psi", "pressure_psi", "limit_psi")
    )
    digits = margin_decimals(margin)
    return f"{margin:.{digits}f} {p} at {where(row, units)} ({pressure:.{digits}f} {p} against {limit:g} {p})"


def checked_run(
    data: dict[str, Any], source: str, limits: Limits | None, allow_wave_speed_change: bool = False
) -> pd.DataFrame:
    """The check table (US units) of one scenario given as plain data, run here (lengthened, as a sweep's, to
    see its event through)."""
    scenario = scenario_from_dict(data, source)
    fit_to_event(scenario)
    results = scenario.run(progress=False, threads=1, allow_wave_speed_change=allow_wave_speed_change)
    return results.check(limits, units="US")


def knob_safer(data: Mapping[str, Any], knob: str) -> str | None:
    """ "larger" or "smaller" when the knob's physics says which values protect better, else None (to be probed)."""
    head, _, rest = knob.partition(".")
    if head == "schedules":
        kind, _, rest = rest.partition(".")
        if kind == "valve" and rest.endswith((".closure_time", ".duration")):
            return "larger"  # a slower closure decelerates the column less
        return None
    if head == "nodes":
        node_id, _, field_name = rest.rpartition(".")
        for entry in data.get("nodes", []):
            if entry.get("id") != node_id:
                continue
            if (entry.get("type", "Junction"), field_name) in SAFER_WHEN_LARGER:
                return "larger"
            if (entry.get("type", "Junction"), field_name) in SAFER_WHEN_SMALLER:
                return "smaller"
    return None


@contextmanager
def _runner(
    client: Any, progress: bool, limits: Limits, source: str, knob: str, allow_wave_speed_change: bool
) -> Iterator[tuple[RoundRunner, int, CheckRunner]]:
    """A function that runs one round of values and returns its sweep rows, the number of values a round
    runs best, and a function that runs one scenario's check."""
    options: dict[str, Any] = {"allow_wave_speed_change": True} if allow_wave_speed_change else {}

    def rounds(dask: Any) -> RoundRunner:
        def run(data: dict[str, Any], values: Sequence[float], number: int) -> pd.DataFrame:
            return sweep(
                data,
                [{knob: value} for value in values],
                client=dask,
                progress=progress,
                limits=limits,
                label=f"size: round {number}",
                **options,
            )

        return run

    if client == SERIAL:
        yield rounds(SERIAL), POINTS_PER_ROUND[0], lambda data: checked_run(data, source, limits, **options)
        return
    with _dask_client(client) as dask:
        workers = sum(dask.nthreads().values()) or 1
        points = min(max(workers, POINTS_PER_ROUND[0]), POINTS_PER_ROUND[1])
        yield (
            rounds(dask),
            points,
            lambda data: dask.submit(checked_run, data, source, limits, pure=False, **options).result(),
        )


def _bounds(bounds: Sequence[float] | None) -> tuple[float, float]:
    if bounds is None or isinstance(bounds, (str, bytes)) or len(bounds) != 2:
        raise ArgumentError("bounds", f"must be a pair (LOW, HIGH), got {bounds!r}")
    low, high = bounds
    for value in (low, high):
        if (
            isinstance(value, bool)
            or not isinstance(value, (int, float, np.floating, np.integer))
            or not math.isfinite(value)
        ):
            raise ArgumentError("bounds", f"LOW and HIGH must be finite numbers, got {bounds!r}")
    if not low < high:
        raise ArgumentError("bounds", f"LOW must be below HIGH, both finite, got {low:g} and {high:g}")
    return float(low), float(high)


def size(
    scenario: Scenario | Mapping[str, Any] | str | os.PathLike[str],
    knob: str,
    limits: Limits | None = None,
    bounds: Sequence[float] | None = None,
    client: Any = None,
    *,
    safer: str | None = None,
    tolerance: float = DEFAULT_TOLERANCE,
    points_per_round: int | None = None,
    progress: bool = True,
    max_rounds: int = MAX_ROUNDS,
    allow_wave_speed_change: bool = False,
) -> Sizing:
    """The value of one knob within `bounds` that meets every pressure limit with the least protection.

    scenario: a `Scenario`, a dict in the scenario-file layout, or a file (.toml, .json, .inp).
    knob: a variation name (`pemvo.variations`), such as "nodes.HT1.vessel_volume", "nodes.S1.tank_area",
        "nodes.AV1.diameter", "nodes.P1.inertia_wr2" or "schedules.valve.V1.closure_time"; its values and bounds
        are in the scenario's units.
    limits: `pemvo.limits.Limits`; None takes the scenario's, else the default minimum (vapour pressure plus
        2 psi) alone.
    bounds: (low, high).
    client: as for `sweep` ("serial", None for a local cluster, an address or a `distributed.Client`).
    safer: "larger" or "smaller" to give the direction; None takes it from the knob's physics or probes it.
    tolerance: relative width of the final bracket (default 0.01).
    points_per_round: values run in parallel per round (default: the cluster's workers, 2 to 4; 2 serially).
    allow_wave_speed_change: run values whose grid moves a wave speed beyond the run's bound (as `sweep`).

    Returns a `Sizing`. Raises `SizingError` (a ValueError) naming the limit and the margin when no value
    within the bounds meets the limits, and ValueError (VariationError, ScenarioError, LimitsError) for a
    knob, bounds, limits or scenario that do not fit, before any run. The error carries the table of the
    runs made (`SizingError.table`); Ctrl-C raises `SizingInterrupted` with the table of the runs that
    finished. A run whose event outlasts it is lengthened to see it through, as in `sweep`.
    """
    data, source = base_data(scenario)
    base = scenario_from_dict(data, source)
    limits = limits if limits is not None else base.limits or Limits()
    limits.resolved(base)
    data = base.to_dict()
    resolve(data, knob)
    low, high = _bounds(bounds)
    for value in (low, high):
        apply(data, {knob: value})
    if safer is not None and safer not in SAFER:
        raise ArgumentError("safer", f"must be 'larger' or 'smaller', got {safer!r}")
    checked_number("tolerance", tolerance, "a fraction of the answer", above=0.0, below=1.0)
    if points_per_round is not None and not (isinstance(points_per_round, int) and points_per_round >= 1):
        raise ArgumentError("points_per_round", f"must be at least 1, got {points_per_round!r}")
    direction_from = "given" if safer is not None else "physics"
    safer = safer or knob_safer(data, knob)
    notes: list[str] = []
    tables: list[pd.DataFrame] = []

    try:
        with _runner(client, progress, limits, source, knob, allow_wave_speed_change) as (run_round, points, run_check):
            points = points_per_round or points

            def run(values: Sequence[float]) -> list[bool]:
                table = run_round(data, values, len(tables))
                table.insert(0, "round", len(tables))
                tables.append(table)
                if table.attrs.get("notes") and LENGTHENED_NOTE not in notes:
                    notes.append(LENGTHENED_NOTE)
                return [bool(meets) is True for meets in table["meets_limits"].fillna(False)]

            low_meets, high_meets = run([low, high])
            if safer is None:
                direction_from = "probed"
                if low_meets == high_meets:
                    if not low_meets:
                        _infeasible(
                            knob,
                            (low, high),
                            tables[0],
                            _nearest(tables[0], knob, base.units),
                            data,
                            run_check,
                            base.units,
                            "the bound nearer to them",
                        )
                    notes.append(f"both bounds meet the limits, so which way {knob} protects is unknown")
                    safer = "larger"
                else:
                    safer = "larger" if high_meets else "smaller"
            sign = 1.0 if safer == "larger" else -1.0
            safe, unsafe = (high, low) if safer == "larger" else (low, high)
            tried = dict(zip((low, high), (low_meets, high_meets)))
            if not tried[safe]:
                _infeasible(
                    knob, (low, high), tables[0], safe, data, run_check, base.units, f"the safe end ({safer} is safer)"
                )
            span = high - low
            answer, broken = safe, None
            if tried[unsafe]:
                answer = unsafe
                notes.append(f"the bound {unsafe:g} already meets every limit")
            else:
                for _ in range(max_rounds):
                    answer, broken = _bracket(tried, sign)
                    width = abs(answer - broken)
                    if width <= tolerance * max(abs(answer), span / 100.0):
                        break
                    step = (answer - broken) / (points + 1)
                    values = [broken + step * i for i in range(1, points + 1)]
                    tried.update(zip(values, run(values)))
                else:
                    answer, broken = _bracket(tried, sign)
                    notes.append(f"stopped after {max_rounds} rounds with the bracket {broken:g} to {answer:g}")
            monotone, note = _monotony(tried, sign, knob)
            if note:
                notes.append(note)
            margins = run_check(apply(data, {knob: answer}))

    except SizingError as error:
        error.table = _all_runs(tables)
        raise
    except SweepInterrupted as stop:
        if len(stop.table):
            stop.table.insert(0, "round", len(tables))
            tables.append(stop.table)
        raise SizingInterrupted(_all_runs(tables)) from None
    except KeyboardInterrupt:
        raise SizingInterrupted(_all_runs(tables)) from None

    table = _all_runs(tables)
    shown = table_in_units(margins, base.units)
    shown.attrs.update(margins.attrs)
    return Sizing(
        knob,
        answer,
        (low, high),
        safer,
        direction_from,
        (answer, broken),
        monotone,
        table,
        shown,
        limits,
        tolerance,
        base.units,
        margins,
        notes,
    )


def _all_runs(tables: Sequence[pd.DataFrame]) -> pd.DataFrame:
    """The rounds' tables as one, a row per run in the order they ran."""
    if not tables:
        return pd.DataFrame(index=pd.RangeIndex(0, name="run"))
    table = pd.concat(tables, ignore_index=True)
    table.index.name = "run"
    return table


def _bracket(tried: Mapping[float, bool], sign: float) -> tuple[float, float]:
    """(the nearest value that meets every limit beyond the last that breaks one, that last value)."""
    breaking = [sign * value for value, meets in tried.items() if not meets]
    edge = max(breaking)
    meeting = [sign * value for value, meets in tried.items() if meets and sign * value > edge]
    return sign * min(meeting), sign * edge


def _monotony(tried: Mapping[float, bool], sign: float, knob: str) -> tuple[bool, str | None]:
    """Whether the values tried meet the limits only beyond a threshold, and a note when they do not."""
    ordered = sorted(tried.items(), key=lambda item: sign * item[0])
    for k, (value, meets) in enumerate(ordered):
        if meets:
            later = [other for other, ok in ordered[k + 1 :] if not ok]
            if later:
                return False, (
                    f"{knob} is not monotone over the values tried: {value:g} meets every limit but "
                    f"{later[0]:g}, which should protect better, breaks one; the answer keeps beyond "
                    "the last value that breaks one"
                )
    return True, None


def _nearest(table: pd.DataFrame, knob: str, units: str) -> Any:
    """The value of a round whose worst margin is the largest (a failed run's the smallest)."""
    margins = [renamed(name, units) for name in ("max_margin_psi", "min_margin_psi")]
    worst_margin = table[margins].min(axis=1).fillna(-math.inf)
    return table.loc[worst_margin.idxmax(), knob]


def _infeasible(
    knob: str,
    bounds: tuple[float, float],
    table: pd.DataFrame,
    value: float,
    data: dict[str, Any],
    run_check: CheckRunner,
    units: str,
    which: str,
) -> NoReturn:
    """Raise the SizingError of a knob that breaks a limit at `value`, the bound that should meet them."""
    row = table.loc[table[knob] == value].iloc[0]
    head = f"no value of {knob} in [{bounds[0]:g}, {bounds[1]:g}] meets the limits"
    if row["error"] is not None:
        raise SizingError(f"{head}: the run at {which}, {value:g}, failed: {row['error']}", value)
    check = run_check(apply(data, {knob: value}))
    broken = violations(check)
    first = broken.iloc[0]
    raise SizingError(
        f"{head}: at {which}, {value:g}, the {BOUNDS[first['bound']]} pressure is broken "
        f"({len(broken)} breaches), worst at {breach(first, units)}",
        value,
        table_in_units(check, units),
    )
