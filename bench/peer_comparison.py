"""The ky4 valve closure against two peer MOC solvers, one core each: ns per point update and the ratios.

The network is the one `ky4_network.py` builds (WNTR's ky4.inp, pipes under 20 m lengthened to 20 m, the
busiest main broken by a TCV), its two power pumps made head pumps through their steady duty, since
neither peer reads a power pump. All three solvers get the same file, the same wave speed in every pipe, the
same time step, steady friction, and the TCV closing linearly over 2 s from t = 0; each times its transient
loop alone (the steady start and the grid are built before the clock starts).

The project's side always runs. The peers (PyPI `ptsnet`, `tsnet`) are not dependencies of this project: give
`--peers-python` an interpreter of a separate environment that has them, e.g.

    python -m venv /tmp/peers
    /tmp/peers/bin/pip install ptsnet tsnet six tqdm h5py numba mpi4py mpich "setuptools<80" "wntr<1.4"
    # ptsnet 0.1.10 loads EPANET from WNTR's old place:
    W=$(/tmp/peers/bin/python -c "import wntr, os; print(os.path.dirname(wntr.__file__))")/epanet
    mkdir -p $W/Linux && ln -s $W/libepanet/linux-x64/libepanet22.so $W/Linux/libepanet2.so
    python bench/peer_comparison.py --peers-python /tmp/peers/bin/python

TSNet takes tens of microseconds per point update, so it runs a shorter transient (`--tsnet-time`), and it
needs two reaches in every pipe, so it takes a finer step where the shortest pipe asks for one; the figures
compared are per point update, which neither changes much.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Any

WAVE_SPEED_FT_S = 4000.0
FT_PER_M = 1.0 / 0.3048
CLOSURE_S = 2.0
VALVE = "BENCH_TCV"
SINGLE_THREAD_ENV = {name: "1" for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS")}


def with_head_pumps(inp: Path, folder: Path) -> Path:
    """The network with every power pump (which neither peer reads) made a head pump whose one-point curve
    passes through the pump's steady duty (flow, head gain), EPANET's parabola, as a new .inp beside it."""
    import wntr

    network = wntr.network.WaterNetworkModel(str(inp))
    steady = wntr.sim.EpanetSimulator(network).run_sim(file_prefix=str(folder / "duty"))
    duty: dict[str, tuple[float, float]] = {}
    for name, pump in network.pumps():
        if pump.pump_type == "POWER":
            head = steady.node["head"].iloc[0]
            gain = float(head[pump.end_node_name] - head[pump.start_node_name])
            duty[name] = (abs(float(steady.link["flowrate"][name].iloc[0])), gain)
    # Rewritten as text: the controls that name a pump keep naming it.
    lines, section = [], ""
    for line in inp.read_text().splitlines():
        fields = line.split()
        if line.startswith("["):
            section = line.strip().upper()
        elif section == "[PUMPS]" and fields and fields[0] in duty and fields[3].upper() == "POWER":
            line = f" {fields[0]} {fields[1]} {fields[2]} HEAD {fields[0]}_duty ;"
        lines.append(line)
        if line.strip().upper() == "[CURVES]":
            # EPANET's flow units are the file's; WNTR's steady figures are SI (m^3/s, m).
            units = wntr.epanet.util.FlowUnits[network.options.hydraulic.inpfile_units]
            flow_to_file = 1.0 / wntr.epanet.util.to_si(units, 1.0, wntr.epanet.util.HydParam.Flow)
            head_to_file = 1.0 / wntr.epanet.util.to_si(units, 1.0, wntr.epanet.util.HydParam.HydraulicHead)
            for name, (flow, gain) in duty.items():
                # EPANET's parabola through one duty point, written as its three points (a peer fits
                # them); a pump that stands still at the start gets a token flow.
                q, h = max(flow * flow_to_file, 1.0), gain * head_to_file
                for point_flow, point_head in ((0.0, 4.0 / 3.0 * h), (q, h), (2.0 * q, 0.0)):
                    lines.append(f" {name}_duty {point_flow:.6g} {point_head:.6g}")
    target = folder / "ky4_tcv_head_pumps.inp"
    target.write_text("\n".join(lines) + "\n")
    return target


def one_core() -> None:
    """Keep this process on the first core it may use, so that every solver measures one core."""
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def run_project(inp: Path, dt: float, total: float) -> dict[str, float]:
    """The project's whole run of the closure on one thread with every series recorded."""
    import _pemvo_moc as moc
    import pemvo

    scenario = pemvo.from_inp(inp, dt=dt, wave_speed=WAVE_SPEED_FT_S)
    scenario.close_valve(VALVE, closure_time=CLOSURE_S)
    points = sum(p.reaches + 1 for p in moc.preview_grid(scenario.nodes, scenario.pipes, dt))
    best, steps = float("inf"), 0
    for _ in range(3):
        solver = scenario.build_solver()
        start = time.perf_counter()
        arguments: dict[str, Any] = dict(scenario.run_args, total_time=total, threads=1)
        steps = len(solver.run(**arguments)["time"])
        best = min(best, time.perf_counter() - start)
    return {"seconds": best, "points": points, "steps": steps}


def run_ptsnet(inp: Path, dt: float, total: float) -> dict[str, float]:
    import numpy

    # ptsnet 0.1.10 still names NumPy's aliases of the builtins, gone since NumPy 1.24.
    for alias, builtin in (("int", int), ("float", float), ("bool", bool), ("object", object)):
        if alias not in numpy.__dict__:
            setattr(numpy, alias, builtin)
    from ptsnet.simulation.sim import PTSNETSimulation  # type: ignore[import-not-found]

    settings = {
        "time_step": dt,
        "duration": total,
        "default_wave_speed": WAVE_SPEED_FT_S / FT_PER_M,
        "save_results": False,
        "show_progress": False,
        "warnings_on": False,
    }
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)  # its workspace files
        sim = PTSNETSimulation(workspace_name="bench", inpfile=str(inp), settings=settings)
        sim.define_valve_operation(VALVE, initial_setting=1, final_setting=0, start_time=0, end_time=CLOSURE_S)
        sim.initialize()
        start = time.perf_counter()
        sim.run()
        seconds = time.perf_counter() - start
    return {
        "seconds": seconds,
        "points": sim.num_points,
        "steps": sim.settings.time_steps - 1,
        "dt": sim.settings.time_step,
    }


def run_tsnet(inp: Path, dt: float, total: float) -> dict[str, float]:
    import tsnet  # type: ignore[import-not-found]
    from wntr.network.elements import Reservoir

    # tsnet 0.3.1 reads a reservoir's elevation, which WNTR 1.3 no longer keeps: its head stands in.
    if not hasattr(Reservoir, "elevation"):
        Reservoir.elevation = property(lambda reservoir: reservoir.base_head)
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)  # its results file
        model = tsnet.network.TransientModel(str(inp))
        model.set_wavespeed(WAVE_SPEED_FT_S / FT_PER_M)
        # It needs two reaches in every pipe: a finer step where the shortest pipe asks for one.
        dt = min(dt, tsnet.network.discretize.max_time_step(model))
        model.set_time(total, dt)
        model.valve_closure(VALVE, [CLOSURE_S, 0.0, 0.0, 1])
        model = tsnet.simulation.Initializer(model, 0, "DD")
        start = time.perf_counter()
        model = tsnet.simulation.MOCSimulator(model, "results", "steady")
        seconds = time.perf_counter() - start
    points = sum(pipe.number_of_segments + 1 for _, pipe in model.pipes())
    return {"seconds": seconds, "points": points, "steps": len(model.simulation_timestamps) - 1, "dt": model.time_step}


def peer(name: str, python: str, inp: Path, dt: float, total: float) -> dict[str, float] | None:
    """One peer's figures from a process of the peers' interpreter, or None (said why) when it fails."""
    command = [python, __file__, "--peer", name, "--inp", str(inp), "--dt", str(dt), "--time", str(total)]
    done = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, **SINGLE_THREAD_ENV))
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        print(f"{name}: failed ({done.stderr.strip().splitlines()[-1:] or done.returncode})")
        return None
    return dict(json.loads(lines[-1]))


def ns_per_update(figures: dict[str, float]) -> float:
    return figures["seconds"] / (figures["points"] * figures["steps"]) * 1e9


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time", type=float, default=20.0, help="simulated seconds (default 20)")
    parser.add_argument("--tsnet-time", type=float, default=0.5, help="simulated seconds of TSNet (default 0.5)")
    parser.add_argument("--dt", type=float, default=0.0087, help="time step, s (default 0.0087)")
    parser.add_argument("--peers-python", help="an interpreter that has ptsnet and tsnet installed")
    parser.add_argument("--peer", choices=("ptsnet", "tsnet"), help=argparse.SUPPRESS)
    parser.add_argument("--inp", type=Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    one_core()
    if args.peer:
        runner = run_ptsnet if args.peer == "ptsnet" else run_tsnet
        print(json.dumps(runner(args.inp, args.dt, args.time)))
        return
    sys.path.insert(0, str(Path(__file__).parent))
    from ky4_network import ky4_with_valve

    with tempfile.TemporaryDirectory() as folder:
        inp = with_head_pumps(ky4_with_valve(Path(folder)), Path(folder))
        ours = run_project(inp, args.dt, args.time)
        print(
            f"this project: {ours['points']:,} points x {ours['steps']:,} steps in {ours['seconds']:.3f} s: "
            f"{ns_per_update(ours):.1f} ns per point update (one thread, every series; load "
            f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)"
        )
        if not args.peers_python:
            print("peers: not run (give --peers-python)")
            return
        for name, total in (("ptsnet", args.time), ("tsnet", args.tsnet_time)):
            theirs = peer(name, args.peers_python, inp, args.dt, total)
            if theirs is None:
                continue
            print(
                f"{name}: {int(theirs['points']):,} points x {int(theirs['steps']):,} steps in "
                f"{theirs['seconds']:.3f} s (dt {theirs.get('dt', args.dt):g} s): {ns_per_update(theirs):.1f} ns per "
                "point update; "
                f"{ns_per_update(theirs) / ns_per_update(ours):.1f}x this project's"
            )


if __name__ == "__main__":
    main()
