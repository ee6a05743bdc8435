"""Results of a run as tables, envelopes, files and plots."""

from pathlib import Path

import numpy as np
import pandas as pd

from .units import SERIES_QUANTITIES, SI, US, from_us, renamed

SERIES = ("node_head", "node_pressure", "node_cavitation", "node_cavity_volume", "node_cavity_active",
          "node_cavity_collapse_flag", "node_cavity_collapse_count", "pipe_flow_gpm", "valve_position",
          "valve_velocity", "valve_setting", "pump_speed", "turbine_speed")
ENVELOPE_COLUMNS = ("max_head_ft", "max_head_time_s", "min_head_ft", "min_head_time_s", "max_pressure_psi",
                    "max_pressure_time_s", "min_pressure_psi", "min_pressure_time_s", "cavitation")


class Results:
    """The dictionary returned by `MOCSolver.run`, with the scenario it came from when there is one.

    Tables have the step end times as index ("time_s") and one column per node or pipe id, in the
    scenario's order when it is known, else sorted. With a scenario in SI units (`Scenario.units`), heads are
    in m, pressures in kPa, flows in L/s and volumes in m^3, and the names that carry a unit say so
    (`max_head_m`, `pipe_flow_lps` for the files of `tables`); `table` also takes the US series names.
    """

    def __init__(self, data, scenario=None):
        missing = [key for key in ("time",) + SERIES if key not in data]
        if missing:
            raise ValueError(f"not a run result: missing {', '.join(missing)}")
        self.data = data
        self.scenario = scenario
        self.units = getattr(scenario, "units", US) if scenario is not None else US
        self.time = np.asarray(data["time"], dtype=float)

    def column(self, name):
        """The name of a US-named column or series (`max_head_ft`, `pipe_flow_gpm`) in these results' units."""
        return renamed(name, self.units)

    def _order(self, ids):
        if self.scenario is not None:
            rank = {record.id: i for i, record in enumerate(self.scenario.nodes)}
            rank.update({record.id: i for i, record in enumerate(self.scenario.pipes)})
            return sorted(ids, key=lambda i: (rank.get(i, len(rank)), i))
        return sorted(ids)

    def table(self, series):
        """One series as a DataFrame (time index, a column per id)."""
        if series not in SERIES:
            raise KeyError(f"unknown series '{series}' (one of {', '.join(SERIES)})")
        columns = self.data[series]
        index = pd.Index(self.time, name="time_s")
        quantity = SERIES_QUANTITIES.get(series) if self.units == SI else None
        return pd.DataFrame({key: from_us(np.asarray(columns[key]), quantity, self.units) if quantity else
                             np.asarray(columns[key]) for key in self._order(columns)}, index=index)

    def tables(self):
        """Every series that holds at least one id, by name (in SI, the names of the units: `pipe_flow_lps`)."""
        return {self.column(name): self.table(name) for name in SERIES if len(self.data[name])}

    @property
    def node_head(self):
        return self.table("node_head")

    @property
    def node_pressure(self):
        return self.table("node_pressure")

    @property
    def pipe_flow_gpm(self):
        return self.table("pipe_flow_gpm")

    def envelope(self, units=None):
        """Per node: highest and lowest head and pressure with the times they occur, and whether the node
        reached vapour pressure or held a vapour cavity at any step; in `units` ("US", "SI"), by default the
        results' own."""
        units = self.units if units is None else units
        rows = {}
        for node_id in self._order(self.data["node_head"]):
            head = np.asarray(self.data["node_head"][node_id], dtype=float)
            pressure = np.asarray(self.data["node_pressure"][node_id], dtype=float)
            row = {}
            for name, values, pick in (("max_head", head, np.argmax), ("min_head", head, np.argmin),
                                       ("max_pressure", pressure, np.argmax), ("min_pressure", pressure, np.argmin)):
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
        if units == SI:
            for name, quantity in (("max_head_ft", "length"), ("min_head_ft", "length"),
                                   ("max_pressure_psi", "pressure"), ("min_pressure_psi", "pressure")):
                table[name] = from_us(table[name], quantity, units)
            table = table.rename(columns=lambda name: renamed(name, units))
        return table.astype({"cavitation": bool})

    def _write(self, folder, suffix, writer):
        folder = Path(folder)
        folder.mkdir(parents=True, exist_ok=True)
        written = []
        for name, table in {**self.tables(), "envelope": self.envelope()}.items():
            target = folder / f"{name}.{suffix}"
            writer(table, target)
            written.append(target)
        return written

    def to_csv(self, folder):
        """Write every non-empty series and the envelope as CSV files into `folder`; returns their paths."""
        return self._write(folder, "csv", lambda table, target: table.to_csv(target))

    def to_parquet(self, folder):
        """Write every non-empty series and the envelope as Parquet files into `folder`; returns their paths."""
        return self._write(folder, "parquet", lambda table, target: table.to_parquet(target))

    def plot_heads(self, node_ids, path=None, title=None):
        """Heads against time at the given nodes; saved to `path` when given. Returns the Figure."""
        from .plots import plot_heads

        return plot_heads(self, node_ids, path, title)

    def plot_envelope(self, pipe_ids, path=None, title=None, p_vapor_psi=None):
        """Maximum, minimum and first heads along a path of pipes, with the node elevations and the vapour
        line; needs the scenario. Saved to `path` when given. Returns the Figure."""
        from .plots import plot_envelope

        return plot_envelope(self, pipe_ids, path, title, p_vapor_psi)
