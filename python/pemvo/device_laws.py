"""Steady head change across inline devices at a given flow, by the laws the solver applies to them.

Used to check a start before a run: a device whose law does not give the head difference it is
started with makes the transient begin with a jump.
"""

import math

from .hydraulics import GPM_TO_CFS


def valve_port_area_ft2(node):
    return math.pi * (max(node.diameter, 0.01) / 24.0) ** 2


def valve_loss_coefficient(node):
    """Dimensionless K of a Valve (design law when it has design data, else the opening law)."""
    tau = max(node.current_setting, 1e-6) / 100.0
    if node.type == "Valve" and node.design_head > 0 and node.design_flow > 0:
        area = valve_port_area_ft2(node)
        v0 = node.design_velocity if node.design_velocity > 1e-6 else node.design_flow * GPM_TO_CFS / max(area, 1e-9)
        return 64.4 * node.design_head / (max(v0, 0.001) ** 2 * tau ** 2)
    return 1.0 / tau ** 2 - 1.0


def throttle_drop_ft(node, flow_gpm):
    """Head lost (ft, signed with the flow) through a throttling valve."""
    q = flow_gpm * GPM_TO_CFS
    k_v = valve_loss_coefficient(node) / (64.4 * valve_port_area_ft2(node) ** 2)
    return k_v * q * abs(q) if k_v >= 1e-4 else 0.0


def pump_rise_ft(node, flow_gpm):
    """Head added by a Pump at a flow: a parabola through its design point, scaled by speed squared."""
    design_head = node.design_head if node.design_head > 0 else 50.0
    design_flow = node.design_flow if node.design_flow > 0 else 100.0
    alpha = node.current_speed / 100.0
    return alpha ** 2 * design_head * (4.0 / 3.0 - (flow_gpm / design_flow) ** 2 / 3.0)


def expected_drop_ft(node, flow_gpm, h_up, h_down):
    """Head difference (upstream side minus downstream side) the device's law gives at this flow.

    Regulating pressure valves depend on the heads around them, hence `h_up` and `h_down`
    (the heads of the two sides as the pipes deliver them).
    """
    kind = node.type
    if kind == "Pump":
        return -pump_rise_ft(node, max(flow_gpm, 0.0)) if node.current_speed > 0 else h_up - h_down
    if kind == "CheckValve":
        forward = flow_gpm <= 0 if node.flipped else flow_gpm >= 0
        return 0.0 if forward else h_up - h_down
    if kind in ("PRV", "PSV", "PBV") and node.current_setting >= 99.9:
        if flow_gpm <= 0:
            return h_up - h_down
        if kind == "PRV":
            return h_up - min(h_up, node.head)
        if kind == "PSV":
            return max(h_down, node.head) - h_down
        return node.head
    if node.current_setting <= 0 and flow_gpm == 0:
        return h_up - h_down  # a shut valve holds whatever difference it is given
    return throttle_drop_ft(node, flow_gpm)
