"""Whole runs of a real network of about 26,000 grid points: WNTR's ky4.inp with its pipes under 20 m
lengthened to 20 m, the main that carries the most flow broken in its middle by a TCV that closes in 2 s.

Each run is what `Scenario.run` runs (its friction, cavitation and demand models, envelopes and extra series),
on the solver alone. Printed: the whole run on one thread with every series recorded, in ns per point update,
against the run of one long pipe of as many points (almost all pipe pass); what recording every series costs
(the same run keeping its last step only); the same run under the module's default friction (the Vardy-Brown
coefficient of every pipe in every step); the automatic thread choice against one thread, with the machine's
load.

At dt 0.0087 s the grid has about 26,000 points (20 s: 2,299 steps).

    python bench/ky4_network.py [--time 20] [--dt 0.0087] [--repeat 3]
"""

import argparse
import os
import tempfile
import time
from pathlib import Path
from typing import Any

import _pemvo_moc as moc
import pemvo
from pemvo.model.records import node, pipe
from pemvo.model.scenario import run_keywords

SHORTEST_M = 20.0
VALVE = "BENCH_TCV"
RATIO_TARGET = 1.3


def ky4_with_valve(folder: Path) -> Path:
    """ky4.inp with its short pipes lengthened and its busiest main broken by an open TCV, as a new .inp."""
    import wntr

    source = Path(wntr.__file__).parent / "library" / "networks" / "ky4.inp"
    network = wntr.network.WaterNetworkModel(str(source))
    for _, link in network.pipes():
        link.length = max(link.length, SHORTEST_M)
    flows = wntr.sim.EpanetSimulator(network).run_sim(file_prefix=str(folder / "steady")).link["flowrate"]
    busiest = max((name for name, _ in network.pipes()), key=lambda name: abs(flows[name].iloc[0]))
    main = network.get_link(busiest)
    network = wntr.morph.break_pipe(network, busiest, f"{busiest}_B", f"{VALVE}_IN", f"{VALVE}_OUT")
    network.add_valve(VALVE, f"{VALVE}_IN", f"{VALVE}_OUT", main.diameter, "TCV", 0.0, 0.1)
    target = folder / "ky4_tcv.inp"
    wntr.network.write_inpfile(network, str(target))
    return target


# What `Scenario.run` adds to the scenario's own run keywords.
USER_RUN = {"envelopes": True, "extra_series": True}


def friction_text(args: dict[str, Any]) -> str:
    """The friction a run with these keywords uses, in words."""
    model = args.get("unsteady_friction", "instantaneous")
    k_bru = args.get("k_bru", moc.RUN_DEFAULTS["k_bru"])
    if model == "convolution":
        return "convolution unsteady friction"
    if k_bru == 0.0:
        return "steady friction"
    return "Vardy-Brown coefficient" if k_bru < 0.0 else f"Brunone k = {k_bru:g}"


def user_args(scenario: pemvo.Scenario) -> dict[str, Any]:
    """The keywords `Scenario.run` gives `MOCSolver.run` for this scenario."""
    return {**run_keywords(scenario.run_args), **USER_RUN}


def best_run(scenario: pemvo.Scenario, repeat: int, args: dict[str, Any], **options: Any) -> tuple[float, int]:
    """Seconds of the fastest of `repeat` whole runs of the solver alone with `args` and `options`, and the
    steps it took."""
    best, steps = float("inf"), 0
    args = dict(args, **options)
    for _ in range(repeat):
        solver = scenario.build_solver()
        start = time.perf_counter()
        steps = len(solver.run(**args)["time"])
        best = min(best, time.perf_counter() - start)
    return best, steps


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time", type=float, default=20.0, help="simulated seconds (default 20)")
    parser.add_argument("--dt", type=float, default=0.0087, help="time step, s (default 0.0087)")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        scenario = pemvo.from_inp(ky4_with_valve(Path(folder)), dt=args.dt)
    scenario.close_valve(VALVE, closure_time=2.0)
    dt = scenario.run_args["dt"]
    points = sum(p.reaches + 1 for p in moc.preview_grid(scenario.nodes, scenario.pipes, dt))
    total = args.time
    user = user_args(scenario)
    module_default = {**scenario.run_args, **USER_RUN}
    whole, steps = best_run(scenario, args.repeat, user, total_time=total, threads=1)
    last, _ = best_run(scenario, args.repeat, user, total_time=total, threads=1, record_every=steps)
    default_friction, _ = best_run(scenario, args.repeat, module_default, total_time=total, threads=1)
    wave_speed = 4000.0
    line = pemvo.Scenario(
        nodes=[node("R", "Tank", head=300.0), node("E", "Tank", head=290.0)],
        pipes=[pipe("P", "R", "E", length=(points - 1) * wave_speed * dt, diameter=24.0, wave_speed=wave_speed)],
        run_args={"dt": dt},
    )
    line_time, _ = best_run(line, args.repeat, user_args(line), total_time=total, threads=1)
    automatic, _ = best_run(scenario, args.repeat, user, total_time=total, threads=0)
    update_ns = whole / (points * steps) * 1e9
    print(
        f"ky4: {len(scenario.nodes)} nodes, {len(scenario.pipes)} pipes, {points} points, {steps} steps at dt "
        f"{dt:g} s; {friction_text(user)}, {scenario.cavitation_model.name}, {scenario.demand_model} demands"
    )
    print(
        f"ky4: one thread, every series: {whole:.3f} s, {update_ns:.1f} ns per point update; one pipe of as many "
        f"points {line_time:.3f} s: ratio {whole / line_time:.2f} (target <= {RATIO_TARGET})"
    )
    print(f"ky4: recording every series {whole - last:.3f} s ({100 * (whole - last) / whole:.0f} % of the run)")
    print(
        f"ky4: the module's default friction ({friction_text(module_default)}): {default_friction:.3f} s, "
        f"{default_friction / whole:.2f}x the run above"
    )
    print(
        f"ky4: automatic threads {automatic:.3f} s against one thread {whole:.3f} s: {whole / automatic:.2f}x "
        f"(load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)"
    )


if __name__ == "__main__":
    main()
