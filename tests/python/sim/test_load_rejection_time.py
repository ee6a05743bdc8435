"""The default run of a turbine's load rejection lasts until its runner has run up to its runaway speed."""

import math

import pytest

import _pemvo_moc as moc
import pemvo
from pemvo.model.records import node, pipe
from pemvo.sim.event_time import RUNAWAY_SPEED_TOLERANCE_PCT, SETTLE_ROUND_TRIPS, round_trip, settled_time


def rejecting_turbine(drop, flow_gpm, setting, inertia_wr2):
    """Tank (200 ft) - 400 ft - turbine T without its generator - 400 ft - tank (200 ft - drop), steady at
    flow_gpm through the turbine's default rating (50 ft at 100 GPM fully open)."""
    scenario = pemvo.Scenario(run_args={"dt": 0.01})
    scenario.nodes = [
        node("R1", "Tank", head=200.0),
        node("T", "Turbine", has_power=False, inertia_wr2=inertia_wr2, current_setting=setting),
        node("R2", "Tank", head=200.0 - drop),
    ]
    scenario.pipes = [
        pipe(pipe_id, start, end, length=400.0, diameter=12.0, roughness=150.0, flow_gpm=flow_gpm)
        for pipe_id, start, end in (("S", "R1", "T"), ("D", "T", "R2"))
    ]
    return scenario


# The runner's speed rises toward runaway 180 sqrt(h) % (h the share of the rated head across it) on a time
# constant of 1.2 T_m / (opening sqrt(h)), T_m = J omega_R / T_R: 2.3 s for a 1 lb ft^2 runner of T_m 1.9 s, 4.5 s
# half open, 6.8 s for a 3 lb ft^2 runner, against three round trips 2L/a of 1.2 s, where a run without the
# run-up would end.
@pytest.mark.parametrize(
    "drop, flow_gpm, setting, inertia_wr2",
    [(50.0, 100.0, 100.0, 1.0), (50.0, 50.0, 50.0, 1.0), (50.0, 100.0, 100.0, 3.0)],
    ids=["rated", "half open", "heavier runner"],
)
def test_a_load_rejection_runs_until_the_runner_reaches_its_runaway_speed(drop, flow_gpm, setting, inertia_wr2):
    scenario = rejecting_turbine(drop, flow_gpm, setting, inertia_wr2)
    runaway = 180.0 * math.sqrt(drop / 50.0)
    total = settled_time(scenario)
    speed = scenario.run(total_time=total, progress=False).table("turbine_speed")["T"]
    assert speed.iloc[0] == 100.0 and speed.is_monotonic_increasing
    # The overspeed the engineer reads is the runaway speed, to within the tolerance of the run-up.
    assert runaway - RUNAWAY_SPEED_TOLERANCE_PCT <= speed.max() <= runaway
    assert speed.iloc[-1] >= runaway - RUNAWAY_SPEED_TOLERANCE_PCT
    # Three round trips alone, the run without the run-up, end with most of the overspeed unseen.
    settle = SETTLE_ROUND_TRIPS * round_trip(scenario)
    assert total > settle + moc.rotor_time_constant(scenario.node_input("T"))
    assert speed.loc[:settle].max() < 100.0 + 0.5 * (runaway - 100.0)


def test_a_turbine_without_torque_or_inertia_adds_nothing():
    """A runner without inertia is at runaway at once and one under no forward head has no torque: neither
    lengthens the run past its round trips."""
    for scenario in (rejecting_turbine(50.0, 100.0, 100.0, 0.0), rejecting_turbine(50.0, 100.0, 0.0, 1.0)):
        assert settled_time(scenario) == pytest.approx(SETTLE_ROUND_TRIPS * round_trip(scenario))


def test_a_load_rejection_with_shutting_vanes_ends_with_the_closure():
    """Vanes shut in 3 s after the rejection: at zero opening the runner has no torque and holds its speed, so
    the run-up is over when the closure is, and the run lasts the closure plus its round trips."""
    scenario = rejecting_turbine(50.0, 100.0, 100.0, 1.0)
    scenario.set_schedule("valve", "T", [(0.0, 100.0), (3.0, 0.0)])
    total = settled_time(scenario)
    assert total == pytest.approx(3.0 + SETTLE_ROUND_TRIPS * round_trip(scenario))
    speed = scenario.run(total_time=total, progress=False).table("turbine_speed")["T"]
    peak = speed.loc[3.0]
    assert 100.0 < peak < 180.0 and speed.max() == pytest.approx(peak, abs=1e-9)
    assert (speed.loc[3.0:] == peak).all()
