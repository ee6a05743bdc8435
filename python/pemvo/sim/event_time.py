"""How long a run must last to see its event through: until the last change a schedule makes (a valve's
closure, a burst's opening, a pump's or a level's ramp), a tripped pump has run down or a turbine that rejected
its load has run up to its runaway speed, then a few round trips
2L/a of the network's longest route, in which the surge the event sent out reaches the far ends and comes back
to meet what follows it.

A run that stops before its event is complete has not seen the surge the event makes: its extremes and its
check against limits say nothing about that event."""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

import _pemvo_moc as moc

from .paths import longest_path

if TYPE_CHECKING:
    from ..model.scenario import Scenario

# Round trips 2L/a of the longest route a run goes on for after its event: the first brings the reflection of
# the event's last change back to where it was made, the others let it meet what reflects from the far ends.
SETTLE_ROUND_TRIPS = 3
# A tripped pump's event lasts while its rotor runs down. With its torque falling as the square of its speed,
# alpha = 1 / (1 + t / T_m) (T_m its rotor's time constant, asked of the core): after three time constants it
# turns at a quarter of its speed and lifts a sixteenth of its head, and the downsurge it makes is complete.
RUNDOWN_TIME_CONSTANTS = 3.0
# A turbine that rejects its load (its generator disconnected) speeds up under its hydraulic torque, which falls
# linearly with speed to nothing at the runaway speed 1.8 N_R sqrt(h) (h the share of its rated head across
# it). Its speed so approaches runaway exponentially, with the time constant RUNAWAY_APPROACH T_m / (tau
# sqrt(h)) for the opening tau: 1.2 T_m fully open at rated head.
RUNAWAY_APPROACH = 1.2
# Runaway speed at rated head (% of rated speed).
RUNAWAY_SPEED_PCT = 180.0
# The run-up is complete when the speed is this close to runaway (% of rated speed): its overspeed is seen.
RUNAWAY_SPEED_TOLERANCE_PCT = 1.0
# The rated head (ft) a run gives a turbine that names none, the reference of h.
DEFAULT_TURBINE_HEAD_FT = 50.0


def rundown_time(scenario: Scenario) -> float:
    """The time (s) the longest run-down of the scenario's tripped pumps (those without power at the start)
    lasts: RUNDOWN_TIME_CONSTANTS rotor time constants J omega_R / T_R; 0 without a tripped pump or inertia."""
    return max(
        (
            RUNDOWN_TIME_CONSTANTS * moc.rotor_time_constant(record)
            for record in scenario.nodes
            if record.type == "Pump" and not record.has_power
        ),
        default=0.0,
    )


def runaway_time(scenario: Scenario) -> float:
    """The time (s) the longest run-up of the scenario's turbines without their generator (a load rejection)
    takes to come within RUNAWAY_SPEED_TOLERANCE_PCT of rated speed of runaway, at the opening and head across
    the turbine the run starts from; 0 without such a turbine with inertia, for one whose speed is already that
    close (or that passes no forward head, which gives it no torque), and for one whose vanes a schedule shuts."""
    vanes = scenario.schedules.get("valve", {})
    rejecting = [
        record
        for record in scenario.nodes
        if record.type == "Turbine"
        and not record.has_power
        and moc.rotor_time_constant(record) > 0.0
        # Guide vanes that shut take the torque away: the speed then holds, and the run-up ends with the
        # closure, which the schedule's end already covers.
        and not (vanes.get(record.id) and float(max(vanes[record.id])[1]) <= 0.0)
    ]
    if not rejecting:
        return 0.0
    previews = {preview.id: preview for preview in moc.preview_grid(scenario.nodes, scenario.pipes, scenario.dt)}
    longest = 0.0
    for record in rejecting:
        # The heads the speed law reads: the end of its first inlet pipe and the start of its first outlet.
        inlet = next((pipe.id for pipe in scenario.pipes if pipe.to_node == record.id), None)
        outlet = next((pipe.id for pipe in scenario.pipes if pipe.from_node == record.id), None)
        head_in = float(previews[inlet].head[-1]) if inlet is not None else record.elevation
        head_out = float(previews[outlet].head[0]) if outlet is not None else record.elevation
        rated = record.design_head if record.design_head > 0.0 else DEFAULT_TURBINE_HEAD_FT
        share = max(head_in - head_out, 0.0) / rated
        drive = max(record.current_setting, 0.0) / 100.0 * math.sqrt(share)
        gap = abs(RUNAWAY_SPEED_PCT * math.sqrt(share) - record.current_speed)
        if drive <= 0.0 or gap <= RUNAWAY_SPEED_TOLERANCE_PCT:
            continue
        approach = RUNAWAY_APPROACH * moc.rotor_time_constant(record) / drive
        longest = max(longest, approach * math.log(gap / RUNAWAY_SPEED_TOLERANCE_PCT))
    return longest


def event_end(scenario: Scenario) -> float:
    """The time (s) of the last change any schedule of the scenario makes; 0 for a scenario whose schedules
    hold one value each, or that has none (a pump tripped at the start)."""
    end = 0.0
    for schedules in scenario.schedules.values():
        for points in schedules.values():
            ordered = sorted((float(t), float(v)) for t, v in points)
            for (_, before), (time, value) in zip(ordered, ordered[1:]):
                if value != before:
                    end = max(end, time)
    return end


def round_trip(scenario: Scenario) -> float:
    """2L/a (s) of the longest route through the network, each pipe at the wave speed its grid runs at (the
    solver's, which also stands in for a pipe that gives none)."""
    route = set(longest_path(scenario))
    if not route:
        return 0.0
    return 2.0 * sum(
        scenario.pipe_input(speed.id).length / speed.adjusted_wave_speed
        for speed in moc.grid_speeds([scenario.pipe_input(pipe_id) for pipe_id in route], scenario.dt)
    )


def settled_time(scenario: Scenario) -> float:
    """The run time that sees the event through: its end (the last schedule change, or a tripped pump's
    run-down or a rejecting turbine's run-up when that lasts longer) plus SETTLE_ROUND_TRIPS round trips of the
    longest route."""
    rotors = max(rundown_time(scenario), runaway_time(scenario))
    return max(event_end(scenario), rotors) + SETTLE_ROUND_TRIPS * round_trip(scenario)


def fit_to_event(scenario: Scenario) -> str | None:
    """Lengthen the scenario's run (`run_args["total_time"]`) when its event is not complete within it, to
    the event's end plus SETTLE_ROUND_TRIPS round trips 2L/a; returns the note that says so, None when the
    run was long enough. A run time given for a pump trip or a load rejection stands: the rotor's run-down or
    run-up only sets the default."""
    total_time = scenario.run_args.get("total_time")
    end = event_end(scenario)
    if total_time is None or end <= float(total_time):
        return None
    trip = round_trip(scenario)
    longer = end + SETTLE_ROUND_TRIPS * trip
    scenario.run_args["total_time"] = longer
    return (
        f"the event ends at {end:g} s, after the run's {float(total_time):g} s: the run lasts {longer:.4g} s, the "
        f"event's end plus {SETTLE_ROUND_TRIPS} round trips 2L/a of the longest route ({trip:.3g} s each)"
    )
