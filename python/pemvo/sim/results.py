"""Results of a run as tables, envelopes and files; the plots are drawn by `pemvo.report.plots`."""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import tempfile
from collections.abc import Iterable, Iterator, Mapping, Sequence
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy as np
import pandas as pd

import _pemvo_moc as moc

from ..io.scenario_file import read_scenario
from ..model.records import RUN_DEFAULTS
from ..model.units import (
    FT_PER_PSI,
    SERIES_QUANTITIES,
    SI,
    UNIT_SYSTEMS,
    US,
    from_us,
    renamed,
    suffix_quantity,
    table_in_units,
    table_to_us,
    to_us,
    units_of,
)
from .devices import device_table
from .paths import event_nodes, event_path, longest_path, path_nodes
from .profile import PipeProfile, pipe_profiles

if TYPE_CHECKING:
    import numpy.typing as npt

    from ..model.limits import Limits
    from ..model.scenario import Scenario

SERIES = (
    "node_head",
    "node_pressure",
    "node_cavitation",
    "node_cavity_volume",
    "node_cavity_active",
    "node_cavity_collapse_flag",
    "node_cavity_collapse_count",
    "pipe_flow_gpm",
    "pipe_max_cavity_volume",
    "valve_position",
    "valve_velocity",
    "valve_setting",
    "pump_speed",
    "turbine_speed",
    "node_demand_gpm",
    "node_emitter_flow_gpm",
    "node_gas_volume",
    "node_level",
)
# Series that results saved or returned before the devices recorded them lack: empty when absent.
DEVICE_SERIES_KEYS = ("node_gas_volume", "node_level")
ENVELOPE_COLUMNS = (
    "max_head_ft",
    "max_head_time_s",
    "min_head_ft",
    "min_head_time_s",
    "max_pressure_psi",
    "max_pressure_time_s",
    "min_pressure_psi",
    "min_pressure_time_s",
    "cavitation",
)
# The solver's per-node extremes over every step, by the envelope column each fills.
NODE_EXTREMES = {
    "max_head_ft": "node_head_max",
    "max_head_time_s": "node_head_max_time",
    "min_head_ft": "node_head_min",
    "min_head_time_s": "node_head_min_time",
    "max_pressure_psi": "node_pressure_max",
    "max_pressure_time_s": "node_pressure_max_time",
    "min_pressure_psi": "node_pressure_min",
    "min_pressure_time_s": "node_pressure_min_time",
    "cavitation": "node_vapour",
}
# The solver's per-grid-point envelope, by the column of a pipe envelope table.
PIPE_ENVELOPE = {
    "max_head_ft": "pipe_head_max",
    "max_head_time_s": "pipe_head_max_time",
    "min_head_ft": "pipe_head_min",
    "min_head_time_s": "pipe_head_min_time",
}
# A pipe's envelope with the scenario known: where each point lies and its pressures on the solver's profile.
PIPE_ENVELOPE_COLUMNS = (
    "distance_ft",
    "elevation_ft",
    "max_head_ft",
    "max_head_time_s",
    "min_head_ft",
    "min_head_time_s",
    "max_pressure_psi",
    "min_pressure_psi",
)
PIPE_MINIMA_COLUMNS = ("min_pressure_psi", "min_pressure_time_s", "distance_ft", "cavitation")
PIPE_MAXIMA_COLUMNS = ("max_pressure_psi", "max_pressure_time_s", "distance_ft")
# A grid point is at vapour pressure within this of it (psi): how near the core lets a point's gas cavity come
# before it counts the cavity open. (The void alone says nothing: under DGCM every point holds its free gas.)
VAPOUR_TOLERANCE_PSI = moc.CAVITY_OPEN_HEAD_FT / FT_PER_PSI
# Recorded times are step * dt: 3 * 0.1 is 0.30000000000000004. Rounded to the nanosecond, the time index
# holds the times as a user writes them, so that `table.loc[0.3]` finds its row.
TIME_DECIMALS = 9
# Along a path: the pipe's envelope with the pipe and point it comes from, and the vapour line.
ALONG_COLUMNS = ("pipe", "point", *PIPE_ENVELOPE_COLUMNS, "vapour_head_ft")
SURGE_COLUMNS = (
    "initial_head_ft",
    "max_head_ft",
    "min_head_ft",
    "upsurge_ft",
    "downsurge_ft",
    "surge_ft",
    "min_pressure_psi",
    "cavitation",
)
SCENARIO_FILE = "scenario.json"
INFO_FILE = "results.json"
FORMATS = ("parquet", "csv")


class Results:
    """The dictionary returned by `MOCSolver.run`, with the scenario it came from when there is one.

    Tables have the recorded times as index ("time_s") and one column per node or pipe id, in the
    scenario's order when it is known, else sorted. Runs made through a `Scenario` start at t = 0 with the
    state the run starts from. The envelopes come from the solver, which follows every step of every node
    and grid point whatever is recorded; for a dictionary without them they are taken from the series.
    `cavitation_model` names the model that ran when it is known (a scenario's runs pass it), else it is None.

    `data` holds the solver's US units. With a scenario in SI units (`Scenario.units`), the tables, envelopes
    and files are in m, kPa, L/s and m^3, and the names that carry a unit say so (`max_head_m`,
    `pipe_flow_lps`); `units="US"` asks any table for the solver's units. A series named with its unit holds
    that unit in either system (`table("pipe_flow_gpm")` is in GPM, `table("pipe_flow_lps")` in L/s); one
    named without (`node_head`) is in the results' units.
    """

    def __init__(
        self,
        data: Mapping[str, Any],
        scenario: Scenario | None = None,
        cavitation_model: object = None,
        run_args: Mapping[str, Any] | None = None,
    ) -> None:
        missing = [key for key in ("time",) + SERIES if key not in data and key not in DEVICE_SERIES_KEYS]
        if missing:
            raise ValueError(f"not a run result: missing {', '.join(missing)}")
        self.data: dict[str, Any] = {**{key: {} for key in DEVICE_SERIES_KEYS}, **data}
        self.scenario = scenario
        # The arguments the run ran with: the scenario's, updated by those its run was given (a vapour pressure or
        # a run time asked of `Scenario.run` alone), which the figures read.
        self.run_args: dict[str, Any] = {**(scenario.run_args if scenario is not None else {}), **(run_args or {})}
        self.cavitation_model = getattr(cavitation_model, "name", cavitation_model)
        self.units = units_of(scenario)
        self.time = np.round(np.asarray(data["time"], dtype=float), TIME_DECIMALS)
        self._profiles: dict[str, PipeProfile] | None = None

    @property
    def interrupted_at(self) -> float | None:
        """The time (s) a run stopped by Ctrl-C reached, None for a run that went to its end."""
        value = self.data.get("interrupted_at")
        return None if value is None else float(value)

    @property
    def partial(self) -> bool:
        """Whether these are the results of a run stopped before its end: series and extremes up to
        `interrupted_at` alone."""
        return self.interrupted_at is not None

    def column(self, name: str) -> str:
        """The name of a US-named column or series (`max_head_ft`, `pipe_flow_gpm`) in these results' units."""
        return renamed(name, self.units)

    def _order(self, ids: Iterable[str]) -> list[str]:
        if self.scenario is not None:
            rank = {record.id: i for i, record in enumerate(self.scenario.nodes)}
            rank.update({record.id: i for i, record in enumerate(self.scenario.pipes)})
            return sorted(ids, key=lambda i: (rank.get(i, len(rank)), i))
        return sorted(ids)

    def table(self, series: str) -> pd.DataFrame:
        """One series as a DataFrame (time index, a column per id), in the unit its name carries, else in the
        results' units."""
        for name in SERIES:
            for units in UNIT_SYSTEMS:
                if series == renamed(name, units):
                    return self._table(name, units if suffix_quantity(name) else self.units)
        known = ", ".join(self.column(name) for name in SERIES)
        raise KeyError(f"unknown series '{series}' (one of {known})")

    def _table(self, series: str, units: str) -> pd.DataFrame:
        """The series of US name `series` in `units`."""
        columns = self.data[series]
        index = pd.Index(self.time, name="time_s")
        quantity = SERIES_QUANTITIES.get(series) if units == SI else None
        return pd.DataFrame(
            {
                key: from_us(np.asarray(columns[key]), quantity, units) if quantity else np.asarray(columns[key])
                for key in self._order(columns)
            },
            index=index,
        )

    def tables(self) -> dict[str, pd.DataFrame]:
        """Every series that holds at least one id, by name (in SI, the names of the units: `pipe_flow_lps`)."""
        return {self.column(name): self._table(name, self.units) for name in SERIES if len(self.data[name])}

    def devices(self) -> pd.DataFrame:
        """The protection devices with their settings and the extremes of their series
        (`pemvo.sim.devices.device_table`); the series themselves are tables of their keys, such as
        `table("node_gas_volume")`."""
        return device_table(self)

    @property
    def node_head(self) -> pd.DataFrame:
        return self.table("node_head")

    @property
    def node_pressure(self) -> pd.DataFrame:
        return self.table("node_pressure")

    @property
    def pipe_flow_gpm(self) -> pd.DataFrame:
        """Pipe flows in GPM, whatever the results' units."""
        return self.table("pipe_flow_gpm")

    @property
    def pipe_flow_lps(self) -> pd.DataFrame:
        """Pipe flows in L/s, whatever the results' units."""
        return self.table("pipe_flow_lps")

    def envelope(self, units: str | None = None) -> pd.DataFrame:
        """Per node: highest and lowest head and pressure with the times they occur, and whether the node
        reached vapour pressure or held a vapour cavity at any step; in `units` ("US", "SI"), by default the
        results' own."""
        units = self.units if units is None else units
        if all(key in self.data for key in NODE_EXTREMES.values()):
            ids = self._order(self.data["node_head_max"])
            columns = {column: [self.data[key][node_id] for node_id in ids] for column, key in NODE_EXTREMES.items()}
            table = pd.DataFrame(columns, index=pd.Index(ids, name="node"), columns=list(ENVELOPE_COLUMNS))
            table = table.astype({name: float for name in ENVELOPE_COLUMNS[:-1]} | {"cavitation": bool})
            return self._finished(table, units)
        rows = {}
        for node_id in self._order(self.data["node_head"]):
            head = np.asarray(self.data["node_head"][node_id], dtype=float)
            pressure = np.asarray(self.data["node_pressure"][node_id], dtype=float)
            row = {}
            for name, values, pick in (
                ("max_head", head, np.argmax),
                ("min_head", head, np.argmin),
                ("max_pressure", pressure, np.argmax),
                ("min_pressure", pressure, np.argmin),
            ):
                unit = "psi" if "pressure" in name else "ft"
                if len(values):
                    at = int(pick(values))
                    row[f"{name}_{unit}"], row[f"{name}_time_s"] = float(values[at]), float(self.time[at])
                else:
                    row[f"{name}_{unit}"], row[f"{name}_time_s"] = np.nan, np.nan
            cavitation = np.asarray(self.data["node_cavitation"][node_id])
            active = np.asarray(self.data["node_cavity_active"].get(node_id, np.zeros(0)))
            row["cavitation"] = bool(cavitation.any() or active.any())
            rows[node_id] = row
        table = pd.DataFrame.from_dict(rows, orient="index", columns=list(ENVELOPE_COLUMNS))
        table.index.name = "node"
        return self._finished(table.astype({"cavitation": bool}), units)

    def _finished(self, table: pd.DataFrame, units: str) -> pd.DataFrame:
        """A US table in `units`, with the model that ran in its attrs."""
        table = table_in_units(table, units)
        table.attrs["cavitation_model"] = self.cavitation_model
        return table

    def initial_heads(self) -> pd.Series:
        """Head of each node at the start: the t = 0 row when the results have one, else the scenario's."""
        heads = self.data["node_head"]
        ids = self._order(set(heads) | {record.id for record in (self.scenario.nodes if self.scenario else [])})
        start = len(self.time) and self.time[0] == 0.0
        values = {}
        for node_id in ids:
            if start and node_id in heads:
                values[node_id] = float(heads[node_id][0])
            elif self.scenario is not None:
                values[node_id] = float(self.scenario.node_input(node_id).head)
        return pd.Series(values, name="initial_head_ft", dtype=float).rename_axis("node")

    def surges(self, units: str | None = None) -> pd.DataFrame:
        """Per node, largest first: the start head, the extremes, how far the head rose and fell from the
        start and the larger of the two ("surge_ft"), the lowest pressure and whether vapour was reached; in
        `units`, by default the results' own."""
        envelope = self.envelope(units=US)
        start = self.initial_heads().reindex(envelope.index)
        table = pd.DataFrame(
            {"initial_head_ft": start, "max_head_ft": envelope["max_head_ft"], "min_head_ft": envelope["min_head_ft"]}
        )
        table["upsurge_ft"] = table["max_head_ft"] - table["initial_head_ft"]
        table["downsurge_ft"] = table["initial_head_ft"] - table["min_head_ft"]
        table["surge_ft"] = table[["upsurge_ft", "downsurge_ft"]].max(axis=1)
        table["min_pressure_psi"] = envelope["min_pressure_psi"]
        table["cavitation"] = envelope["cavitation"]
        table = table.sort_values("surge_ft", ascending=False, kind="stable")[list(SURGE_COLUMNS)]
        return self._finished(table, self.units if units is None else units)

    def pipe_profiles(self) -> dict[str, PipeProfile]:
        """The profile the solver laid each pipe's grid on (end elevations and steady heads), by pipe id; asked
        of the core once. Needs the scenario."""
        scenario = self.scenario_for("a pipe profile")
        if self._profiles is None:
            self._profiles = pipe_profiles(scenario)
        return self._profiles

    def pipe_envelope(self, pipe_id: str, units: str | None = None) -> pd.DataFrame:
        """Highest and lowest head at each grid point of one pipe (point 0 at its from_node), with times; with
        the scenario known, also each point's distance from the from_node, its elevation on the solver's
        profile and its highest and lowest pressure. In `units`, by default the results' own."""
        if not all(key in self.data for key in PIPE_ENVELOPE.values()):
            raise KeyError("these results hold no envelope inside pipes")
        if pipe_id not in self.data["pipe_head_max"]:
            raise KeyError(f"no pipe envelope for pipe '{pipe_id}'")
        table = pd.DataFrame(
            {column: np.asarray(self.data[key][pipe_id], dtype=float) for column, key in PIPE_ENVELOPE.items()}
        )
        table.index.name = "point"
        if self.scenario is not None:
            points = len(table)
            elevation = self.pipe_profiles()[pipe_id].elevation(points)
            table["distance_ft"] = np.linspace(0.0, 1.0, points) * self.scenario.pipe_input(pipe_id).length
            table["elevation_ft"] = elevation
            table["max_pressure_psi"] = (table["max_head_ft"] - elevation) / FT_PER_PSI
            table["min_pressure_psi"] = (table["min_head_ft"] - elevation) / FT_PER_PSI
            table = table[list(PIPE_ENVELOPE_COLUMNS)]
        return self._finished(table, self.units if units is None else units)

    def pipe_minima(self, units: str | None = None) -> pd.DataFrame:
        """Per pipe, lowest first: the lowest pressure at any grid point (on the solver's profile), its time and
        distance from the from_node, and whether vapour pressure was reached there ("cavitation": within the
        0.1 psi at which the core counts a cavity open). Needs the scenario and the envelope inside pipes
        (empty without it). In `units`, by default the results' own."""
        vapour_psi = self.p_vapor_psi()
        rows = {
            pipe_id: {
                "min_pressure_psi": pressure,
                "min_pressure_time_s": time,
                "distance_ft": distance,
                "cavitation": bool(pressure - vapour_psi <= VAPOUR_TOLERANCE_PSI),
            }
            for pipe_id, pressure, time, distance in self._pipe_pressure_extremes("min")
        }
        table = pd.DataFrame.from_dict(rows, orient="index", columns=list(PIPE_MINIMA_COLUMNS))
        table = table.astype({name: float for name in PIPE_MINIMA_COLUMNS[:-1]} | {"cavitation": bool})
        table.index.name = "pipe"
        table = table.sort_values("min_pressure_psi", kind="stable")
        return self._finished(table, self.units if units is None else units)

    def pipe_maxima(self, units: str | None = None) -> pd.DataFrame:
        """Per pipe, highest first: the highest pressure at any grid point (on the solver's profile), its time
        and distance from the from_node, as `pipe_minima` gives the lowest. Needs the scenario and the envelope
        inside pipes (empty without it). In `units`, by default the results' own."""
        rows = {
            pipe_id: {"max_pressure_psi": pressure, "max_pressure_time_s": time, "distance_ft": distance}
            for pipe_id, pressure, time, distance in self._pipe_pressure_extremes("max")
        }
        table = pd.DataFrame.from_dict(rows, orient="index", columns=list(PIPE_MAXIMA_COLUMNS)).astype(float)
        table.index.name = "pipe"
        table = table.sort_values("max_pressure_psi", ascending=False, kind="stable")
        return self._finished(table, self.units if units is None else units)

    def _pipe_pressure_extremes(self, bound: str) -> Iterator[tuple[str, float, float, float]]:
        """(pipe id, pressure psi, time s, distance ft from the from_node) of each pipe's highest ("max") or
        lowest ("min") pressure over its grid points; nothing without the scenario or the envelope inside pipes."""
        if self.scenario is None or not all(key in self.data for key in PIPE_ENVELOPE.values()):
            return
        profiles = self.pipe_profiles()
        extreme_heads, times = self.data[f"pipe_head_{bound}"], self.data[f"pipe_head_{bound}_time"]
        pick = np.nanargmax if bound == "max" else np.nanargmin
        lengths = {record.id: record.length for record in self.scenario.pipes}
        for pipe_id in self._order(extreme_heads):
            heads = np.asarray(extreme_heads[pipe_id], dtype=float)
            if not len(heads) or np.isnan(heads).all():
                continue
            pressure = (heads - profiles[pipe_id].elevation(len(heads))) / FT_PER_PSI
            at = int(pick(pressure))
            distance = float(np.linspace(0.0, 1.0, len(heads))[at] * lengths[pipe_id])
            yield pipe_id, float(pressure[at]), float(np.asarray(times[pipe_id])[at]), distance

    def vapour_pipes(self) -> list[str]:
        """The pipes in which vapour pressure was reached at a grid point, in the scenario's order."""
        minima = self.pipe_minima(units=US)
        return self._order(minima.index[minima["cavitation"]])

    def p_vapor_psi(self) -> float:
        """The vapour pressure (psi) the run took: its own argument, else the scenario's, else the module's."""
        return float(self.run_args.get("p_vapor_psi", RUN_DEFAULTS["p_vapor_psi"]))

    def envelope_along(
        self, pipe_ids: list[str], p_vapor_psi: float | None = None, units: str | None = None
    ) -> pd.DataFrame:
        """Envelope along a chain of pipes, walked from the first: one row per grid point (per node when the
        results hold no envelope inside pipes), with the distance from the start, the elevation of the
        solver's profile (straight between a pipe's ends; a reservoir's or tank's end lies level with the
        pipe's other end), the highest and lowest head and pressure, and the vapour line. Needs the scenario.
        In `units`, by default the results' own (`p_vapor_psi` is always in psi). The table's attrs["nodes"]
        lists (node id, distance) along the path."""
        scenario = self.scenario_for("an envelope along pipes")
        nodes, distances = path_nodes(scenario, pipe_ids)
        if p_vapor_psi is None:
            p_vapor_psi = self.p_vapor_psi()
        profiles = self.pipe_profiles()
        if all(key in self.data for key in PIPE_ENVELOPE.values()):
            parts = []
            for k, pipe_id in enumerate(pipe_ids):
                part = self.pipe_envelope(pipe_id, units=US).reset_index()
                if scenario.pipe_input(pipe_id).from_node != nodes[k]:  # walked against its direction
                    part = part.iloc[::-1].reset_index(drop=True)
                    part["distance_ft"] = scenario.pipe_input(pipe_id).length - part["distance_ft"]
                part["distance_ft"] += distances[k]
                part.insert(0, "pipe", pipe_id)
                parts.append(part)
            table = pd.concat(parts, ignore_index=True)
        else:
            # Each node at the elevation its pipe's profile gives that end (the first node by the first pipe).
            elevations = []
            for k, node_id in enumerate(nodes):
                record = scenario.pipe_input(pipe_ids[max(k - 1, 0)])
                profile = profiles[record.id]
                elevations.append(profile.from_elevation if record.from_node == node_id else profile.to_elevation)
            envelope = self.envelope(units=US).reindex(nodes)
            table = pd.DataFrame(
                {"pipe": [None] + list(pipe_ids), "point": 0, "distance_ft": distances, "elevation_ft": elevations}
            )
            for column in PIPE_ENVELOPE:
                table[column] = envelope[column].to_numpy()
            table["max_pressure_psi"] = (table["max_head_ft"] - table["elevation_ft"]) / FT_PER_PSI
            table["min_pressure_psi"] = (table["min_head_ft"] - table["elevation_ft"]) / FT_PER_PSI
        table["vapour_head_ft"] = table["elevation_ft"] + p_vapor_psi * FT_PER_PSI
        units = self.units if units is None else units
        table = self._finished(table[list(ALONG_COLUMNS)], units)
        table.attrs["nodes"] = [
            (node_id, from_us(distance, "length", units)) for node_id, distance in zip(nodes, distances)
        ]
        return table

    def check(self, limits: Limits | None = None, units: str | None = None) -> pd.DataFrame:
        """The run against pressure limits (`pemvo.limits.Limits`; default: the scenario's, else the minimum
        of vapour pressure plus 2 psi alone): one row per pipe and node and bound ("max", "min") with the
        extreme pressure, the limit, the margin (positive while the limit holds), whether it holds ("ok"), the
        time of the extreme and, in a pipe, its distance from the pipe's from_node. Pipes are checked at every
        grid point of the solver's envelope, so a breach between nodes is found. Needs the scenario. In
        `units`, by default the results' own; attrs["passed"] says whether every limit holds."""
        from ..study.pressure_check import check_pressures

        return check_pressures(self, limits, units)

    def scenario_for(self, what: str) -> Scenario:
        """The scenario these results came from, which `what` needs; ValueError when they have none (results
        made from a bare solver dictionary)."""
        if self.scenario is None:
            raise ValueError(f"{what} needs the scenario the results came from")
        return self.scenario

    def longest_path(self) -> list[str]:
        """The pipes of the longest simple chain of pipes found by walking out from the network's ends (by
        length; a heuristic on looped networks); needs the scenario."""
        return longest_path(self.scenario_for("a path"))

    def _repr_html_(self) -> str:
        """A short summary for notebooks (`pemvo.report.notebook`)."""
        from ..report.notebook import results_html

        return results_html(self)

    def show(self, **options: Any) -> None:
        """Display the report's map, profile, series and tables in a notebook; needs IPython and the scenario.
        Options as for `pemvo.render_report`."""
        from ..report.notebook import show

        return show(self, **options)

    def event_path(self) -> list[str]:
        """The pipes from the event's node to the node farthest from it, where an envelope shows what the
        event's wave did (the longest route without an event); needs the scenario."""
        return event_path(self.scenario_for("a path"))

    def event_nodes(self) -> list[str]:
        """The nodes where the scenario's event acts (see `pemvo.sim.paths.event_nodes`); none without one."""
        return [] if self.scenario is None else event_nodes(self.scenario)

    # Files ---------------------------------------------------------------------------------------------

    def _pipe_envelope_long(self) -> pd.DataFrame:
        ids = self._order(self.data["pipe_head_max"])
        sizes = [len(self.data["pipe_head_max"][pipe_id]) for pipe_id in ids]
        columns = {
            "pipe": np.repeat(np.asarray(ids, dtype=object), sizes),
            "point": np.concatenate([np.arange(n) for n in sizes]) if sizes else np.zeros(0, dtype=int),
        }
        for column, key in PIPE_ENVELOPE.items():
            columns[column] = (
                np.concatenate([np.asarray(self.data[key][pipe_id], dtype=float) for pipe_id in ids])
                if ids
                else np.zeros(0)
            )
        return table_in_units(pd.DataFrame(columns), self.units)

    def save(self, folder: str | os.PathLike[str], format: str = "parquet") -> list[Path]:
        """Write every non-empty series, the node envelope, the envelope inside pipes and the scenario into
        `folder` (Parquet, or CSV with format="csv"), in the results' units and named by them
        (`pipe_flow_lps.csv` in SI); `Results.load(folder)` reads them back. Returns the paths written.

        The files are written into a new folder beside `folder`, which then takes its place, so that a failed
        write (a full disk) leaves the folder as it was; results.json lists each file with its size and
        SHA-256, by which `load` refuses a folder that is not what was saved. Other files in a folder of
        earlier results are kept; a folder that holds files but no saved results is refused. A write that
        fails raises `OSError` naming the folder."""
        if format not in FORMATS:
            raise ValueError(f"unknown results format '{format}' (one of {', '.join(FORMATS)})")
        folder = Path(folder)
        if folder.is_dir() and any(folder.iterdir()) and not (folder / INFO_FILE).is_file():
            raise ValueError(
                f"{folder}: holds files but no saved results; give a new or empty folder, or one of saved results "
                "to replace"
            )
        try:
            folder.parent.mkdir(parents=True, exist_ok=True)
            staging = Path(tempfile.mkdtemp(prefix=f".{folder.name}.", suffix=".saving", dir=folder.parent))
        except OSError as error:
            raise _save_error(error, folder) from None
        try:
            names = self._write_files(staging, format)
            _replace_folder(folder, staging)
        except OSError as error:
            shutil.rmtree(staging, ignore_errors=True)
            raise _save_error(error, folder) from None
        return [folder / name for name in names]

    def _write_files(self, folder: Path, format: str) -> list[str]:
        """The files of `save` in `folder`, results.json (with each file's size and checksum) last; their names."""
        written = []
        series = [name for name in SERIES if len(self.data[name])]
        for name in series:
            target = folder / f"{self.column(name)}.{format}"
            if format == "parquet":
                self._series_to_parquet(name, target)
            else:
                self._table(name, self.units).to_csv(target)
            written.append(target.name)
        envelopes = {"envelope": self.envelope()}
        if all(key in self.data for key in PIPE_ENVELOPE.values()):
            envelopes["pipe_envelope"] = self._pipe_envelope_long()
        for name, table in envelopes.items():
            target = folder / f"{name}.{format}"
            if format == "parquet":
                table.to_parquet(target, index=name == "envelope")
            else:
                table.to_csv(target, index=name == "envelope")
            written.append(target.name)
        if self.scenario is not None:
            self.scenario.save(folder / SCENARIO_FILE)
            written.append(SCENARIO_FILE)
        files = {name: _fingerprint(folder / name) for name in written}
        info: dict[str, Any] = {"format": format, "series": series, "units": self.units, "files": files}
        # The run's own arguments, apart from the scenario's: a vapour pressure or a run time given to the run
        # alone still sets the figures read from the results once they are loaded.
        info["run_args"] = _plain_run_args(self.run_args)
        info["cavitation_model"] = self.cavitation_model
        if self.partial:
            info["interrupted_at"] = self.interrupted_at
        (folder / INFO_FILE).write_text(json.dumps(info, indent=1), encoding="utf-8")
        return written + [INFO_FILE]

    def _series_to_parquet(self, name: str, target: Path) -> None:
        """A wide series table written straight from the solver's arrays, with the pandas metadata that makes
        `pandas.read_parquet` restore the time index. Series compress poorly by dictionary and are never
        filtered by value, so neither dictionaries nor statistics are written."""
        import pyarrow as pa
        import pyarrow.parquet as pq

        columns = self.data[name]
        ids = self._order(columns)
        quantity = SERIES_QUANTITIES.get(name)
        arrays = [
            pa.array(from_us(np.asarray(columns[key]), quantity, self.units) if quantity else np.asarray(columns[key]))
            for key in ids
        ]
        # pandas' metadata of one column stands for every column: asking pyarrow to describe thousands of
        # columns one by one would cost more than writing them.
        dtype = np.asarray(columns[ids[0]]).dtype
        sample = pd.DataFrame({"id": np.empty(0, dtype=dtype)}, index=pd.Index(np.empty(0), name="time_s"))
        metadata = json.loads(pa.Schema.from_pandas(sample, preserve_index=True).metadata[b"pandas"])
        column, index = metadata["columns"]
        metadata["columns"] = [{**column, "name": key, "field_name": key} for key in ids] + [index]
        fields = [pa.field(key, array.type) for key, array in zip(ids, arrays)] + [pa.field("time_s", pa.float64())]
        schema = pa.schema(fields, metadata={b"pandas": json.dumps(metadata).encode()})
        table = pa.Table.from_arrays(arrays + [pa.array(self.time)], schema=schema)
        pq.write_table(table, target, use_dictionary=False, write_statistics=False)

    def to_csv(self, folder: str | os.PathLike[str]) -> list[Path]:
        """Write every non-empty series and the envelopes as CSV files into `folder`; returns their paths."""
        return self.save(folder, "csv")

    def to_parquet(self, folder: str | os.PathLike[str]) -> list[Path]:
        """Write every non-empty series and the envelopes as Parquet files into `folder`; returns their paths."""
        return self.save(folder, "parquet")

    @classmethod
    def load(cls, folder: str | os.PathLike[str]) -> Results:
        """Results written by `save`, `to_parquet` or `to_csv`, with their scenario when one was written, and the
        arguments the run ran with (`run_args`) and its cavitation model. Folders saved before the run's own
        arguments were kept give the scenario's `run_args` instead, and no cavitation model (None): a vapour
        pressure given to that run alone, and the figures read from it, are then not known."""
        folder = Path(folder)
        info_path = folder / INFO_FILE
        if not info_path.is_file():
            raise ValueError(f"{folder}: no saved results ({INFO_FILE} is missing)")
        try:
            info = json.loads(info_path.read_text(encoding="utf-8"))
            suffix, units = info["format"], info.get("units", US)
        except (ValueError, KeyError, TypeError):
            raise ValueError(f"{folder}: {INFO_FILE} is not a results manifest") from None
        _check_files(folder, info.get("files"))
        data: dict[str, Any] = {"time": np.zeros(0)}
        if info.get("interrupted_at") is not None:
            data["interrupted_at"] = float(info["interrupted_at"])
        for name in SERIES:
            data[name] = {}
            if name in info["series"]:
                data["time"], data[name] = _read_series(folder / f"{renamed(name, units)}.{suffix}", suffix)
                quantity = SERIES_QUANTITIES.get(name)
                if quantity and units == SI:
                    data[name] = {key: to_us(values, quantity, units) for key, values in data[name].items()}
        envelope = (
            pd.read_parquet(folder / "envelope.parquet")
            if suffix == "parquet"
            else pd.read_csv(
                folder / "envelope.csv", index_col=0, dtype={"node": str}, keep_default_na=False, na_values=[""]
            )
        )
        envelope = table_to_us(envelope, units)
        for column, key in NODE_EXTREMES.items():
            values = envelope[column].to_numpy(dtype=bool if column == "cavitation" else float)
            data[key] = dict(zip(map(str, envelope.index), values.tolist()))
        pipe_path = folder / f"pipe_envelope.{suffix}"
        if pipe_path.is_file():
            long = (
                pd.read_parquet(pipe_path)
                if suffix == "parquet"
                else pd.read_csv(pipe_path, dtype={"pipe": str}, keep_default_na=False, na_values=[""])
            )
            long = table_to_us(long, units)
            # Written pipe after pipe, points in order: each pipe is one run of rows.
            pipes = long["pipe"].astype(str).to_numpy()
            starts = np.flatnonzero(np.r_[True, pipes[1:] != pipes[:-1]])
            bounds = list(starts) + [len(pipes)]
            for column, key in PIPE_ENVELOPE.items():
                values = long[column].to_numpy(dtype=float)
                data[key] = {pipes[a]: values[a:b] for a, b in zip(bounds, bounds[1:])}
        scenario_path = folder / SCENARIO_FILE
        scenario = read_scenario(scenario_path) if scenario_path.is_file() else None
        saved_args = info.get("run_args")
        results = cls(data, scenario, cavitation_model=info.get("cavitation_model"))
        if isinstance(saved_args, dict):
            results.run_args = _run_args_read(saved_args)
        return results

    # Plots ---------------------------------------------------------------------------------------------

    def plot_heads(
        self,
        node_ids: Sequence[str] | None = None,
        path: str | os.PathLike[str] | None = None,
        title: str | None = None,
        quantity: str = "head",
    ) -> Any:
        """Head or, with quantity="pressure", pressure against time at the given nodes (default: those of the
        largest surge), in the results' units (ft and psi, m and kPa on SI); saved to `path` when given.
        Returns the Figure."""
        from ..report.plots import plot_series

        return plot_series(self, node_ids, path, title, quantity)

    def plot_pressures(
        self,
        node_ids: Sequence[str] | None = None,
        path: str | os.PathLike[str] | None = None,
        title: str | None = None,
    ) -> Any:
        """Pressure against time, in psi (kPa on SI); see `plot_heads`."""
        return self.plot_heads(node_ids, path, title, "pressure")

    def plot_envelope(
        self,
        pipe_ids: Sequence[str],
        path: str | os.PathLike[str] | None = None,
        title: str | None = None,
        p_vapor_psi: float | None = None,
    ) -> Any:
        """Maximum, minimum and first heads along a path of pipes, at every grid point, with the pipe
        elevation, the vapour line and the nodes marked along the distance axis; needs the scenario. Saved
        to `path` when given. Returns the Figure."""
        from ..report.plots import plot_envelope

        return plot_envelope(self, pipe_ids, path, title, p_vapor_psi)


def _plain_run_args(run_args: Mapping[str, Any]) -> dict[str, Any]:
    """The run's arguments as JSON holds them: a cavitation model by its name, arrays and tuples as lists."""

    def plain(value: Any) -> Any:
        if isinstance(value, moc.CavitationModel):
            return value.name
        if isinstance(value, np.generic):
            return value.item()
        if isinstance(value, (list, tuple, np.ndarray)):
            return [plain(item) for item in value]
        return value

    return {name: plain(value) for name, value in run_args.items()}


def _run_args_read(saved: Mapping[str, Any]) -> dict[str, Any]:
    """The run's arguments as `_plain_run_args` wrote them, the cavitation model a member again."""
    args = dict(saved)
    model = args.get("cavitation_model")
    if isinstance(model, str) and model in moc.CavitationModel.__members__:
        args["cavitation_model"] = moc.CavitationModel.__members__[model]
    return args


def _save_error(error: OSError, folder: Path) -> OSError:
    """One line for a failed save: the folder and the system's reason (pyarrow wraps it in its own words)."""
    reason = os.strerror(error.errno) if error.errno else (error.strerror or str(error))
    return OSError(error.errno, f"cannot save the results: {reason}", str(folder))


def _fingerprint(path: Path) -> dict[str, Any]:
    """Size in bytes and SHA-256 of a file."""
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return {"bytes": path.stat().st_size, "sha256": digest.hexdigest()}


def _check_files(folder: Path, files: Mapping[str, Any] | None) -> None:
    """Each file the manifest lists is in `folder` with its size and checksum. Folders saved before manifests
    were written (no "files") are read unchecked."""
    if files is None:
        return
    for name, expected in files.items():
        path = folder / name
        if not path.is_file():
            raise ValueError(f"{folder}: {name} is missing; the folder is not the results that were saved")
        size = path.stat().st_size
        if size != expected["bytes"]:
            raise ValueError(
                f"{folder}: {name} holds {size} bytes, not the {expected['bytes']} saved; the folder is not the "
                "results that were saved"
            )
        if _fingerprint(path)["sha256"] != expected["sha256"]:
            raise ValueError(
                f"{folder}: {name} differs from the file saved (checksum); the folder is not the results that "
                "were saved"
            )


def _result_names() -> set[str]:
    """Every file name `save` may write, in either format and unit system."""
    stems = {renamed(name, units) for name in SERIES for units in (US, SI)} | {"envelope", "pipe_envelope"}
    return {f"{stem}.{suffix}" for stem in stems for suffix in FORMATS} | {SCENARIO_FILE, INFO_FILE}


def _replace_folder(folder: Path, staging: Path) -> None:
    """Put the complete folder `staging` in the place of `folder`: the other files of earlier results move
    across, the earlier folder steps aside and is removed once the new one is in place."""
    if not folder.exists():
        os.rename(staging, folder)
        return
    known = _result_names()
    moved = []
    try:
        for entry in folder.iterdir():
            if entry.name not in known:
                os.rename(entry, staging / entry.name)
                moved.append(entry.name)
        aside = Path(tempfile.mkdtemp(prefix=f".{folder.name}.", suffix=".old", dir=folder.parent))
    except OSError:
        for name in moved:  # the user's files go back before the new folder is given up
            os.rename(staging / name, folder / name)
        raise
    os.rename(folder, aside / folder.name)
    try:
        os.rename(staging, folder)
    except OSError:
        os.rename(aside / folder.name, folder)
        for name in moved:
            os.rename(staging / name, folder / name)
        raise
    shutil.rmtree(aside, ignore_errors=True)


INT_SERIES = ("node_cavitation", "node_cavity_active", "node_cavity_collapse_flag", "node_cavity_collapse_count")


def _read_series(path: Path, suffix: str) -> tuple[npt.NDArray[Any], dict[str, npt.NDArray[Any]]]:
    """The time axis and the {id: array} of one saved series."""
    if suffix == "parquet":
        import pyarrow.parquet as pq

        table = pq.read_table(path)
        names = [name for name in table.column_names if name != "time_s"]
        return (table.column("time_s").to_numpy(), {name: table.column(name).to_numpy() for name in names})
    table = pd.read_csv(path, index_col=0)
    dtype = np.int32 if path.stem in INT_SERIES else float
    return (table.index.to_numpy(dtype=float), {str(name): table[name].to_numpy(dtype=dtype) for name in table.columns})
