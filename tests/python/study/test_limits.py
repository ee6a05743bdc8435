"""Pressure limits: `Results.check` sees breaches between nodes, in the scenario's units, from limits given in
Python, in a scenario file or by pressure class."""

import re

import pytest

import _pemvo_moc as moc
import pemvo
from pemvo.model.limits import Limits
from pemvo.model.pressure_classes import PRESSURE_CLASSES, PVC_CLASSES
from pemvo.model.records import node, pipe
from pemvo.model.units import QUANTITIES
from support.pulses import meeting_pulses

H0_FT = 200.0
PULSE_FT = 80.0
KPA_PER_PSI = QUANTITIES["pressure"][2]


def two_pulses(sign, units="US"):
    """Still water at 200 ft between two pressure boundaries (`meeting_pulses`), each sending a pulse of
    `sign` * 80 ft lasting 0.1 s at t = 0."""
    scenario = meeting_pulses(H0_FT, sign * PULSE_FT, total_time=1.0, dt=0.01, k_bru=0.0)
    scenario.units = units  # built in ft, shown in `units`
    return scenario


@pytest.mark.parametrize("units", ["US", "SI"])
@pytest.mark.parametrize("sign, bound", [(1, "max"), (-1, "min")])
def test_breach_between_nodes_where_two_pulses_meet(sign, bound, units):
    # Linear acoustics: in still, nearly frictionless water the pulses pass the series junctions whole (same
    # pipe, same impedance), so JA and JB see one pulse, H0 +- h, while at the middle of P, which both reach
    # 0.5 s after entering it, they add up to H0 +- 2h. A limit between the two holds at every node and breaks
    # inside P only.
    scale = KPA_PER_PSI if units == "SI" else 1.0
    node_psi, middle_psi = ((H0_FT + sign * n * PULSE_FT) / moc.PSI_TO_FT for n in (1, 2))
    limit_psi = (node_psi + middle_psi) / 2.0
    limits = Limits(max_pressure=limit_psi * scale) if bound == "max" else Limits(min_pressure=limit_psi * scale)
    check = two_pulses(sign, units).run(progress=False).check(limits)
    unit, distance = ("kpa", "distance_m") if units == "SI" else ("psi", "distance_ft")
    rows = check[check["bound"] == bound].set_index(["element", "id"])
    assert not check.attrs["passed"]
    assert rows["ok"].to_dict() == {
        ("pipe", "PA"): True,
        ("pipe", "P"): False,
        ("pipe", "PB"): True,
        ("node", "JA"): True,
        ("node", "JB"): True,
    }
    middle = rows.loc[("pipe", "P")]
    # Within 1 % of the two pulses' sum.
    close = 0.01 * 2.0 * PULSE_FT / moc.PSI_TO_FT * scale
    assert middle[f"pressure_{unit}"] == pytest.approx(middle_psi * scale, abs=close)
    assert middle[f"limit_{unit}"] == pytest.approx(limit_psi * scale)
    assert middle[f"margin_{unit}"] == pytest.approx(-abs(middle_psi - limit_psi) * scale, abs=close)
    assert middle[distance] == pytest.approx(2000.0 * (0.3048 if units == "SI" else 1.0))
    assert middle["time_s"] == pytest.approx(0.1 + 0.5 + 0.1, abs=0.03)  # 400 ft, 2000 ft at 4000 ft/s, mid-pulse
    for junction in ("JA", "JB"):
        assert rows.loc[("node", junction), f"pressure_{unit}"] == pytest.approx(node_psi * scale, abs=close)


def test_limits_from_a_scenario_file_in_its_units(tmp_path):
    # The same limits written in kPa into an SI file and in psi into a US file give the same verdicts; a pipe's
    # own class overrides the limit of every pipe, and a junction takes the strictest pipe it joins.
    results = {}
    for units, scale in (("US", 1.0), ("SI", KPA_PER_PSI)):
        scenario = two_pulses(1, units)
        scenario.limits = Limits(max_pressure=140.0 * scale, pipes={"PA": "DI-150"}, units=units)
        path = tmp_path / f"pulses_{units}.toml"
        scenario.save(path)
        text = path.read_text()
        assert ("max_pressure = 965.2" in text) == (units == "SI") and 'PA = "DI-150"' in text
        loaded = pemvo.read_scenario(path)
        results[units] = loaded.run(progress=False).check(units="US")
    us, si = results["US"], results["SI"]
    assert us["ok"].tolist() == si["ok"].tolist() and not us.attrs["passed"]
    assert us["limit_psi"].tolist() == pytest.approx(si["limit_psi"].tolist())
    limit = us.set_index(["element", "id", "bound"])["limit_psi"]
    assert limit[("pipe", "PA", "max")] == PRESSURE_CLASSES["DI-150"] == 150.0
    assert limit[("pipe", "P", "max")] == limit[("node", "JA", "max")] == 140.0
    # The default minimum: the run's vapour pressure (-14 psi) plus 2 psi.
    assert set(us.loc[us["bound"] == "min", "limit_psi"]) == {moc.RUN_DEFAULTS["p_vapor_psi"] + 2.0}


def test_pvc_classes_follow_the_dimension_ratio():
    # AWWA C900-16: PC = 2 HDB / (SF (DR - 1)), HDB 4000 psi, SF 2, rounded down to 5 psi.
    for ratio, rating in PVC_CLASSES.items():
        exact = 2 * 4000.0 / (2.0 * (float(ratio) - 1.0))
        assert rating == 5 * int(exact // 5), ratio


@pytest.mark.parametrize(
    "limits, message",
    [
        (Limits(max_pressure="DI-999"), "limits: max_pressure: unknown pressure class 'DI-999' (one of DI-150,"),
        (Limits(max_pressure=float("nan")), "limits: max_pressure must be a finite number or a pressure class"),
        (Limits(pipes={"P9": 150.0}), "limits: pipes: no pipe 'P9' in the scenario"),
        (
            Limits(max_pressure=50.0, min_pressure=60.0),
            "limits: the minimum pressure 60 psi is not below the maximum 50 of pipe 'PA'",
        ),
        (Limits(vapour_margin=-1.0), "limits: vapour_margin must be a finite number of 0 or more, got float -1.0"),
    ],
)
def test_limits_that_do_not_fit_name_what(limits, message):
    results = two_pulses(1).run(progress=False)
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(").replace(")", r"\)")):
        results.check(limits)


@pytest.mark.parametrize("z_a, z_b", [(0.0, 100.0), (100.0, 0.0)], ids=["rising", "falling"])
def test_a_sloping_pipe_is_checked_against_its_own_profile(z_a, z_b):
    """Steady flow from A (300 ft) to B (250 ft) through JA - 4000 ft - JB, the pipe rising or falling 100 ft
    between junctions. The grade line falls linearly with the friction loss, the pipe's axis lies straight
    between its ends, so the pressure along it, (H - z) / 2.31, is linear too: its extremes are at the ends, and
    which end holds which follows the slope."""
    scenario = pemvo.Scenario(run_args={"total_time": 0.5, "dt": 0.01, "k_bru": 0.0})
    feed = pipe("PA", "A", "JA", length=400.0, diameter=12.0, friction_factor=0.02, flow_gpm=1500.0)
    line = pipe("P", "JA", "JB", length=4000.0, diameter=12.0, friction_factor=0.02, flow_gpm=1500.0)
    out = pipe("PB", "JB", "B", length=400.0, diameter=12.0, friction_factor=0.02, flow_gpm=1500.0)
    head_a = 300.0 - moc.pipe_steady_flow(feed).head_loss
    head_b = head_a - moc.pipe_steady_flow(line).head_loss
    scenario.nodes = [
        node("A", "PressureBoundary", head=300.0),
        node("JA", head=head_a, elevation=z_a),
        node("JB", head=head_b, elevation=z_b),
        node("B", "PressureBoundary", head=head_b - moc.pipe_steady_flow(out).head_loss),
    ]
    scenario.pipes = [feed, line, out]
    rows = (
        scenario.run(progress=False)
        .check(Limits(max_pressure=500.0, min_pressure=0.0))
        .set_index(["element", "id", "bound"])
    )
    at_a, at_b = ((head - z) / moc.PSI_TO_FT for head, z in ((head_a, z_a), (head_b, z_b)))
    (high, high_at), (low, low_at) = sorted([(at_a, 0.0), (at_b, 4000.0)], reverse=True)
    assert abs(at_a - at_b) > 20.0
    for bound, pressure, distance in (("max", high, high_at), ("min", low, low_at)):
        row = rows.loc[("pipe", "P", bound)]
        assert row["pressure_psi"] == pytest.approx(pressure, abs=0.05), bound  # a steady start stays steady
        assert row["distance_ft"] == distance, bound


@pytest.mark.parametrize("units", ["US", "SI"])
def test_a_limit_broken_by_a_hair_is_not_printed_as_broken_by_nothing(units):
    """The pulses' sum in the middle of P with the maximum set 0.004 psi below it: the printed breach shows the
    pressure above the limit and an excess above zero, the report's pipe table a margin below zero."""
    from pemvo.report.interactive.extremes import pipe_extremes
    from pemvo.report.interactive.network_map import _pipe_hover
    from pemvo.report.interactive.sections import margin_cell
    from pemvo.study.pressure_check import limit_check_lines, worst
    from pemvo.study.sizing import _margin_text

    results = two_pulses(1, units).run(progress=False)
    scale = KPA_PER_PSI if units == "SI" else 1.0
    peak_psi = results.pipe_maxima(units="US").loc["P", "max_pressure_psi"]
    check = results.check(Limits(max_pressure=(peak_psi - 0.004) * scale), units="US")
    lines = limit_check_lines(check, units)
    assert len(lines) == 2 and lines[0].endswith("1 broken (pipes and nodes, largest excess first):")
    found = re.search(r": (-?[\d.]+) (psi|kPa) at t = .* its maximum ([\d.]+) \2 by ([\d.]+) \2$", lines[1])
    assert found, lines[1]
    pressure, limit, excess = float(found[1]), float(found[3]), float(found[4])
    assert pressure > limit and excess == pytest.approx(0.004 * scale, rel=0.3)
    shown = re.search(r">(-?[\d.]+)</td>$", margin_cell(-0.004 * scale))
    assert shown and float(shown[1]) < 0.0
    # So does the report's map, in the pipe's hover text.
    hover = _pipe_hover("P", pipe_extremes(results, check).loc["P"], units, "m" if units == "SI" else "ft")
    said = re.search(r"margin to limits (-[\d.]+) (psi|kPa)$", hover)
    assert said and float(said[1]) < 0.0
    # The sizing's closing line gives the smallest margin the same way.
    said = re.match(r"(-[\d.]+) (psi|kPa) at pipe P ", _margin_text(worst(check, "max"), units))
    assert said and float(said[1]) == pytest.approx(-0.004 * scale, rel=0.3)
