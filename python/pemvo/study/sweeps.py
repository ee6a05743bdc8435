"""Scenario sweeps: many variations of one scenario, run serially or on a Dask cluster, one row each.

Scenarios travel to the workers as plain data (the scenario-file layout); each worker builds its own
solver from them and sends back one row of figures, never the solver nor the full time series.
"""

from __future__ import annotations

import logging
import os
import sys
import time
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence
from contextlib import ExitStack, contextmanager
from typing import TYPE_CHECKING, Any

import numpy as np
import pandas as pd

from ..model.scenario import scenario_from_dict
from ..model.units import check_units, from_us, renamed, suffix_quantity
from ..sim.event_time import SETTLE_ROUND_TRIPS, fit_to_event
from ..sim.profile import held_head_nodes
from .pressure_check import CHECK_FIGURES, check_figures
from .variations import VariationError, apply, base_data, expand, resolve

if TYPE_CHECKING:
    from ..model.limits import Limits
    from ..model.scenario import Scenario

SERIAL = "serial"
# The key of a row whose run was lengthened to see its event through: the run's time, s (not a column).
EXTENDED_KEY = "_extended_to_s"
FIGURES = (
    "max_head_ft",
    "max_head_node",
    "max_head_time_s",
    "min_head_ft",
    "min_head_node",
    "min_head_time_s",
    "max_pressure_psi",
    "max_pressure_node",
    "max_pressure_time_s",
    "min_pressure_psi",
    "min_pressure_node",
    "min_pressure_time_s",
    "cavitation",
    "cavitation_nodes",
    "cavitation_pipes",
    "cavitation_model",
)
EXTREMES = (
    ("max_head", "ft", "idxmax"),
    ("min_head", "ft", "idxmin"),
    ("max_pressure", "psi", "idxmax"),
    ("min_pressure", "psi", "idxmin"),
)


def envelope_figures(
    envelope: pd.DataFrame, held_head: Iterable[str] = (), vapour_pipes: Sequence[str] = ()
) -> dict[str, Any]:
    """The network's extremes from a per-node envelope: highest and lowest head and pressure with the node
    and time of each (the first node in the scenario's order on a tie), whether vapour pressure was reached
    at a node or inside a pipe (`vapour_pipes`), and where. The minima leave out the `held_head` nodes,
    whose head is held."""
    row: dict[str, Any] = {}
    for name, unit, pick in EXTREMES:
        values = envelope[f"{name}_{unit}"]
        if name.startswith("min"):
            values = values.drop(index=list(held_head), errors="ignore")
        if values.notna().any():
            node = getattr(values, pick)()
            row[f"{name}_{unit}"] = float(values[node])
            row[f"{name}_node"] = node
            row[f"{name}_time_s"] = float(envelope.at[node, f"{name}_time_s"])
        else:
            row[f"{name}_{unit}"], row[f"{name}_node"], row[f"{name}_time_s"] = np.nan, None, np.nan
    cavitating = [node for node, seen in envelope["cavitation"].items() if seen]
    row["cavitation"] = bool(cavitating) or bool(vapour_pipes)
    row["cavitation_nodes"] = ", ".join(cavitating)
    row["cavitation_pipes"] = ", ".join(vapour_pipes)
    row["cavitation_model"] = envelope.attrs.get("cavitation_model")
    return row


def row_in_units(row: Mapping[str, Any], units: str) -> dict[str, Any]:
    """A row of figures (named and valued in US units: `max_head_ft`, `min_margin_psi`) in `units`."""
    out: dict[str, Any] = {}
    for name, value in row.items():
        quantity = suffix_quantity(name)
        out[renamed(name, units)] = from_us(value, quantity, units) if quantity and value is not None else value
    return out


def _failed(error: BaseException | str, check: bool = False) -> dict[str, Any]:
    row: dict[str, Any] = {
        name: None
        if name.endswith("_node") or name in ("cavitation", "cavitation_nodes", "cavitation_pipes", "cavitation_model")
        else np.nan
        for name in FIGURES
    }
    if check:
        # A run that did not finish has not shown that the limits hold.
        row.update(
            {
                name: False if name == "meets_limits" else None if name.endswith("_at") else np.nan
                for name in CHECK_FIGURES
            }
        )
    row["error"] = error if isinstance(error, str) else f"{type(error).__name__}: {error}"
    return row


def _worker_lost(error: BaseException, check: bool = False) -> dict[str, Any]:
    """The row of a scenario whose worker process died under it (out of memory, killed or crashed)."""
    row = _failed(
        f"WorkerDied: the worker process running this scenario died (out of memory, killed or "
        f"crashed); the other scenarios went on ({type(error).__name__}: {error})",
        check,
    )
    row["run_time_s"] = np.nan
    return row


def run_scenario(
    data: dict[str, Any],
    source: str = "scenario",
    check: bool = False,
    limits: Limits | None = None,
    allow_wave_speed_change: bool = False,
) -> dict[str, Any]:
    """Build and run one scenario given as plain data; returns its row of figures, run time and error, and
    with `check` the figures of its check against `limits` (None: the scenario's own; see
    `limits.check_figures`). A run that ends before its event is complete is lengthened to see it through
    (`event_time.fit_to_event`); the row then holds the run's time under EXTENDED_KEY, for the sweep's note.
    A grid that moves a wave speed beyond the run's bound fails the row unless `allow_wave_speed_change`.

    Errors of the input (ValueError) and numerical failures of the run (RuntimeError) end up in the row;
    anything else is a fault of the program and propagates."""
    start = time.perf_counter()
    try:
        scenario = scenario_from_dict(data, source)
        extended = fit_to_event(scenario) is not None
        # Sweeps run scenarios side by side, one per worker: each on one thread.
        results = scenario.run(progress=False, threads=1, allow_wave_speed_change=allow_wave_speed_change)
        figures = envelope_figures(results.envelope(units="US"), held_head_nodes(scenario), results.vapour_pipes())
        row = {**figures, "error": None}
        if extended:
            row[EXTENDED_KEY] = float(scenario.run_args["total_time"])
        if check:
            row.update(check_figures(results.check(limits, units="US")))
    except (ValueError, RuntimeError) as error:
        row = _failed(error, check)
    row["run_time_s"] = time.perf_counter() - start
    return row


# A scenario whose worker dies is not handed to another worker (it would most likely kill that one too),
# and no worker holds a scenario in reserve that its death would take down with the running one.
OWN_CLUSTER_CONFIG = {"distributed.scheduler.allowed-failures": 0, "distributed.scheduler.worker-saturation": 1.0}


@contextmanager
def _dask_client(client: Any) -> Iterator[Any]:
    import dask
    from distributed import Client, LocalCluster

    if client is None:
        # One single-threaded process per core: runs are independent, and a process that dies takes one run
        # with it. The scheduler's HTTP server takes any free port: 8787, its default, may be another cluster's.
        with dask.config.set(OWN_CLUSTER_CONFIG), _workers_deaf_to_ctrl_c():
            # distributed leaves its constructors and as_completed unannotated.
            cluster = LocalCluster(  # type: ignore[no-untyped-call]
                n_workers=os.cpu_count() or 1,
                threads_per_worker=1,
                processes=True,
                host="127.0.0.1",
                dashboard_address=None,
                scheduler_kwargs={"dashboard_address": ":0"},
                # The workers' comms that the cluster's own closing breaks are no news to the user.
                silence_logs=logging.CRITICAL,
            )
        with ExitStack() as stack:
            levels = _quiet_while_closing(stack)
            stack.enter_context(cluster)
            own = stack.enter_context(Client(cluster))  # type: ignore[no-untyped-call]
            stack.callback(levels)
            yield own
    elif isinstance(client, str):
        with Client(client) as own:  # type: ignore[no-untyped-call]
            yield own
    else:
        yield client


@contextmanager
def _workers_deaf_to_ctrl_c() -> Iterator[None]:
    """Start worker processes with Ctrl-C ignored: the terminal sends it to every process of the command,
    and only this one, which owns the cluster, should answer it (by closing the cluster), not each worker with
    a traceback of its own. A Python process started with SIGINT ignored keeps it ignored."""
    import signal
    import threading

    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def _quiet_while_closing(stack: ExitStack) -> Callable[[], None]:
    """While this process closes its own cluster, the connections the closing breaks are not errors worth a
    traceback (distributed logs CommClosedError for them). Registers on `stack` the restoring of the log
    levels, to run once everything entered after it has closed, and returns the function that silences them,
    to be registered last, so that it runs first."""
    loggers = [logging.getLogger(name) for name in ("distributed", "tornado", "asyncio")]
    levels = [logger.level for logger in loggers]

    def restore() -> None:
        for logger, level in zip(loggers, levels):
            logger.setLevel(level)

    def silence() -> None:
        for logger in loggers:
            logger.setLevel(logging.CRITICAL)

    stack.callback(restore)
    return silence


def _progress_bar(total: int, progress: bool, label: str = "sweep") -> Any:
    from tqdm import tqdm

    return tqdm(total=total, desc=label, unit="scenario", disable=not progress, file=sys.stderr)


def _run_keywords(check: bool, limits: Limits | None, options: Mapping[str, Any]) -> dict[str, Any]:
    """The keyword arguments of `run_scenario`: the check of its run and the run's `options`; none that are
    at their defaults, so that a plain sweep calls it as it always has."""
    return ({"check": True, "limits": limits} if check else {}) | {
        name: value for name, value in options.items() if value
    }


def _run_serial(
    tasks: Mapping[int, dict[str, Any]],
    source: str,
    progress: bool,
    done: Callable[[int, dict[str, Any]], None],
    label: str,
    keywords: Mapping[str, Any],
) -> None:
    with _progress_bar(len(tasks), progress, label) as bar:
        for index, data in tasks.items():
            done(index, run_scenario(data, source, **keywords))
            bar.update()


def _run_dask(
    tasks: Mapping[int, dict[str, Any]],
    source: str,
    client: Any,
    progress: bool,
    done: Callable[[int, dict[str, Any]], None],
    label: str,
    keywords: Mapping[str, Any],
) -> None:
    from distributed import KilledWorker, as_completed

    check = bool(keywords.get("check", False))
    with _dask_client(client) as dask:
        futures = dask.map(run_scenario, list(tasks.values()), source=source, pure=False, **keywords)
        index_of = {future.key: index for future, index in zip(futures, tasks)}
        try:
            with _progress_bar(len(futures), progress, label) as bar:
                for future in as_completed(futures):  # type: ignore[no-untyped-call]
                    try:
                        row = future.result()
                    except KilledWorker as error:
                        row = _worker_lost(error, check)
                    done(index_of[future.key], row)
                    future.release()
                    bar.update()
        finally:
            dask.cancel([future for future in futures if not future.done()])


def sweep(
    base: Scenario | Mapping[str, Any] | str | os.PathLike[str],
    variations: Sequence[Mapping[str, Any]] | Mapping[str, Iterable[Any]],
    client: Any = None,
    *,
    progress: bool = True,
    skip: Iterable[int] = (),
    on_row: Callable[[int, dict[str, Any]], object] | None = None,
    limits: Limits | None = None,
    label: str = "sweep",
    allow_wave_speed_change: bool = False,
    units: str | None = None,
) -> pd.DataFrame:
    """Run `base` once per variation and return a DataFrame with one row per scenario.

    base: a `Scenario`, a dict in the scenario-file layout, or a file (.toml, .json, .inp).
    variations: a list of changes [{name: value, ...}, ...], or a grid {name: [value, ...], ...} that
        gives every combination (the last name varying fastest). Names are those of `pemvo.variations`,
        for example "run.dt", "nodes.V1.current_setting", "schedules.valve.V1.closure_time".
    client: None starts a Dask LocalCluster of one single-threaded worker process per core on this machine
        (closed afterwards); a scheduler address such as "tcp://host:8786" or a `distributed.Client` runs
        on that cluster; "serial" runs every scenario here, one after another, without Dask.
    progress: show a progress bar on standard error.
    skip: scenario numbers not to run (those a file already holds, when a sweep is resumed); they have
        no row in the table.
    on_row: called as on_row(number, row) as each scenario's row is complete (a dict of the table's
        columns), in the order they finish, so that a caller can keep each one at once.
    limits: pressure limits (`pemvo.limits.Limits`) each scenario is checked against; None checks those of
        the base scenario when it has any, and else nothing.
    label: the progress bar's title.
    units: "US" or "SI" for the figures; None: the base scenario's (varied values are always in its units,
        as its file writes them).
    allow_wave_speed_change: run scenarios whose grid moves a pipe's wave speed beyond the run's bound
        (`pemvo.sim.run.MAX_WAVE_SPEED_CHANGE_PCT`); without it their rows fail, naming the pipe.

    Rows are indexed by scenario number in the order of the variations. Columns: each varied name with
    its value in that scenario, the network's extremes of head and pressure with node and time (the minima
    without reservoirs and tanks held at their level), whether and where vapour pressure was reached (nodes,
    and pipes at any grid point: "cavitation_nodes", "cavitation_pipes"), the run time on the worker (s), and
    "error", None for a run that completed and else the message of its ValueError or RuntimeError. With
    limits, "meets_limits" (False for a run that failed), and the smallest margin to the maximum and to the
    minimum (psi) with where it lies ("max_margin_psi", "max_margin_at", "min_margin_psi", "min_margin_at")
    come before run_time_s. In SI the figures are in m and kPa and named so (`max_head_m`, `min_margin_kpa`). A
    variation that addresses nothing or does not fit fails its own row without
    running. A scenario whose worker process dies (out of memory, killed, crashed) fails its own row with a
    "WorkerDied" error, and the sweep goes on. Every column but run_time_s is the same whichever client runs
    the sweep.

    A scenario whose event (the last change of a schedule, such as the end of a closure) is not complete
    within its run is run longer, to the event's end plus a few round trips 2L/a of the longest route, so
    that its row is about the event it varies; the table's attrs["notes"] say which scenarios were. Ctrl-C
    raises `SweepInterrupted`, a KeyboardInterrupt that carries the table of the scenarios that finished.
    """
    data, source = base_data(base)
    scenario = scenario_from_dict(data, source)
    if limits is not None:
        limits.resolved(scenario)  # limits that do not fit the scenario fail before any run
    check = limits is not None or scenario.limits is not None
    units = scenario.units if units is None else check_units(units)
    data = scenario.to_dict()
    changes = expand(variations)
    names = sweep_names(variations, changes)
    figures = list(FIGURES) + (list(CHECK_FIGURES) if check else []) + ["run_time_s", "error"]
    columns = names + [renamed(name, units) for name in figures]
    skip = set(skip)
    rows: dict[int, dict[str, Any]] = {}
    tasks: dict[int, dict[str, Any]] = {}
    extended: dict[int, float] = {}
    options = {"allow_wave_speed_change": allow_wave_speed_change}

    def done(index: int, row: dict[str, Any]) -> None:
        if EXTENDED_KEY in row:
            row = dict(row)
            extended[index] = row.pop(EXTENDED_KEY)
        rows[index] = {**_varied_values(data, names, changes[index]), **row_in_units(row, units)}
        if on_row is not None:
            on_row(index, {name: rows[index].get(name) for name in columns})

    for index, change in enumerate(changes):
        if index in skip:
            continue
        try:
            tasks[index] = apply(data, change)
        except VariationError as error:
            done(index, {**_failed(error, check), "run_time_s": 0.0})
    keywords = _run_keywords(check, limits, options)
    try:
        if client == SERIAL:
            _run_serial(tasks, source, progress, done, label, keywords)
        elif tasks:
            _run_dask(tasks, source, client, progress, done, label, keywords)
    except KeyboardInterrupt:
        raise SweepInterrupted(_table(rows, columns, check), len(changes) - len(skip)) from None
    table = _table(rows, columns, check)
    if extended:
        table.attrs["notes"] = [_extension_note(extended)]
    return table


class SweepInterrupted(KeyboardInterrupt):
    """Ctrl-C during a sweep: a KeyboardInterrupt that carries the table of the scenarios that finished
    before it (`table`) and the number of scenarios the sweep was to run (`total`)."""

    def __init__(self, table: pd.DataFrame, total: int) -> None:
        super().__init__(f"interrupted after {len(table)} of {total} scenarios")
        self.table, self.total = table, total


def _extension_note(extended: Mapping[int, float]) -> str:
    """The note of the scenarios whose runs were lengthened to see their events through."""
    listed = ", ".join(f"{index} ({extended[index]:.4g} s)" for index in sorted(extended))
    return (
        f"scenarios {listed}: the event ends after the run, which then lasts to the event's end plus "
        f"{SETTLE_ROUND_TRIPS} round trips 2L/a of the longest route"
    )


def _table(rows: Mapping[int, Mapping[str, Any]], columns: Sequence[str], check: bool) -> pd.DataFrame:
    table = pd.DataFrame([rows[index] for index in sorted(rows)], index=sorted(rows), columns=columns)
    table.index.name = "scenario"
    texts = [name for name in columns if name.endswith(("_node", "_at"))] + ["cavitation_model", "error"]
    for column in texts:
        table[column] = table[column].astype(object).where(table[column].notna(), None)
    return table.astype({"cavitation": "boolean"} | ({"meets_limits": "boolean"} if check else {}))


def sweep_names(
    variations: Sequence[Mapping[str, Any]] | Mapping[str, Iterable[Any]],
    changes: Sequence[Mapping[str, Any]] | None = None,
) -> list[str]:
    """The varied names, the table's first columns: a grid's keys, or every name a list of changes sets."""
    if isinstance(variations, Mapping):
        return list(variations)
    changes = expand(variations) if changes is None else changes
    return list(dict.fromkeys(name for change in changes if isinstance(change, Mapping) for name in change))


def _varied_values(data: dict[str, Any], names: Sequence[str], change: Mapping[str, Any]) -> dict[str, Any]:
    """The value of each varied name in one scenario: the one it sets, else the base scenario's."""
    values: dict[str, Any] = {}
    for name in names:
        if isinstance(change, Mapping) and name in change:
            values[name] = change[name]
            continue
        try:
            values[name] = resolve(data, name).get(data)
        except VariationError:
            values[name] = None
    return values
