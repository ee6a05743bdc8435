"""`Scenario.add_check_valve`: a check valve between a node's two pipes, either a disc that follows the head
across it and passes no reverse flow, or a dynamic check valve that lets the flow reverse and slams at its
maker's reverse velocity V_R = A (dV/dt)^B; the slam stops the reversed column at once, so the head behind it
jumps by Joukowsky's a V_R / g, less for a valve that shuts at a smaller reverse velocity."""

import math

import numpy as np
import pytest

import pemvo
from pemvo.sim.devices import device_settings
from support.inp_files import write_line, write_rising_main

WAVE_SPEED = 4000.0  # ft/s, every pipe; 20 ft reaches at dt 0.005 s
G = 32.174  # ft/s^2
AREA = math.pi * 0.5**2  # ft^2, the 12 in bore
CFS_PER_GPM = 0.002228
# (A ft/s at 1 ft/s^2, B), None for the disc; the flow reverses about 5.3 s after the trip.
VALVES = [None, (0.05, 1.0), (0.1, 0.5), (0.3, 1.0)]


@pytest.fixture(scope="module")
def tripped(tmp_path_factory):
    inp = write_rising_main(tmp_path_factory.mktemp("main"))
    scenario = pemvo.from_inp(inp, pump_model="four-quadrant", dt=0.005, wave_speed=WAVE_SPEED)
    scenario.trip_pump(scenario.devices["PU1"], inertia_wr2=20.0)
    runs = {}
    for valve in VALVES:
        case = scenario.copy()
        case.add_check_valve("J2", *(valve or ()))
        runs[valve] = case.run(total_time=6.0, progress=False)
    return runs


def _reverse_velocity(results):
    """The reverse velocity (ft/s) the valve's downstream pipe reports, step by step."""
    return -results.table("pipe_flow_gpm")["P3"].to_numpy() * CFS_PER_GPM / AREA


def test_a_disc_check_valve_passes_no_reverse_flow(tripped):
    results = tripped[None]
    # The disc shuts as the head across it reverses: the least flow is a leak through a disc at K = 1e12, a
    # reverse velocity whose Joukowsky rise is below a foot.
    assert WAVE_SPEED * _reverse_velocity(results).max() / G < 1.0
    assert results.table("valve_position")["J2"].iloc[-1] < 1e-3


@pytest.mark.parametrize("valve", VALVES[1:])
def test_dynamic_check_valve_slams_with_joukowskys_rise_at_its_reverse_velocity(tripped, valve):
    results = tripped[valve]
    coefficient, exponent = valve
    position = results.table("valve_position")["J2"].to_numpy()
    k = int(np.flatnonzero(position == 0.0)[0])  # the step it slammed in
    assert position[:k].min() == 1.0  # open until then, flow passing both ways
    velocity = _reverse_velocity(results)
    # The slam stops the reverse velocity of the step it shut in: between the last one recorded open and that
    # plus one step's growth (the short pipe's recorded flow is nearly its flow at the valve).
    low, growth = velocity[k - 1], velocity[k - 1] - velocity[k - 2]
    assert low > 0.0 and growth > 0.0 and velocity[k] < low
    # The characteristic at the deceleration as the flow passed zero gives that reverse velocity.
    turn = int(np.flatnonzero(velocity[:k] > 0.0)[0])
    deceleration = (velocity[turn] - velocity[turn - 1]) / 0.005
    # (The deceleration is read off the short pipe's recorded flow, not the valve's face: within 2 %.)
    assert 0.98 * low <= coefficient * deceleration**exponent <= 1.02 * (low + growth)
    # J3 sees the slam two reaches (two steps) later; the head's own trend over those steps is taken out.
    head = results.table("node_head")["J3"].to_numpy()
    trend = head[k - 1] - head[k - 2]
    rise = head[k + 2] - head[k - 1] - 3.0 * trend
    # Within 2 % beyond the band: the trend is extrapolated over three steps, and friction takes a little.
    assert WAVE_SPEED * low / G * 0.98 <= rise <= WAVE_SPEED * (low + growth) / G * 1.02


def test_the_slam_is_smaller_the_smaller_the_reverse_velocity(tripped):
    """A faster valve (smaller A) shuts at a smaller reverse velocity and slams with a smaller rise; the disc,
    which lets none reverse, is the limit."""
    peaks = []
    for valve in VALVES:
        velocity = _reverse_velocity(tripped[valve])
        peaks.append(velocity.max())
    assert peaks == sorted(peaks) and peaks[0] < 0.01 < peaks[1]


def test_helper_places_the_valve_along_the_steady_flow(tmp_path):
    inp = write_line(tmp_path, "line", pipes=" P3  J1  J2  1000  12  100  0  Open")
    scenario = pemvo.from_inp(inp, dt=0.01)
    record = scenario.add_check_valve("J1", 0.2, 0.8, diameter=10.0)
    assert (record.type, record.reverse_velocity_coeff, record.reverse_velocity_exponent) == ("CheckValve", 0.2, 0.8)
    assert record.diameter == 10.0 and record.flipped is False
    # A disc by default, its port the pipes' bore; flipped where the steady flow runs against the pipes.
    scenario.pipe_input("P3").flow_gpm *= -1.0
    scenario.pipe_input("P1").flow_gpm *= -1.0
    record = scenario.add_check_valve("J1", closure_time=0.5)
    assert (record.reverse_velocity_coeff, record.closure_time, record.flipped) == (0.0, 0.5, True)
    assert record.diameter == scenario.pipe("P3").diameter == pytest.approx(12.0)


def test_si_coefficient_is_a_velocity_over_an_acceleration_to_the_power_b(tmp_path):
    """V_R = A (dV/dt)^B in m/s and m/s^2 is the same law in ft/s and ft/s^2 with A (1/0.3048)^(1-B)."""
    inp = write_line(tmp_path, "line", pipes=" P3  J1  J2  1000  12  100  0  Open")
    scenario = pemvo.from_inp(inp, dt=0.01, units="SI")
    scenario.add_check_valve("J1", 0.2, 0.5, diameter=250.0)
    record = scenario.node_input("J1")
    assert record.diameter == pytest.approx(250.0 / 25.4)
    deceleration_si = 3.0
    slam_si = 0.2 * deceleration_si**0.5
    slam_us = record.reverse_velocity_coeff * (deceleration_si / 0.3048) ** 0.5
    assert slam_us == pytest.approx(slam_si / 0.3048, rel=1e-12)
    assert scenario.node("J1").diameter == pytest.approx(250.0)


@pytest.mark.parametrize("exponent", [0.0, 0.5, 1.0, 1.5])
def test_an_si_scenario_reads_writes_and_saves_a_in_si_whatever_b(tmp_path, exponent):
    """A given in m/s at 1 m/s^2 reads back as given from the node, its file and the device table, and the
    solver holds the law in ft and s: the same V_R at the same deceleration. Changing B keeps A as given."""
    inp = write_line(tmp_path, "line", pipes=" P3  J1  J2  1000  12  100  0  Open")
    scenario = pemvo.from_inp(inp, dt=0.01, units="SI")
    scenario.add_check_valve("J1", 0.2, exponent)
    view, record = scenario.node("J1"), scenario.node_input("J1")
    deceleration_si = 3.0
    slam_us = record.reverse_velocity_coeff * (deceleration_si / 0.3048) ** exponent
    assert slam_us * 0.3048 == pytest.approx(0.2 * deceleration_si**exponent, rel=1e-12)
    assert view.reverse_velocity_coeff == pytest.approx(0.2, rel=1e-12)
    entry = next(node for node in scenario.to_dict()["nodes"] if node["id"] == "J1")
    assert entry["reverse_velocity_coeff"] == pytest.approx(0.2, rel=1e-12)
    scenario.save(tmp_path / "si.toml")
    again = pemvo.read_scenario(tmp_path / "si.toml")
    assert again.node_input("J1").reverse_velocity_coeff == pytest.approx(record.reverse_velocity_coeff, rel=1e-12)
    assert device_settings(record, "SI").startswith(f"slams at 0.2 (dV/dt)^{exponent:g} m/s")
    view.reverse_velocity_coeff = 0.3
    view.reverse_velocity_exponent = 0.7
    assert view.reverse_velocity_coeff == pytest.approx(0.3, rel=1e-12)
    assert record.reverse_velocity_coeff * 0.3048 / 0.3048**0.7 == pytest.approx(0.3, rel=1e-12)


@pytest.mark.parametrize(
    "node, fields, message",
    [
        ("R1", {}, "CheckValve 'R1': a check valve passes flow from the one pipe that ends at its node to the one"),
        ("J1", {"reverse_velocity_coeff": -0.1}, "CheckValve 'J1': reverse_velocity_coeff: must be a finite number"),
        ("J1", {"reverse_velocity_exponent": math.nan}, "CheckValve 'J1': reverse_velocity_exponent: must be a"),
        ("J1", {"diameter": 0.0}, "CheckValve 'J1': diameter: must be a finite number above 0"),
    ],
)
def test_a_check_valve_that_cannot_work_is_refused(tmp_path, node, fields, message):
    inp = write_line(tmp_path, "line", pipes=" P3  J1  J2  1000  12  100  0  Open")
    scenario = pemvo.from_inp(inp, dt=0.01)
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        scenario.add_check_valve(node, **fields)
    assert scenario.node_input(node).type != "CheckValve"
