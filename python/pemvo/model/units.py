"""Unit conversions between SI (what WNTR reports) and the solver's US customary units, and the unit system of
a scenario or of its results."""

import math
from collections.abc import Callable
from typing import TYPE_CHECKING, Any

import _pemvo_moc as moc

if TYPE_CHECKING:
    import pandas as pd

FT_PER_M = 1.0 / 0.3048
IN_PER_M = 1.0 / 0.0254
GPM_PER_M3S = 60.0 / 0.003785411784  # one US gallon is 3.785411784 litres
FT_PER_PSI = moc.PSI_TO_FT  # the solver's own factor
EPANET_PSI_PER_FT = 0.4333  # EPANET's pressure of a foot of water, which its emitter coefficients refer to
M_PER_FT = 0.3048


def m_to_ft(value: float) -> float:
    return value * FT_PER_M


def m_to_in(value: float) -> float:
    return value * IN_PER_M


def m3s_to_gpm(value: float) -> float:
    return value * GPM_PER_M3S


def ft_to_psi(value: float) -> float:
    """Gauge pressure of a column of water of the given height."""
    return value / FT_PER_PSI


def psi_to_ft(value: float) -> float:
    return value * FT_PER_PSI


# Unit systems at the package's edge: the solver works in US customary units (ft, psi, GPM, in); with "SI", what
# a user gives and gets is in m, kPa, L/s and mm. The factors live here; they are applied where values cross
# the edge: reading files and options, a scenario's user-facing records and schedules, and the tables,
# reports and plots made from results.
US, SI = "US", "SI"
UNIT_SYSTEMS = (US, SI)
# quantity: (US unit, SI unit, SI units in one US unit)
QUANTITIES: dict[str, tuple[str, str, float]] = {
    "length": ("ft", "m", 0.3048),
    "small_length": ("in", "mm", 25.4),
    "flow": ("GPM", "L/s", 3.785411784 / 60.0),
    "pressure": ("psi", "kPa", 6.894757293168361),
    "speed": ("ft/s", "m/s", 0.3048),
    "area": ("ft^2", "m^2", 0.3048**2),
    "volume": ("ft^3", "m^3", 0.3048**3),
    "inertia": ("lb ft^2", "kg m^2", 0.45359237 * 0.3048**2),
    "modulus": ("psi", "kPa", 6.894757293168361),
    # A discharge coefficient Q = Cv sqrt(dp): flow over the square root of a pressure.
    "flow_coefficient": ("GPM/psi^0.5", "L/s/kPa^0.5", (3.785411784 / 60.0) / math.sqrt(6.894757293168361)),
}
# Suffixes of column and series names by quantity, in each system.
SUFFIXES = {"length": ("ft", "m"), "flow": ("gpm", "lps"), "pressure": ("psi", "kpa"), "volume": ("ft3", "m3")}
NODE_FIELD_QUANTITIES = {
    "elevation": "length",
    "head": "length",
    "max_level": "length",
    "demand": "flow",
    "design_head": "length",
    "design_flow": "flow",
    "inertia_wr2": "inertia",
    "diameter": "small_length",
    "design_velocity": "speed",
    "air_release_head": "length",
    "air_release_diameter": "small_length",
    "tank_area": "area",
    "gas_volume": "volume",
    "tank_volume": "volume",
    "set_pressure": "pressure",
    "accumulation": "pressure",
    "back_pressure": "pressure",
    "precharge_pressure": "pressure",
    "anti_slam_pressure": "pressure",
    "anti_slam_diameter": "small_length",
    "feed_level": "length",
    "flow_coefficient": "flow_coefficient",
    "low_set_pressure": "pressure",
    "high_set_pressure": "pressure",
}
PIPE_FIELD_QUANTITIES = {
    "length": "length",
    "diameter": "small_length",
    "flow_gpm": "flow",
    "wall_thickness": "small_length",
    "youngs_modulus": "modulus",
    "wave_speed": "speed",
}
SCHEDULE_QUANTITIES = {"demand": "flow", "head": "length"}
# A control rule's threshold and deadband are in the unit of the quantity it watches.
RULE_QUANTITIES = {"pressure": "pressure", "head": "length", "level": "length", "flow": "flow"}
SERIES_QUANTITIES = {
    "node_head": "length",
    "node_pressure": "pressure",
    "node_cavity_volume": "volume",
    "pipe_flow_gpm": "flow",
    "pipe_max_cavity_volume": "volume",
    "node_demand_gpm": "flow",
    "node_emitter_flow_gpm": "flow",
    "node_gas_volume": "volume",
    "node_level": "length",
}


def units_of(holder: object) -> str:
    """The unit system of a scenario or of results made from one ("US" or "SI"); US for None or for anything
    that names none (a bare solver dictionary)."""
    units = getattr(holder, "units", US)
    return units if units in UNIT_SYSTEMS else US


def record_quantities(section: str, fields: "dict[str, Any] | None" = None) -> dict[str, str]:
    """The quantity of each field of a record that carries a unit, by field name. A control rule's threshold and
    deadband take the unit of the quantity it watches (`fields["monitored_quantity"]`, pressure by default)."""
    if section == "nodes":
        return NODE_FIELD_QUANTITIES
    if section == "pipes":
        return PIPE_FIELD_QUANTITIES
    quantity = RULE_QUANTITIES.get((fields or {}).get("monitored_quantity", "pressure"))
    return {name: quantity for name in ("threshold", "deadband")} if quantity else {}


def check_units(units: str) -> str:
    if units not in UNIT_SYSTEMS:
        raise ValueError(f"units must be one of {', '.join(UNIT_SYSTEMS)}, got {units!r}")
    return units


def from_us(value: Any, quantity: str, units: str) -> Any:
    """A value in US units expressed in `units`."""
    return value * QUANTITIES[quantity][2] if units == SI else value


def to_us(value: Any, quantity: str, units: str) -> Any:
    """A value given in `units` expressed in US units."""
    return value / QUANTITIES[quantity][2] if units == SI else value


# A dynamic check valve's A of V_R = A (dV/dt)^B has no quantity of its own: its unit, a velocity over an
# acceleration to the power B, is set by the exponent of its record.
SLAM_COEFFICIENT, SLAM_EXPONENT = "reverse_velocity_coeff", "reverse_velocity_exponent"


def slam_coefficient(value: float, exponent: float, units: str, convert: Callable[[Any, str, str], Any]) -> float:
    """A dynamic check valve's A of V_R = A (dV/dt)^B converted by `convert` (from_us or to_us): a velocity over
    an acceleration to the power B, so that one factor of length per second stays, to the power 1 - B."""
    return float(convert(value, "speed", units)) / math.pow(float(convert(1.0, "speed", units)), exponent)


def unit(quantity: str, units: str) -> str:
    """The unit of a quantity in a system, as printed ("ft", "m", "GPM", "L/s", ...)."""
    us_unit, si_unit, _ = QUANTITIES[quantity]
    return si_unit if units == SI else us_unit


def renamed(name: str, units: str) -> str:
    """A column or series name with its US unit suffix (`_ft`, `_gpm`, `_psi`) in the system's unit."""
    if units != SI:
        return name
    for us_suffix, si_suffix in SUFFIXES.values():
        if name.endswith(f"_{us_suffix}"):
            return f"{name[: -len(us_suffix)]}{si_suffix}"
    return name


def suffix_quantity(name: str, units: str = US) -> str | None:
    """The quantity a column or series name carries by its unit suffix in `units` (`_ft`, `_gpm`, ...; `_m`,
    `_lps`, ... in SI), or None."""
    for quantity, suffixes in SUFFIXES.items():
        if name.endswith(f"_{suffixes[units == SI]}"):
            return quantity
    return None


def table_in_units(table: "pd.DataFrame", units: str, extra: dict[str, str] | None = None) -> "pd.DataFrame":
    """A table whose columns carry US unit suffixes (and the columns of `extra`, {name: quantity}) with its
    values and names in `units`."""
    if units != SI:
        return table
    table = table.copy()
    for column in table.columns:
        quantity = (extra or {}).get(column) or suffix_quantity(str(column))
        if quantity is not None:
            table[column] = from_us(table[column], quantity, units)
    return table.rename(columns=lambda name: renamed(str(name), units))


def table_to_us(table: "pd.DataFrame", units: str) -> "pd.DataFrame":
    """The inverse of `table_in_units` for a table written in `units`."""
    if units != SI:
        return table
    table = table.copy()
    back = {si: (quantity, us) for quantity, (us, si) in SUFFIXES.items()}
    names = {}
    for column in table.columns:
        for si_suffix, (quantity, us_suffix) in back.items():
            if str(column).endswith(f"_{si_suffix}"):
                table[column] = to_us(table[column], quantity, units)
                names[column] = f"{str(column)[: -len(si_suffix)]}{us_suffix}"
    return table.rename(columns=names)
