"""SI units at the package's edge: imports, scenario files, results, reports, plots and the command line in m,
kPa, L/s and mm, with the solver's records in US units underneath, so that SI and US runs agree."""

import re

import numpy as np
import pandas as pd
import pytest

import _pemvo_moc as moc
import pemvo
from pemvo.io.scenario_file import read_scenario
from pemvo.model.limits import Limits
from pemvo.model.records import node, pipe
from pemvo.model.units import QUANTITIES, from_us, renamed, to_us
from pemvo.report.summary import model_lines
from pemvo.study.variations import apply
from support.cli import PNG_SIGNATURE, pemvo_cli, pemvo_main
from support.inp_files import DEVICES, write_line
from support.sizing_cases import CLOSURE, closure_line

M_PER_FT = 0.3048
LPS_PER_GPM = 3.785411784 / 60.0
KPA_PER_PSI = 6.894757293168361


@pytest.mark.parametrize(
    "quantity, us, si",
    [
        ("length", 1000.0, 304.8),
        ("small_length", 12.0, 304.8),
        ("flow", 1000.0, 63.0901964),
        ("pressure", 100.0, 689.4757293),
        ("speed", 4000.0, 1219.2),
        ("volume", 1.0, 0.0283168466),
        ("inertia", 23.7303604, 1.0),
        ("area", 1.0, 0.09290304),
    ],
)
def test_conversions_by_hand(quantity, us, si):
    assert from_us(us, quantity, "SI") == pytest.approx(si, rel=1e-8)
    assert to_us(si, quantity, "SI") == pytest.approx(us, rel=1e-8)
    assert from_us(us, quantity, "US") == us


def closed_tcv(tmp_path, units):
    scenario = pemvo.from_inp(write_line(tmp_path, "tcv", **DEVICES["TCV"][0]), units=units)
    scenario.close_valve("V1", 0.1, start=0.05, curve="gate")
    return scenario, scenario.run(total_time=1.0)


def test_si_and_us_runs_agree_after_conversion(tmp_path):
    us_scenario, us = closed_tcv(tmp_path, "US")
    si_scenario, si = closed_tcv(tmp_path, "SI")
    assert si_scenario.dt == us_scenario.dt
    for series, us_series, factor in (
        ("node_head", "node_head", M_PER_FT),
        ("node_pressure", "node_pressure", KPA_PER_PSI),
        ("pipe_flow_lps", "pipe_flow_gpm", LPS_PER_GPM),
        ("node_demand_lps", "node_demand_gpm", LPS_PER_GPM),
    ):
        pd.testing.assert_frame_equal(si.table(series), us.table(us_series) * factor, rtol=1e-12)
    # A name that carries a unit holds that unit in either system: no L/s behind a "gpm".
    pd.testing.assert_frame_equal(si.table("pipe_flow_gpm"), us.table("pipe_flow_gpm"), rtol=1e-12)
    pd.testing.assert_frame_equal(si.pipe_flow_gpm, us.pipe_flow_gpm, rtol=1e-12)
    pd.testing.assert_frame_equal(si.pipe_flow_lps, si.tables()["pipe_flow_lps"])
    us_envelope, si_envelope = us.envelope(), si.envelope()
    assert list(si_envelope.columns[:5]) == [
        "max_head_m",
        "max_head_time_s",
        "min_head_m",
        "min_head_time_s",
        "max_pressure_kpa",
    ]
    assert si_envelope["max_head_m"].to_numpy() == pytest.approx(us_envelope["max_head_ft"].to_numpy() * M_PER_FT)
    assert si_envelope["min_pressure_kpa"].to_numpy() == pytest.approx(
        us_envelope["min_pressure_psi"].to_numpy() * KPA_PER_PSI
    )
    assert (si_envelope["cavitation"] == us_envelope["cavitation"]).all()
    assert si.envelope(units="US").equals(us_envelope)
    assert "pipe_flow_lps" in si.tables() and "pipe_flow_gpm" in us.tables()


def test_si_import_options_are_si(tmp_path):
    path = write_line(tmp_path, "tcv", **DEVICES["one-point pump"][0])
    table = tmp_path / "pipes.csv"
    table.write_text("P2,1000\n")
    scenario = pemvo.from_inp(path, units="SI", wave_speed=400.0, pipe_materials=table, pump_inertia_wr2=2.0)
    assert scenario.pipe_input("P1").wave_speed == pytest.approx(400.0 / M_PER_FT)
    assert scenario.pipe_input("P2").wave_speed == pytest.approx(1000.0 / M_PER_FT)
    assert scenario.node_input("PU1").inertia_wr2 == pytest.approx(2.0 * 23.7303604, rel=1e-8)
    # and reads them back as given
    assert scenario.pipe("P1").wave_speed == pytest.approx(400.0) and scenario.pipe("P2").wave_speed == pytest.approx(
        1000.0
    )
    assert scenario.node("PU1").inertia_wr2 == pytest.approx(2.0)


def si_line():
    p = pipe("P", "T1", "J", length=1000.0, diameter=12.0, flow_gpm=1000.0, wave_speed=3000.0)
    from support import hydraulics as hyd

    nodes = [
        node("T1", "Tank", head=200.0, elevation=150.0),
        node("J", head=200.0 - hyd.steady_loss_ft(p), demand=1000.0, elevation=120.0),
    ]
    scenario = pemvo.Scenario(nodes=nodes, pipes=[p], run_args={"dt": 0.01, "total_time": 0.5}, units="SI")
    scenario.set_schedule("demand", "J", [(0.0, 1000.0 * LPS_PER_GPM), (0.2, 0.0)])  # L/s on an SI scenario
    rule = pemvo.model.records.make_record(
        pemvo.model.records.moc.ControlRuleInput,
        id="R1",
        monitored_node="J",
        controlled_node="J",
        monitored_quantity="pressure",
        threshold=30.0,
    )
    scenario.control_rules.append(rule)
    return scenario


def test_scenario_files_in_si_hold_si_values_and_read_back_the_same_records(tmp_path):
    scenario = si_line()
    path = tmp_path / "si.toml"
    scenario.save(path)
    text = path.read_text()
    assert 'units = "SI"' in text
    data = scenario.to_dict()
    assert data["pipes"][0]["length"] == pytest.approx(304.8) and data["pipes"][0]["diameter"] == pytest.approx(304.8)
    assert data["pipes"][0]["flow_gpm"] == pytest.approx(63.0901964)  # the field keeps its name, in L/s
    assert data["pipes"][0]["wave_speed"] == pytest.approx(914.4)
    assert data["nodes"][1]["demand"] == pytest.approx(63.0901964)
    assert data["schedules"]["demand"]["J"][0][1] == pytest.approx(63.0901964)
    assert data["control_rules"][0]["threshold"] == pytest.approx(30.0 * KPA_PER_PSI)
    again = read_scenario(path)
    assert again.units == "SI"
    for section in ("nodes", "pipes", "control_rules"):
        for a, b in zip(getattr(scenario, section), getattr(again, section)):
            for name in ("length", "diameter", "flow_gpm", "wave_speed", "head", "elevation", "demand", "threshold"):
                if hasattr(a, name):
                    assert getattr(b, name) == pytest.approx(getattr(a, name), rel=1e-12), (section, name)
    assert np.allclose(again.schedules["demand"]["J"], scenario.schedules["demand"]["J"], rtol=1e-12)


def test_reports_speak_si(tmp_path):
    scenario = si_line()
    grid = pemvo.grid_report(scenario).tables["pipes"]
    assert list(grid.columns[:2]) == ["length_m", "reaches"]
    assert grid.loc["P", "wave_speed"] == pytest.approx(914.4)
    scenario.node("J").head += 0.5  # m on an SI scenario
    report = pemvo.steady_report(scenario)
    assert "mismatch_m" in report.tables["pipes"].columns
    assert report.warnings == ["pipe 'P': head difference misses its loss at 63.1 L/s by -0.500 m (tolerance 0.035 m)"]
    # The solver's vapour pressure, -14 psi gauge, said in kPa.
    assert "vapour pressure -96.53 kPa;" in model_lines(scenario, {})[0]


def test_the_command_line_runs_in_si(tmp_path):
    inp = write_line(tmp_path, "tcv", **DEVICES["TCV"][0])
    out, plot = tmp_path / "tables", tmp_path / "envelope.png"
    result = pemvo_cli(
        "run",
        inp,
        "--units",
        "SI",
        "--wave-speed",
        "400",
        "--close-valve",
        "V1",
        "--closure-time",
        "0.1",
        "--time",
        "0.5",
        "--out",
        out,
        "--format",
        "csv",
        "--plot",
        plot,
        "--path",
        "P1",
        "--report",
        tmp_path / "study.html",
        "--verbose",
    )
    assert result.returncode == 0, result.stderr
    report = (tmp_path / "study.html").read_text()
    assert "Units: m, kPa (gauge), L/s, s." in report and "-96.53 kPa" in report
    # Every figure printed is SI: no psi, ft or GPM anywhere.
    leaks = [unit for unit in ("psi", " ft", "_ft", "GPM", "gpm") if unit in result.stdout]
    assert not leaks, result.stdout
    loaded = pemvo.Results.load(out)  # back in the solver's units underneath, SI on show
    assert loaded.units == "SI" and loaded.data["node_head"]["V1"][0] == pytest.approx(
        pd.read_csv(out / "node_head.csv", index_col=0)["V1"].iloc[0] / 0.3048
    )
    grid = result.stdout.split("Grid at dt")[1].split("Steady start")[0]
    assert "length_m" in grid and "400.000" in grid
    envelope = pd.read_csv(out / "envelope.csv", index_col=0)
    flows = pd.read_csv(out / "pipe_flow_lps.csv", index_col=0)
    velocity = flows["P1"].iloc[0] / 1000.0 / (np.pi * (12 * 0.0254) ** 2 / 4)  # m/s
    rise = envelope.loc["V1", "max_head_m"] - pd.read_csv(out / "node_head.csv", index_col=0)["V1"].iloc[0]
    assert rise == pytest.approx(400.0 * velocity / 9.80665, rel=0.06)  # Joukowsky in SI
    assert plot.read_bytes().startswith(PNG_SIGNATURE)
    assert renamed("max_pressure_psi", "SI") == "max_pressure_kpa" and QUANTITIES["flow"][1] == "L/s"


M3_PER_FT3 = 0.3048**3
# A relief valve's discharge coefficient, Q = Cv sqrt(dp): L/s per kPa^0.5 in one GPM per psi^0.5.
CV_SI_PER_US = LPS_PER_GPM / np.sqrt(KPA_PER_PSI)
# (section, id, field, value in SI, the same in the solver's US units)
SI_FIELDS = [
    ("nodes", "HT", "tank_volume", 10.0, 10.0 / M3_PER_FT3),  # 10 m^3 is 353.1 ft^3
    ("nodes", "HT", "gas_volume", 4.0, 4.0 / M3_PER_FT3),
    ("nodes", "HT", "precharge_pressure", 200.0, 200.0 / KPA_PER_PSI),
    ("nodes", "HT", "diameter", 150.0, 150.0 / 25.4),
    ("nodes", "J", "elevation", 12.0, 12.0 / M_PER_FT),
    ("nodes", "J", "demand", 20.0, 20.0 / LPS_PER_GPM),
    ("nodes", "RV", "set_pressure", 700.0, 700.0 / KPA_PER_PSI),
    ("nodes", "RV", "flow_coefficient", 1.5, 1.5 / CV_SI_PER_US),
    ("nodes", "S", "tank_area", 3.0, 3.0 / 0.3048**2),
    ("pipes", "P", "length", 500.0, 500.0 / M_PER_FT),
    ("pipes", "P", "diameter", 300.0, 300.0 / 25.4),
    ("pipes", "P", "wave_speed", 1200.0, 1200.0 / M_PER_FT),
    ("pipes", "P", "flow_gpm", 30.0, 30.0 / LPS_PER_GPM),  # the field keeps its name, in L/s on SI
]
KINDS = {"HT": "HydropneumaticTank", "J": "Junction", "RV": "ReliefValve", "S": "Standpipe"}


@pytest.mark.parametrize("section, record_id, name, si, us", SI_FIELDS)
def test_an_si_scenario_reads_and_sets_its_records_in_si(tmp_path, section, record_id, name, si, us):
    # What an SI file gives is what the scenario shows; the solver is handed the same quantity in US units.
    entry = {"id": record_id, name: si} if section == "pipes" else {"id": record_id, "type": KINDS[record_id], name: si}
    data = {
        "units": "SI",
        "nodes": [{"id": "A"}, {"id": "B"}],
        "pipes": [{"id": "Q", "from_node": "A", "to_node": "B"}],
    }
    if section == "pipes":
        data["pipes"].append({**entry, "from_node": "A", "to_node": "B"})
    else:
        data["nodes"].append(entry)
    scenario = pemvo.scenario_from_dict(data)
    view = scenario.pipe(record_id) if section == "pipes" else scenario.node(record_id)
    record = scenario.pipe_input(record_id) if section == "pipes" else scenario.node_input(record_id)
    assert getattr(view, name) == pytest.approx(si, rel=1e-12)
    assert getattr(record, name) == pytest.approx(us, rel=1e-12)
    setattr(view, name, 1.2 * si)  # set in SI, held in US
    assert getattr(record, name) == pytest.approx(1.2 * us, rel=1e-12)
    path = tmp_path / "again.toml"
    scenario.save(path)
    again = read_scenario(path)
    view = again.pipe(record_id) if section == "pipes" else again.node(record_id)
    assert getattr(view, name) == pytest.approx(1.2 * si, rel=1e-12)
    # A US scenario is what it always was: the module's record itself.
    scenario.units = "US"
    assert getattr(scenario.pipe(record_id) if section == "pipes" else scenario.node(record_id), name) == getattr(
        record, name
    )


def test_si_device_helpers_and_schedules_take_si():
    scenario = pemvo.Scenario(units="SI")
    for node_id in ("T", "J", "RV", "F"):
        scenario.add_node(node_id, elevation=10.0)
    assert scenario.node_input("J").elevation == pytest.approx(10.0 / M_PER_FT)
    scenario.add_relief_valve("RV", set_pressure=700.0, flow_coefficient=1.5, accumulation=70.0, back_pressure=5.0)
    relief = scenario.node_input("RV")
    assert (relief.set_pressure, relief.accumulation, relief.back_pressure, relief.flow_coefficient) == pytest.approx(
        (700.0 / KPA_PER_PSI, 70.0 / KPA_PER_PSI, 5.0 / KPA_PER_PSI, 1.5 / CV_SI_PER_US)
    )
    feed = scenario.add_feed_tank("F", level=40.0, area=2.0, diameter=100.0)
    assert feed.feed_level == pytest.approx(40.0) and feed.tank_area == pytest.approx(2.0)
    assert scenario.node_input("F").feed_level == pytest.approx(40.0 / M_PER_FT)
    assert scenario.node_input("F").diameter == pytest.approx(100.0 / 25.4)
    scenario.set_schedule("demand", "J", [(0.0, 20.0), (1.0, 5.0)])  # L/s
    scenario.set_schedule("head", "T", [(0.0, 50.0), (1.0, 55.0)])  # m
    for kind, node_id, given, factor in (
        ("demand", "J", [20.0, 5.0], LPS_PER_GPM),
        ("head", "T", [50.0, 55.0], M_PER_FT),
    ):
        assert [v for _, v in scenario.schedules[kind][node_id]] == pytest.approx([v / factor for v in given])
        assert [v for _, v in scenario.schedule(kind, node_id)] == pytest.approx(given)


@pytest.mark.parametrize(
    "helper, fields, us_text, si_text",
    [
        (
            "add_relief_valve",
            dict(set_pressure=-5.0, flow_coefficient=1.0),
            "a gauge pressure in psi",
            "a gauge pressure in kPa",
        ),
        ("add_relief_valve", dict(set_pressure=50.0, flow_coefficient=0.0), "in GPM/psi^0.5", "in L/s/kPa^0.5"),
        ("add_vessel", dict(tank_volume=-1.0, gas_volume=0.5), "a volume in ft^3", "a volume in m^3"),
        ("add_feed_tank", dict(level=10.0, area=-2.0), "a cross-section in ft^2", "a cross-section in m^2"),
        ("add_air_valve", dict(diameter=-1.0), "an orifice diameter in in", "an orifice diameter in mm"),
        ("add_check_valve", dict(reverse_velocity_coeff=-0.1), "in ft/s at 1 ft/s^2", "in m/s at 1 m/s^2"),
    ],
)
def test_a_refused_device_value_is_named_in_the_scenarios_units(helper, fields, us_text, si_text):
    """The message that refuses a device's value says what the value is in the unit it was given in."""
    for units, text in (("US", us_text), ("SI", si_text)):
        scenario = pemvo.Scenario(units=units)
        scenario.add_node("T", "Tank", head=50.0)
        scenario.add_node("J")
        scenario.add_node("K")
        scenario.add_pipe("P", "T", "J", length=100.0)
        scenario.add_pipe("Q", "J", "K", length=100.0)
        with pytest.raises(ValueError, match=re.escape(text)):
            getattr(scenario, helper)("J", **fields)


def cut_demand(units):
    """Tank - 600 m of 300 mm pipe at 1000 m/s - junction whose 50 L/s demand stops in one step, built through
    the scenario's own API in `units`."""
    si = units == "SI"
    metres, lps = (1.0, 1.0) if si else (1 / M_PER_FT, 1 / LPS_PER_GPM)
    scenario = pemvo.Scenario(run_args={"dt": 0.01, "total_time": 1.0, "demand_model": "fixed"}, units=units)
    scenario.add_node("T", "Tank", head=60.0 * metres)
    scenario.add_node("J", demand=50.0 * lps)
    scenario.add_pipe(
        "P", "T", "J", length=600.0 * metres, diameter=300.0 if si else 300 / 25.4, wave_speed=1000.0 * metres
    )
    scenario.pipe("P").flow_gpm = 50.0 * lps
    loss_ft = moc.pipe_steady_flow(scenario.pipe_input("P")).head_loss
    scenario.node("J").head = 60.0 * metres - (loss_ft * M_PER_FT if si else loss_ft)
    scenario.set_schedule("demand", "J", [(0.0, 50.0 * lps), (0.01, 0.0)])
    return scenario


def test_the_same_network_built_in_si_and_us_runs_the_same_transient():
    si, us = cut_demand("SI").run(progress=False), cut_demand("US").run(progress=False)
    pd.testing.assert_frame_equal(si.table("node_head"), us.table("node_head") * M_PER_FT, rtol=1e-9)
    # Joukowsky in SI: stopping V = Q / A at the pipe's end raises the head there by a V / g before the
    # reflection from the tank returns after 2 L / a = 1.2 s (the solver's g is 32.2 ft/s^2).
    velocity = 0.050 / (np.pi * 0.15**2)
    rise = si.envelope()["max_head_m"]["J"] - si.table("node_head")["J"].iloc[0]
    assert rise == pytest.approx(1000.0 * velocity / (32.2 * M_PER_FT), rel=0.02)


@pytest.mark.parametrize(
    "units, speed, message",
    [
        ("SI", 4000.0, "4000 m/s is above the speed of sound in water, 1,481 m/s"),
        ("US", 5000.0, "5000 ft/s is above the speed of sound in water, 4,860 ft/s"),
    ],
)
def test_a_wave_speed_above_sound_in_water_is_refused(tmp_path, units, speed, message):
    # The wall of a pipe only slows a pressure wave: none is faster than sound in the water alone.
    inp = write_line(tmp_path, "tcv", **DEVICES["TCV"][0])
    with pytest.raises(ValueError, match=f"^wave_speed: {message}$"):
        pemvo.from_inp(inp, units=units, wave_speed=speed)
    data = {"units": units, "nodes": [{"id": "A"}, {"id": "B"}]}
    data["pipes"] = [{"id": "P", "from_node": "A", "to_node": "B", "wave_speed": speed}]
    with pytest.raises(ValueError, match=f"^scenario: pipes\\[0\\] 'P': field 'wave_speed': {message}$"):
        pemvo.scenario_from_dict(data)
    scenario = cut_demand(units)
    scenario.pipe("P").wave_speed = speed  # set by hand after reading: refused when the solver is built
    with pytest.raises(ValueError, match=f"field 'wave_speed': {message}$"):
        scenario.run(progress=False)
    result = pemvo_main("run", inp, "--units", units, "--wave-speed", speed, "--time", "0.1")
    assert result.returncode == 2 and result.stderr.strip().splitlines() == [f"pemvo: error: --wave-speed: {message}"]


def test_sweep_and_size_tables_of_an_si_scenario_are_in_si():
    # The same closures of the same line, shown in US and in SI units: the figures differ by the factors alone.
    tables = {}
    for units, limit in (("US", 100.0), ("SI", 100.0 * KPA_PER_PSI)):
        scenario, _ = closure_line()
        scenario.units = units
        tables[units] = pemvo.sweep(
            scenario, {CLOSURE: [4.0, 12.0]}, client="serial", progress=False, limits=Limits(max_pressure=limit)
        )
    us, si = tables["US"], tables["SI"]
    for us_name, si_name, factor in (
        ("max_head_ft", "max_head_m", M_PER_FT),
        ("min_pressure_psi", "min_pressure_kpa", KPA_PER_PSI),
        ("max_margin_psi", "max_margin_kpa", KPA_PER_PSI),
    ):
        assert si[si_name].to_numpy() == pytest.approx(us[us_name].to_numpy() * factor, rel=1e-12)
    assert not any(name.endswith(("_ft", "_psi")) for name in si.columns)
    assert list(si["meets_limits"]) == list(us["meets_limits"]) == [False, True]
    # Sizing an SI scenario against kPa limits finds the closure the US one does, its margins in kPa.
    sized = {}
    for units, limit in (("US", 100.0), ("SI", 100.0 * KPA_PER_PSI)):
        scenario, _ = closure_line()
        scenario.units = units
        sized[units] = pemvo.size(
            scenario, CLOSURE, Limits(max_pressure=limit), (4.0, 12.0), client="serial", progress=False
        )
    assert sized["SI"].value == sized["US"].value
    us_runs, si_runs = (sized[units].table.set_index(CLOSURE) for units in ("US", "SI"))
    assert si_runs["max_margin_kpa"].to_numpy() == pytest.approx(us_runs["max_margin_psi"].to_numpy() * KPA_PER_PSI)
    assert "kPa" in str(sized["SI"]) and "psi" not in str(sized["SI"])


def test_an_si_vessel_sized_by_volume_keeps_its_gas_share():
    # A vessel of 2 m^3 whose gas is left at the record's default (10 ft^3, 0.283 m^3): resizing it to 4 m^3
    # doubles the gas with the tank, in m^3, whichever fields the file writes out.
    scenario = pemvo.Scenario(units="SI")
    scenario.add_node("HT", "HydropneumaticTank", tank_volume=2.0)
    varied = apply(scenario.to_dict(), {"nodes.HT.vessel_volume": 4.0})
    vessel = pemvo.scenario_from_dict(varied).node("HT")
    assert vessel.tank_volume == pytest.approx(4.0)
    assert vessel.gas_volume == pytest.approx(2.0 * 10.0 * M3_PER_FT3)


def test_import_notes_of_an_si_file_are_si(tmp_path):
    # The estimated inertia and the design points a note reports are the same figures in either system.
    path = write_line(tmp_path, "pump", **DEVICES["one-point pump"][0])
    us, si = (pemvo.from_inp(path, units=units, pump_model="four-quadrant").notes[0] for units in ("US", "SI"))
    pattern = r"inertia WR\^2 ([\d.]+) {} estimated .* \(([\d.]+) {} at ([\d.]+) {},"
    us_figures = [float(x) for x in re.search(pattern.format("lb ft\\^2", "ft", "GPM"), us).groups()]
    si_figures = [float(x) for x in re.search(pattern.format("kg m\\^2", "m", "L/s"), si).groups()]
    assert si_figures == pytest.approx(
        [f * k for f, k in zip(us_figures, (1 / 23.7303604, M_PER_FT, LPS_PER_GPM))], rel=0.01
    )
