"""Two pressure pulses that meet in the middle of a pipe: the shared rig of the tests of limits and of
pressures inside pipes."""

import pemvo
from pemvo.model.records import node, pipe


def meeting_pulses(head_ft, pulse_ft, **run_args):
    """Still water at `head_ft` between two pressure boundaries: A - 400 ft - JA - 4000 ft - JB - 400 ft - B, all
    at elevation 0, rigid (4000 ft/s). Both boundaries change their head by `pulse_ft` (below 0: a drop) for
    0.1 s at t = 0; the junctions see one pulse, the middle of P, which both reach 0.5 s after entering it, the
    two at once. `run_args` are the scenario's."""
    scenario = pemvo.Scenario(run_args=run_args)
    scenario.nodes = [
        node("A", "PressureBoundary", head=head_ft),
        node("JA", head=head_ft),
        node("JB", head=head_ft),
        node("B", "PressureBoundary", head=head_ft),
    ]
    scenario.pipes = [
        pipe(pipe_id, start, end, length=length, diameter=12.0, friction_factor=0.01)
        for pipe_id, start, end, length in (
            ("PA", "A", "JA", 400.0),
            ("P", "JA", "JB", 4000.0),
            ("PB", "JB", "B", 400.0),
        )
    ]
    pulse = [(0.0, head_ft), (0.05, head_ft + pulse_ft), (0.1, head_ft + pulse_ft), (0.15, head_ft)]
    for boundary in ("A", "B"):
        scenario.set_schedule("head", boundary, pulse)
    return scenario
