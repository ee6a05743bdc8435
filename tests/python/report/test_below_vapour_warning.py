"""Pressures below vapour pressure inside pipes are flagged, not reported as figures of the water."""

import re

import pytest

import _pemvo_moc as moc
import pemvo
from pemvo.report.summary import result_lines
from support.pulses import meeting_pulses

H0_FT = 50.0
DROP_FT = 45.0


def meeting_downsurges(model):
    """Still water at 50 ft (21.6 psi) between two pressure boundaries (`meeting_pulses`), level and rigid;
    both drop 45 ft for 0.1 s at t = 0. The junctions see one drop, 5 ft (2.2 psi), the middle of P both at
    once, 50 - 90 = -40 ft: -17.3 psi, below the vapour pressure of -14 psi, where the column parts."""
    model = moc.CavitationModel.__members__[model]
    return meeting_pulses(H0_FT, -DROP_FT, total_time=1.0, dt=0.01, k_bru=0.0, cavitation_model=model)


@pytest.mark.parametrize("model", ["DVCM", "LegacyClamp", "DGCM"])
def test_pressures_below_vapour_inside_pipes_are_flagged_where_the_model_lets_them_fall(model):
    results = meeting_downsurges(model).run(progress=False)
    lowest = results.pipe_minima(units="US").loc["P", "min_pressure_psi"]
    lines = "\n".join(result_lines(results))
    html = pemvo.render_report(results)
    assert "Vapour pressure reached at 1 pipe(s): P" in lines
    if model == "DGCM":
        # A gas cavity at every grid point holds the head at vapour pressure: nothing to flag.
        assert lowest == pytest.approx(-14.0, abs=0.1)
        assert "below the vapour pressure" not in lines and "below the vapour pressure" not in html
        return
    # Linear acoustics: the two drops add up in the middle of P, where no cavity is tested for.
    assert lowest == pytest.approx((H0_FT - 2 * DROP_FT) / moc.PSI_TO_FT, abs=0.2)
    warning = re.search(
        r"Warning: pressures inside 1 pipe\(s\) fall below the vapour pressure -14.00 psi, down to "
        r"(-[\d.]+) psi \(P\): " + model + " tests only the nodes for vapour",
        lines,
    )
    assert warning and float(warning[1]) == pytest.approx(lowest, abs=0.005)
    assert re.search(r'<p class="warning">Warning: pressures inside 1 pipe\(s\) fall below', html)
