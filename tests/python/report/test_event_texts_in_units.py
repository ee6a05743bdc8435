"""The texts that say what a run does and with which devices (the summary's event and device lines, the report's
event) speak the scenario's units: an SI user who gave a relief valve's Cv in L/s/kPa^0.5 reads it back so,
and a burst's emitter coefficient, held in GPM/psi^b whatever the units, is said in L/s/kPa^b."""

import math
import re

import pytest

import pemvo
from pemvo.report.summary import device_lines, model_lines
from support.cli import LINE_TOML

KPA_PER_PSI = 6.894757293168361
LPS_PER_GPM = 3.785411784 / 60.0
BURST_GPM_PSI = 50.0  # emitter coefficient of the burst, GPM/psi^0.5


@pytest.mark.parametrize(
    "units, cv, burst_unit, foreign",
    [
        ("US", "Cv 2 GPM/psi^0.5", "GPM/psi^0.5", ("kPa", "L/s", " m ", "m^3")),
        ("SI", "Cv 2 L/s/kPa^0.5", "L/s/kPa^0.5", ("psi", "GPM", " ft", "ft^3")),
    ],
)
def test_event_and_device_texts_speak_the_scenarios_units(tmp_path, units, cv, burst_unit, foreign):
    path = tmp_path / "line.toml"
    path.write_text(LINE_TOML)
    scenario = pemvo.read_scenario(path)
    # A 200 ft branch from J1 to a relief valve at its dead end, at J1's head.
    scenario.add_node("RV", head=scenario.node_input("J1").head)
    scenario.add_pipe("branch", "J1", "RV", length=200.0, diameter=6.0)
    scenario.units = units
    scenario.add_relief_valve("RV", set_pressure=300.0, flow_coefficient=2.0, accumulation=10.0)
    scenario.set_schedule("emitter", "J1", [(0.1, 0.0), (0.2, BURST_GPM_PSI)])
    results = scenario.run(total_time=0.2, progress=False)

    [event] = [line for line in model_lines(scenario, {}) if line.startswith("Event:")]
    devices = "\n".join(device_lines(results))
    assert cv in devices and f"set 300 {'kPa' if units == 'SI' else 'psi'}" in devices
    for text in (event, devices):
        assert not [word for word in foreign if word in text], text

    # The burst's coefficient, read back in its unit, gives the same leak at 100 psi as the record's does.
    found = re.search(rf"emitter coefficient 0 → ([\d.]+) {re.escape(burst_unit)}", event)
    assert found, event
    if units == "SI":
        leak = float(found.group(1)) * math.sqrt(100.0 * KPA_PER_PSI) / LPS_PER_GPM
    else:
        leak = float(found.group(1)) * math.sqrt(100.0)
    assert leak == pytest.approx(BURST_GPM_PSI * 10.0, rel=1e-3)


@pytest.mark.parametrize("units, minimum, foreign", [("US", "-12 psi", "kPa"), ("SI", "-82.74 kPa", "psi")])
def test_the_reports_verdict_names_the_limits_in_the_scenarios_units(tmp_path, units, minimum, foreign):
    """The default minimum, vapour pressure (-14 psi) plus 2 psi, said in the units the report is written in."""
    path = tmp_path / "line.toml"
    path.write_text(LINE_TOML)
    scenario = pemvo.read_scenario(path)
    scenario.units = units
    html = pemvo.render_report(scenario.run(total_time=0.2, progress=False))
    verdict = re.search(r'<section class="verdict" id="limits">(.*?)</section>', html, re.S)
    assert verdict and f"minimum {minimum} (vapour" in verdict[1]
    assert foreign not in verdict[1]
