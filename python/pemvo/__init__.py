"""pemvo: scenario files, EPANET import, pre-run reports, results and plots over the `_pemvo_moc` solver.

    import pemvo
    scenario = pemvo.from_inp("network.inp")          # or pemvo.read_scenario("case.toml")
    print(pemvo.grid_report(scenario), pemvo.steady_report(scenario))
    scenario.set_schedule("valve", "V1", [(0.0, 100.0), (2.0, 0.0)])
    results = scenario.run(total_time=20.0)           # from t = 0; record_every=k, record_nodes=[...] keep less
    print(results.envelope())                          # every step's extremes, whatever is recorded
    results.plot_heads(["V1"], "heads.png")
    results.save("results/")                           # pemvo.Results.load("results/") reads it back
    pemvo.write_report(results, "study.html")
    table = pemvo.sweep(scenario, {"schedules.valve.V1.duration": [1, 2, 4]})   # one row per scenario
    limits = pemvo.Limits(max_pressure=150, min_pressure=0)                     # psi (kPa in SI scenarios)
    print(results.check(limits))                        # per pipe (every grid point) and node: extreme, limit, margin
    answer = pemvo.size(scenario, "schedules.valve.V1.duration", limits, (1, 60))  # the shortest safe closure

Units are those of the solver: ft, psi (gauge), GPM, inches, s.
"""

from .epanet import NetworkImportError, from_inp
from .html_report import render_report, write_report
from .limits import Limits, LimitsError
from .reports import Report, grid_report, steady_report
from .results import Results
from .scenario import Scenario, ScenarioError, load_scenario, read_scenario, scenario_from_dict
from .sizing import Sizing, SizingError, size
from .sweeps import sweep
from .variations import VariationError, vary

__all__ = ["Limits", "LimitsError", "NetworkImportError", "Report", "Results", "Scenario", "ScenarioError", "Sizing",
           "SizingError", "VariationError", "from_inp", "grid_report", "load_scenario", "read_scenario",
           "render_report", "scenario_from_dict", "size", "steady_report", "sweep", "vary", "write_report"]
