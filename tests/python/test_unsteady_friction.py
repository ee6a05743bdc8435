"""Unsteady friction damps a water-hammer wave train without strengthening its first front."""

import numpy as np
import pytest

import _pemvo_moc as moc
from conftest import make_node, make_pipe


def closure_between_two_pipes(solver, k_bru):
    # Tank 300 ft -> 1000 ft of 12 in pipe (C 140) -> valve -> 1000 ft -> tank
    # at the steady downstream head; 1000 GPM, valve shut in the first step.
    flow = 1000.0
    hf = 10.44 * 1000.0 * flow ** 1.852 / (140.0 ** 1.852 * 12.0 ** 4.871)
    solver.add_node(make_node("R1", "Tank", head=300.0))
    solver.add_node(make_node("V1", "Valve", head=300.0 - hf))
    solver.add_node(make_node("R2", "Tank", head=300.0 - 2 * hf))
    for pipe_id, a, b in [("P1", "R1", "V1"), ("P2", "V1", "R2")]:
        solver.add_pipe(make_pipe(pipe_id, a, b, length=1000.0, diameter=12.0, roughness=140.0, flow_gpm=flow))
    solver.set_valve_schedule("V1", [(0.0, 0.0)])
    result = solver.run(4.0, k_bru=k_bru)
    velocity = flow * 0.002228 / (np.pi * 0.25)
    joukowsky = 4000.0 * velocity / 32.2
    rise = result["node_head"]["V1"] - (300.0 - hf)
    return rise, joukowsky


def test_default_unsteady_friction_peaks_near_joukowsky(solver):
    rise, joukowsky = closure_between_two_pipes(solver, k_bru=-1.0)
    assert rise.max() / joukowsky == pytest.approx(1.014, abs=0.004)


def test_later_peaks_stay_close_to_steady_friction(solver):
    unsteady, joukowsky = closure_between_two_pipes(solver, k_bru=-1.0)
    steady, _ = closure_between_two_pipes(moc.MOCSolver(), k_bru=0.0)
    assert steady.max() / joukowsky == pytest.approx(1.006, abs=0.004)
    # Peaks of each period 4L/a = 1 s.
    for period in range(4):
        window = slice(period * 100, (period + 1) * 100)
        assert unsteady[window].max() == pytest.approx(steady[window].max(), rel=0.03)
    # The unsteady term damps: the last peak is no higher than the steady one.
    assert unsteady[300:].max() <= steady[300:].max()
