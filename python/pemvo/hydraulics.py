"""Steady pipe hydraulics and grid rules, as the solver applies them when it builds its grid.

Reports computed before a run must see the network exactly as the solver will, so these follow the
solver's own formulas (Hazen-Williams in GPM and inches, the thin-wall wave speed, round-half-away reach
counts, the initial head profile next to fixed-level nodes and devices).
"""

import math

from .records import FIXED_LEVEL_TYPES, INLINE_DEVICE_TYPES

GPM_TO_CFS = 0.002228
K_WATER_PSI = 319000.0


def effective_diameter_in(pipe):
    return max(0.01, pipe.diameter)


def pipe_area_ft2(pipe):
    return math.pi * (effective_diameter_in(pipe) / 12.0 * 0.5) ** 2


def unadjusted_wave_speed(pipe):
    """Elastic wave speed of a thin-walled pipe anchored throughout (ft/s); 4000 ft/s for a rigid pipe."""
    if pipe.youngs_modulus > 0:
        thickness = max(0.01, pipe.wall_thickness)
        ratio = (K_WATER_PSI / pipe.youngs_modulus) * (effective_diameter_in(pipe) / thickness)
        return 4860.0 / math.sqrt(1.0 + ratio * (1.0 - pipe.poissons_ratio ** 2))
    return 4000.0


def reach_count(pipe, dt):
    """Reaches of the grid: length / (a dt) rounded half away from zero, at least one."""
    exact = pipe.length / (unadjusted_wave_speed(pipe) * dt)
    rounded = math.floor(abs(exact) + 0.5) * (1 if exact >= 0 else -1)
    return max(1, int(rounded))


def adjusted_wave_speed(pipe, dt):
    """The wave speed that makes one reach one time step long (Courant number 1)."""
    return pipe.length / reach_count(pipe, dt) / dt


def hazen_williams_loss_ft(length_ft, flow_gpm, roughness, diameter_in):
    """Friction loss (ft, not signed) of a flow in GPM through a pipe of the given C and inside diameter."""
    if abs(flow_gpm) <= 1e-4:
        return 0.0
    return 10.44 * length_ft * abs(flow_gpm) ** 1.852 / (roughness ** 1.852 * diameter_in ** 4.871)


def steady_loss_ft(pipe):
    """Friction plus local loss over the whole pipe at its initial flow (ft, not signed)."""
    flow = pipe.flow_gpm if pipe.diameter > 0 else 0.0
    area = pipe_area_ft2(pipe)
    velocity = flow * GPM_TO_CFS / area if area > 1e-9 else 0.0
    local = max(pipe.minor_loss, 0.0) * velocity * velocity / 64.4
    return hazen_williams_loss_ft(pipe.length, flow, pipe.roughness, effective_diameter_in(pipe)) + local


def initial_end_heads(pipe, nodes_by_id):
    """Heads at the two ends of a pipe when a run starts (upstream, downstream), as the solver sets them."""
    up, down = nodes_by_id.get(pipe.from_node), nodes_by_id.get(pipe.to_node)
    h_up = up.head if up is not None else 100.0
    h_dn = down.head if down is not None else 100.0
    sign = 1.0 if (pipe.flow_gpm if pipe.diameter > 0 else 0.0) >= 0 else -1.0
    up_fixed = up is not None and up.type in FIXED_LEVEL_TYPES
    dn_fixed = down is not None and down.type in FIXED_LEVEL_TYPES
    if up_fixed and not dn_fixed:
        h_dn = h_up - sign * steady_loss_ft(pipe)
    elif dn_fixed and not up_fixed:
        h_up = h_dn + sign * steady_loss_ft(pipe)
    elif not up_fixed and not dn_fixed:
        if up is not None and up.type in INLINE_DEVICE_TYPES:
            h_up = h_dn
        elif down is not None and down.type in INLINE_DEVICE_TYPES:
            h_dn = h_up
    return h_up, h_dn
