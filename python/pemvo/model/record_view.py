"""A record of the module seen in a scenario's unit system: the values a user reads and sets on an SI scenario
are in m, m^3, kPa, L/s, mm, while the record underneath stays in the solver's US units."""

from __future__ import annotations

from typing import Any

from .records import Record, is_number
from .units import SLAM_COEFFICIENT, SLAM_EXPONENT, from_us, record_quantities, slam_coefficient, to_us


class RecordInUnits:
    """A node, pipe or control-rule record read and set in `units`: fields that carry a unit are converted on
    the way in and out, every other field (ids, types, percentages, times, flags) passes through. `record` is
    the module's record itself, in the solver's units."""

    __slots__ = ("record", "section", "units")
    record: Record
    section: str
    units: str

    def __init__(self, record: Record, section: str, units: str) -> None:
        object.__setattr__(self, "record", record)
        object.__setattr__(self, "section", section)
        object.__setattr__(self, "units", units)

    def _quantity(self, name: str) -> str | None:
        fields = {"monitored_quantity": getattr(self.record, "monitored_quantity", "pressure")}
        return record_quantities(self.section, fields).get(name)

    def __getattr__(self, name: str) -> Any:
        value = getattr(self.record, name)
        if name == SLAM_COEFFICIENT and is_number(value):
            return slam_coefficient(value, getattr(self.record, SLAM_EXPONENT), self.units, from_us)
        quantity = self._quantity(name)
        return from_us(value, quantity, self.units) if quantity and is_number(value) else value

    def __setattr__(self, name: str, value: Any) -> None:
        if not hasattr(self.record, name):
            raise AttributeError(f"{type(self.record).__name__} has no field '{name}'")
        if name == SLAM_COEFFICIENT and is_number(value):
            exponent = getattr(self.record, SLAM_EXPONENT)
            setattr(self.record, name, slam_coefficient(float(value), exponent, self.units, to_us))
            return
        if name == SLAM_EXPONENT and is_number(value) and hasattr(self.record, SLAM_COEFFICIENT):
            # A in this system stays as it was given: its solver value takes the unit the new exponent gives it.
            coefficient = getattr(self, SLAM_COEFFICIENT)
            setattr(self.record, name, float(value))
            setattr(self, SLAM_COEFFICIENT, coefficient)
            return
        quantity = self._quantity(name)
        setattr(
            self.record, name, to_us(float(value), quantity, self.units) if quantity and is_number(value) else value
        )

    def __dir__(self) -> list[str]:
        return sorted(set(dir(self.record)) | set(self.__slots__))

    def __repr__(self) -> str:
        return f"<{type(self.record).__name__} '{self.record.id}' in {self.units} units>"
