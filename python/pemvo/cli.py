"""Command line: `pemvo demo`, `pemvo run FILE`, `pemvo sweep FILE --vary NAME=V1,V2,...` and
`pemvo size FILE --knob NAME --bounds LOW HIGH`."""

import argparse
import math
import sys
from pathlib import Path

import pandas as pd

from .auto_dt import DEFAULT_MAX_ADJUSTMENT_PCT, DEFAULT_MAX_DT, DEFAULT_MAX_GRID_POINTS
from .materials import MATERIALS, MaterialError, material_name
from .units import UNIT_SYSTEMS, US, to_us
from .valve_curves import CURVES
from .records import RUN_DEFAULTS

EXIT_USAGE = 2
EXIT_RUN_FAILED = 1
EXIT_LIMITS_BROKEN = 3
DEFAULT_CLOSURE_TIME = 1.0
# Node kinds whose opening a valve schedule drives.
CLOSABLE = ("Valve", "Turbine")


class UsageError(Exception):
    """A bad file or option: reported on one line with exit status 2."""


def _time_step(text):
    """--dt: a number of seconds, or "auto"."""
    if text.strip().lower() == "auto":
        return "auto"
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid time step: '{text}' (a number of seconds, or auto)") from None


def _limit_options(parser, units_note):
    group = parser.add_argument_group("pressure limits", f"in the scenario's units ({units_note})")
    group.add_argument("--max-pressure", metavar="P|CLASS",
                       help="maximum allowable pressure of every pipe: a number or a pressure class (DI-150 .. "
                            "DI-350, PVC-DR14 .. PVC-DR51)")
    group.add_argument("--min-pressure", type=float, metavar="P",
                       help="minimum pressure of every pipe and node (default: vapour pressure plus "
                            "--vapour-margin)")
    group.add_argument("--vapour-margin", type=float, metavar="P",
                       help="margin above vapour pressure of the default minimum (default 2 psi)")
    group.add_argument("--pipe-limits", type=Path, metavar="CSV",
                       help="CSV of pipe id and maximum pressure or pressure class, one pipe a line, over "
                            "--max-pressure")


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def _parser():
    parser = _Parser(prog="pemvo", description="Water-hammer analysis of pipe networks (ft, psi, GPM, s).")
    commands = parser.add_subparsers(dest="command", required=True, parser_class=_Parser)
    demo = commands.add_parser("demo", help="reservoir, pipe and fast-closing valve against Joukowsky's value")
    demo.add_argument("--plot", default="pemvo-demo.png", help="PNG file for the heads (default %(default)s)")
    run = commands.add_parser("run", help="run a scenario file (.toml, .json) or an EPANET file (.inp)")
    run.add_argument("file", type=Path)
    run.add_argument("--time", type=float, help="simulated time, s (default: the file's, or 10 s for .inp)")
    run.add_argument("--dt", type=_time_step,
                     help="time step, s, or 'auto' (default: the file's; for an EPANET file auto, the largest step "
                          f"up to {DEFAULT_MAX_DT:g} s within --max-adjustment and --max-grid-points)")
    run.add_argument("--max-adjustment", type=float, metavar="PCT",
                     help=f"automatic time step: largest wave-speed change, percent (default "
                          f"{DEFAULT_MAX_ADJUSTMENT_PCT:g})")
    run.add_argument("--max-grid-points", type=int, metavar="N",
                     help=f"automatic time step: grid points at most (default {DEFAULT_MAX_GRID_POINTS})")
    run.add_argument("--wave-speed", type=float, metavar="SPEED",
                     help="wave speed of every pipe of an EPANET file, ft/s (m/s with --units SI; default: "
                          "4000 ft/s, the solver's rigid-pipe speed)")
    run.add_argument("--material", metavar="NAME",
                     help=f"wave speed of every pipe of an EPANET file from the material table by its size "
                          f"({', '.join(MATERIALS)})")
    run.add_argument("--pipe-materials", type=Path, metavar="CSV",
                     help="CSV of pipe id and wave speed (ft/s) or material, one pipe a line, over the above")
    run.add_argument("--close-valve", metavar="ID", help="close this Valve (an EPANET valve by its name)")
    run.add_argument("--close-pipe", metavar="PIPE", help="put a line valve at this pipe's middle and close it")
    run.add_argument("--closure-time", type=float,
                     help=f"valve closing time, s (default {DEFAULT_CLOSURE_TIME:g}; needs --close-valve or "
                          "--close-pipe)")
    run.add_argument("--closure-start", type=float, help="time the closure starts, s (default 0)")
    run.add_argument("--valve-curve", choices=CURVES,
                     help="closure curve of the valve's type: its effective area along a stroke at constant speed "
                          "(default linear: the opening itself falls linearly)")
    run.add_argument("--trip-pump", metavar="ID",
                     help="cut this pump's power at the start (an EPANET pump by its name)")
    run.add_argument("--inertia", type=float,
                     help="WR^2 of the tripped pump, lb ft^2 (kg m^2 with --units SI; needs --trip-pump; EPANET "
                          "files have none, so each pump's is estimated from its rated power unless given)")
    run.add_argument("--pump-model", choices=["design-curve", "four-quadrant"], default="design-curve",
                     help="pumps of an EPANET file: their design-curve parabola, or the published complete "
                          "characteristics nearest their specific speed (default %(default)s)")
    run.add_argument("--pump-rpm", type=float, default=1780.0,
                     help="rated speed of the pumps of an EPANET file, rpm (default %(default)s)")
    run.add_argument("--units", choices=UNIT_SYSTEMS,
                     help="units of results, reports, plots and the options below the file's (US: ft, psi, GPM, "
                          "in; SI: m, kPa, L/s, mm): --wave-speed in m/s and --inertia in kg m^2 with SI "
                          "(default: the scenario file's, or US)")
    run.add_argument("--cavitation-model", choices=["DGCM", "DVCM", "LegacyClamp"],
                     help="how vapour pressure is met (default: the file's, else DGCM)")
    run.add_argument("--demand-model", choices=["orifice", "fixed"],
                     help="demands Q0 (p/p0)^0.5 (orifice) or fixed whatever the pressure (default: the file's, "
                          "else orifice)")
    run.add_argument("--burst", metavar="ID", help="open a burst (an emitter) at this junction")
    run.add_argument("--burst-coefficient", type=float, metavar="C",
                     help="emitter coefficient the burst adds, GPM/psi^b (b: the node's emitter_exponent)")
    run.add_argument("--burst-start", type=float, default=0.0, help="time the burst starts to open, s (default 0)")
    run.add_argument("--burst-duration", type=float,
                     help="time the burst takes to open fully, s (default: one time step)")
    run.add_argument("--record-every", type=int, default=1, metavar="K",
                     help="keep every K-th step of the series (extremes still see every step)")
    run.add_argument("--record-nodes", nargs="+", metavar="ID", help="keep the series of these nodes only")
    run.add_argument("--record-pipes", nargs="+", metavar="ID", help="keep the series of these pipes only")
    run.add_argument("--max-memory", type=float, metavar="GB",
                     help="memory the run may take (default: what the machine has available)")
    run.add_argument("--out", type=Path, help="folder for the result tables (pemvo.Results.load reads it back)")
    run.add_argument("--format", choices=["parquet", "csv"], default="parquet",
                     help="table format (default parquet)")
    run.add_argument("--plot", type=Path,
                     help="PNG file: heads (or --quantity pressure) at --nodes, or the envelope along --path")
    run.add_argument("--quantity", choices=["head", "pressure"], default="head", help="what --plot shows in time")
    run.add_argument("--nodes", nargs="+", metavar="ID",
                     help="nodes for the time plot (default: those of the largest surge)")
    run.add_argument("--path", nargs="+", metavar="PIPE",
                     help="chain of pipes for the envelope plot and the report (default in the report: the longest)")
    run.add_argument("--report", type=Path, metavar="HTML", help="write a self-contained HTML report of the run")
    run.add_argument("--verbose", action="store_true",
                     help="print the full grid and steady reports and the envelope of every node")
    run.add_argument("--no-progress", action="store_true", help="no progress bar")
    run.add_argument("--threads", type=int, default=0, metavar="N",
                     help="threads that share each step (default 0: every core for a large grid, one for a "
                          "small one); results do not depend on it")
    run.add_argument("--save-scenario", type=Path, metavar="FILE", help="write the scenario as .toml or .json")
    _limit_options(run, "psi, or kPa with --units SI; checked, and exit status 3 when one is broken, when one of "
                        "these is given or the file has [limits]")
    sweep = commands.add_parser("sweep", help="run a scenario once per combination of --vary values, on Dask")
    sweep.add_argument("file", type=Path, help="scenario file (.toml, .json) or EPANET file (.inp, 10 s by default)")
    sweep.add_argument("--vary", action="append", required=True, metavar="NAME=V1,V2,...",
                       help="values of one named input, such as run.dt, nodes.V1.current_setting or "
                            "schedules.valve.V1.duration; several --vary give every combination")
    sweep.add_argument("--scheduler", metavar="ADDRESS",
                       help="Dask scheduler such as tcp://host:8786, or 'serial' to run here without Dask "
                            "(default: a local cluster of one worker process per core)")
    sweep.add_argument("--out", type=Path,
                       help="CSV file for the table; each row is written as its scenario finishes")
    sweep.add_argument("--resume", action="store_true",
                       help="keep the rows --out already holds and run only the other scenarios")
    sweep.add_argument("--no-progress", action="store_true", help="no progress bar")
    _limit_options(sweep, "psi, or kPa for an SI file; each scenario's margins join the table")
    size = commands.add_parser("size", help="the least protection that meets pressure limits: the smallest "
                                            "vessel, standpipe, air valve or inertia, the shortest closure")
    size.add_argument("file", type=Path, help="scenario file (.toml, .json) or EPANET file (.inp, 10 s by default)")
    size.add_argument("--knob", required=True, metavar="NAME",
                      help="the input to size, a --vary name such as nodes.HT1.vessel_volume, nodes.S1.tank_area, "
                           "nodes.AV1.diameter, nodes.P1.inertia_wr2 or schedules.valve.V1.duration")
    size.add_argument("--bounds", nargs=2, type=float, required=True, metavar=("LOW", "HIGH"),
                      help="the values to search between, in the scenario's units")
    size.add_argument("--safer", choices=["larger", "smaller"],
                      help="which way the knob protects (default: from its physics, else probed at the bounds)")
    size.add_argument("--tolerance", type=float, default=0.01,
                      help="final bracket as a fraction of the answer (default %(default)s)")
    size.add_argument("--points-per-round", type=int, metavar="K",
                      help="values run at once per round (default: the cluster's workers, 2 to 4; 2 serially)")
    size.add_argument("--scheduler", metavar="ADDRESS",
                      help="Dask scheduler such as tcp://host:8786, or 'serial' to run here without Dask "
                           "(default: a local cluster of one worker process per core)")
    size.add_argument("--out", type=Path, help="CSV file for the table of every run")
    size.add_argument("--no-progress", action="store_true", help="no progress bars")
    _limit_options(size, "psi, or kPa for an SI file")
    return parser


def main(argv=None):
    try:
        args = _parser().parse_args(argv)
        if args.command == "demo":
            return _demo(args)
        if args.command == "sweep":
            return _sweep(args)
        if args.command == "size":
            return _size(args)
        return _run(args)
    except UsageError as error:
        print(f"pemvo: error: {error}", file=sys.stderr)
        return EXIT_USAGE
    except RuntimeError as error:
        print(f"pemvo: run failed: {error}", file=sys.stderr)
        return EXIT_RUN_FAILED


def _demo(args):
    from .demo import run_demo

    _check_folder("--plot", args.plot)
    results, peak, joukowsky = run_demo(args.plot)
    heads = results.node_head["V1"]
    print("Reservoir (300 ft) - 3000 ft of 12 in pipe - valve passing 1000 GPM, closed linearly in 0.5 s")
    print(f"peak head at the valve: {peak:8.1f} ft at t = {heads.idxmax():.2f} s")
    print(f"Joukowsky H0 + a dV/g:  {joukowsky:8.1f} ft ({(peak - joukowsky) / joukowsky * 100:+.1f} %)")
    print(f"plot: {args.plot}")
    return 0


def _check_file(file):
    """The file exists, is a file, and is of a kind `pemvo` reads."""
    if file.is_dir():
        raise UsageError(f"{file}: is a folder, not a scenario (.toml, .json) or EPANET (.inp) file")
    if not file.is_file():
        raise UsageError(f"{file}: no such file")
    if file.suffix.lower() not in (".inp", ".toml", ".json"):
        raise UsageError(f"{file}: unknown file type '{file.suffix}' (use .toml, .json or .inp)")


def _check_folder(option, path):
    """The folder a file of an option is to be written in exists."""
    path = None if path is None else Path(path)
    if path is not None and not path.parent.is_dir():
        raise UsageError(f"{option}: no folder '{path.parent}' to write {path.name} in")


def _check_number(option, value, low, what, inclusive=True):
    """A finite option value at or above (or above) `low`; `what` says what it is, with its unit."""
    if value is None:
        return
    ok = value >= low if inclusive else value > low
    if not (ok and math.isfinite(value)):
        bound = f"{low:g} or more" if inclusive else f"above {low:g}"
        raise UsageError(f"{option}: must be a finite number {bound} ({what}), got {value:g}")


def _check_finite(option, value, what):
    if not math.isfinite(value):
        raise UsageError(f"{option}: must be a finite number ({what}), got {value:g}")


def _check_options(args):
    """Everything about the options that needs no file: numbers, and options that need another option."""
    _check_number("--time", args.time, 0.0, "a simulated time in s")
    if args.dt != "auto":
        _check_number("--dt", args.dt, 0.0, "a time step in s", inclusive=False)
    _check_number("--max-adjustment", args.max_adjustment, 0.0, "a percentage below 100", inclusive=False)
    if args.max_adjustment is not None and args.max_adjustment >= 100.0:
        raise UsageError(f"--max-adjustment: must be a finite number below 100 (a percentage), got "
                         f"{args.max_adjustment:g}")
    _check_number("--max-grid-points", args.max_grid_points, 1, "a number of grid points")
    _check_number("--wave-speed", args.wave_speed, 0.0, "a wave speed", inclusive=False)
    if args.material is not None:
        try:
            material_name(args.material)
        except MaterialError as error:
            raise UsageError(f"--material: {error}") from None
    if args.wave_speed is not None and args.material is not None:
        raise UsageError("--wave-speed and --material: give one of them (--pipe-materials sets single pipes)")
    if args.pipe_materials is not None and not args.pipe_materials.is_file():
        raise UsageError(f"--pipe-materials: {args.pipe_materials}: no such file")
    importing = ("--dt auto", args.dt == "auto"), ("--max-adjustment", args.max_adjustment is not None), \
        ("--max-grid-points", args.max_grid_points is not None), ("--wave-speed", args.wave_speed is not None), \
        ("--material", args.material is not None), ("--pipe-materials", args.pipe_materials is not None)
    if args.file.suffix.lower() != ".inp":
        for option, given in importing:
            if given:
                raise UsageError(f"{option}: only for EPANET files (.inp); a scenario file holds its own "
                                 "time step and pipes")
    _check_number("--closure-time", args.closure_time, 0.0, "a closing time in s", inclusive=False)
    _check_number("--closure-start", args.closure_start, 0.0, "a start time in s")
    _check_number("--inertia", args.inertia, 0.0, "a WR^2")
    _check_number("--pump-rpm", args.pump_rpm, 0.0, "a rated speed in rpm", inclusive=False)
    closing = args.close_valve or args.close_pipe
    if args.close_valve and args.close_pipe:
        raise UsageError("--close-valve and --close-pipe: give one of them")
    needs = (("--closure-time", args.closure_time, "--close-valve or --close-pipe", closing),
             ("--closure-start", args.closure_start, "--close-valve or --close-pipe", closing),
             ("--valve-curve", args.valve_curve, "--close-valve or --close-pipe", closing),
             ("--inertia", args.inertia, "--trip-pump", args.trip_pump),
             ("--nodes", args.nodes, "--plot", args.plot),
             ("--path", args.path, "--plot or --report", args.plot or args.report))
    for option, value, needed, given in needs:
        if value is not None and given is None:
            raise UsageError(f"{option} needs {needed}")
    if args.nodes and args.path:
        raise UsageError("--nodes and --path: give one of them (heads at nodes, or the envelope along a path)")
    _check_folder("--plot", args.plot)
    _check_folder("--save-scenario", args.save_scenario)
    _check_folder("--report", args.report)
    if args.save_scenario is not None and args.save_scenario.suffix.lower() not in (".toml", ".json"):
        raise UsageError(f"--save-scenario: unknown scenario format '{args.save_scenario.suffix}' "
                         "(use .toml or .json)")
    if args.out is not None and args.out.exists() and not args.out.is_dir():
        raise UsageError(f"--out: '{args.out}' is a file, not a folder for the tables")


def _import_options(args):
    """The keyword arguments of `from_inp` that the options of `pemvo run` give."""
    options = dict(dt=args.dt or "auto", pump_model=args.pump_model, pump_rpm=args.pump_rpm,
                   wave_speed=args.wave_speed, material=args.material, pipe_materials=args.pipe_materials,
                   units=args.units or US)
    if args.max_adjustment is not None:
        options["max_adjustment_pct"] = args.max_adjustment
    if args.max_grid_points is not None:
        options["max_grid_points"] = args.max_grid_points
    return options


def _load(file, **import_options):
    from .epanet import from_inp
    from .scenario import read_scenario

    _check_file(file)
    try:
        if file.suffix.lower() == ".inp":
            scenario = from_inp(file, **import_options)
            scenario.run_args.setdefault("total_time", 10.0)
        else:
            scenario = read_scenario(file)
    except ValueError as error:
        raise UsageError(str(error)) from None
    if not scenario.nodes:
        raise UsageError(f"{file}: holds no network: a scenario needs [[nodes]] and [[pipes]]")
    return scenario


def device(scenario, name, kinds, option):
    """The node record an option names: a node of one of `kinds` by its id, or the node an imported link (an
    EPANET pump or valve) became, by the link's name."""
    try:
        record = scenario.node(name)
    except KeyError:
        record = None
    if (record is None or record.type not in kinds) and name in scenario.devices:
        record = scenario.node(scenario.devices[name])
    if record is None:
        raise UsageError(f"{option}: {scenario.source or 'the scenario'} has no node '{name}'")
    if record.type not in kinds:
        raise UsageError(f"{option}: '{name}' is a {record.type}, not a {' or '.join(kinds)}")
    return record


def _apply_options(scenario, args):
    import _pemvo_moc as moc

    for name, value in (("total_time", args.time), ("dt", args.dt)):
        if value is not None and value != "auto":
            scenario.run_args[name] = value
    if args.units:
        scenario.units = args.units
    if args.cavitation_model:
        scenario.run_args["cavitation_model"] = moc.CavitationModel.__members__[args.cavitation_model]
    if args.demand_model:
        scenario.run_args["demand_model"] = args.demand_model
    if "total_time" not in scenario.run_args:
        raise UsageError(f"{args.file}: no simulated time: give [run] total_time in the file or --time")
    valve = None
    if args.close_valve:
        valve = device(scenario, args.close_valve, CLOSABLE, "--close-valve")
    if args.close_pipe:
        from .line_valve import insert_line_valve

        try:
            valve = scenario.node(insert_line_valve(scenario, args.close_pipe))
        except KeyError:
            raise UsageError(f"--close-pipe: {args.file} has no pipe '{args.close_pipe}'") from None
        except ValueError as error:
            raise UsageError(f"--close-pipe: {error}") from None
    if valve is not None:
        closure = DEFAULT_CLOSURE_TIME if args.closure_time is None else args.closure_time
        scenario.close_valve(valve.id, closure, args.closure_start or 0.0, args.valve_curve or "linear")
    if args.trip_pump:
        pump = device(scenario, args.trip_pump, ("Pump",), "--trip-pump")
        pump.has_power = False
        if args.inertia is not None:
            pump.inertia_wr2 = to_us(args.inertia, "inertia", scenario.units)
    try:
        _apply_burst(scenario, args)
    except KeyError as error:
        raise UsageError(f"--burst: {error.args[0]}") from None


def _apply_burst(scenario, args):
    """An emitter schedule that raises the node's coefficient by --burst-coefficient over --burst-duration."""
    if args.burst is None:
        for option in ("burst_coefficient", "burst_duration"):
            if getattr(args, option) is not None:
                raise UsageError(f"--{option.replace('_', '-')} needs --burst")
        return
    node = scenario.node(args.burst)
    if node.type not in ("Junction", "InflowNode", "OutflowNode"):
        raise UsageError(f"--burst: '{node.id}' is a {node.type}, not a Junction, InflowNode or OutflowNode")
    if args.burst_coefficient is None or not args.burst_coefficient > 0:
        raise UsageError(f"--burst needs a positive --burst-coefficient, got {args.burst_coefficient}")
    duration = scenario.dt if args.burst_duration is None else args.burst_duration
    if not duration > 0:
        raise UsageError(f"--burst-duration must be positive, got {duration:g}")
    start, base = args.burst_start, node.emitter_coefficient
    scenario.set_schedule("emitter", node.id, [(start, base), (start + duration, base + args.burst_coefficient)])


def _recording(args, scenario):
    """The run's recording and thread arguments from the options, each id checked against the scenario."""
    if args.record_every < 1:
        raise UsageError(f"--record-every: must be at least 1, got {args.record_every}")
    if args.threads < 0:
        raise UsageError(f"--threads: must be 0 (automatic) or a number of threads, got {args.threads}")
    options = {"record_every": args.record_every, "threads": args.threads}
    for option, ids, lookup in (("--record-nodes", args.record_nodes, scenario.node),
                                ("--record-pipes", args.record_pipes, scenario.pipe)):
        if ids is None:
            continue
        for item in ids:
            try:
                lookup(item)
            except KeyError as error:
                raise UsageError(f"{option}: {error.args[0]}") from None
        options[option[2:].replace("-", "_")] = list(ids)
    if args.max_memory is not None:
        if not args.max_memory > 0:
            raise UsageError(f"--max-memory: must be a positive number of GB, got {args.max_memory:g}")
        options["max_memory"] = args.max_memory * 1e9
    return options


def _check_plot_options(args, scenario, recording):
    """Ids of --nodes and --path checked before the run, so that a mistake costs no run."""
    from .plots import path_nodes

    if args.nodes:
        kept = set(recording.get("record_nodes", [record.id for record in scenario.nodes]))
        missing = [node_id for node_id in args.nodes if node_id not in kept]
        if missing:
            raise UsageError(f"--plot: no {args.quantity} series for node(s) {', '.join(repr(m) for m in missing)}")
    if args.path:
        try:
            path_nodes(scenario, args.path)
        except (KeyError, ValueError) as error:
            raise UsageError(f"--path: {error.args[0]}") from None


def _run(args):
    from .reports import grid_report, steady_report
    from .summary import summary

    _check_options(args)
    scenario = _load(args.file, **_import_options(args))
    _apply_options(scenario, args)
    recording = _recording(args, scenario)
    _check_plot_options(args, scenario, recording)
    limits = _limits(args, scenario)
    try:
        grid = grid_report(scenario)
        steady = steady_report(scenario)
        results = scenario.run(progress=not args.no_progress, **recording)
    except ValueError as error:
        raise UsageError(str(error)) from None

    for note in scenario.notes:
        print(f"note: {note}")
    if args.verbose:
        print(grid, end="\n\n")
        print(steady, end="\n\n")
        title = f"Envelope (cavitation model {results.cavitation_model})"
        print(title)
        print("=" * len(title))
        with pd.option_context("display.max_rows", None, "display.width", 160, "display.float_format",
                               lambda x: f"{x:.2f}"):
            print(results.envelope().to_string())
    else:
        print(summary(scenario, {**scenario.run_args, **recording}, grid, steady, results))
    check = None
    if limits is not None:
        from .limits import check_lines

        check = results.check(limits, units=US)
        print()
        print("\n".join(check_lines(check, results.units)))
    if args.save_scenario:
        try:
            scenario.save(args.save_scenario)
        except ValueError as error:
            raise UsageError(str(error)) from None
        print(f"scenario: {args.save_scenario}")
    if args.out:
        written = results.save(args.out, args.format)
        print(f"tables: {len(written)} files in {args.out}")
    if args.plot:
        try:
            if args.path:
                results.plot_envelope(args.path, args.plot)
            else:
                results.plot_heads(args.nodes, args.plot, quantity=args.quantity)
        except (KeyError, ValueError) as error:
            raise UsageError(f"--plot: {error.args[0]}") from None
        print(f"plot: {args.plot}")
    if args.report:
        from .html_report import write_report

        write_report(results, args.report, path=args.path, grid=grid, steady=steady,
                     run_args={**scenario.run_args, **recording}, limits=limits)
        print(f"report: {args.report}")
    return EXIT_LIMITS_BROKEN if check is not None and not check.attrs["passed"] else 0


def _limits(args, scenario):
    """The limits of the options over those of the file, in the scenario's units, checked against it; None
    when neither gives any."""
    from .limits import Limits, LimitsError, read_pipe_limits
    from .pressure_classes import PressureClassError, class_name

    options = (args.max_pressure, args.min_pressure, args.vapour_margin, args.pipe_limits)
    if all(option is None for option in options) and scenario.limits is None:
        return None
    known = scenario.limits.to_dict(scenario.units) if scenario.limits is not None else {}
    limits = Limits(known.get("max_pressure"), known.get("min_pressure"), dict(known.get("pipes", {})),
                    known.get("vapour_margin"), scenario.units)
    if args.min_pressure is not None and args.vapour_margin is not None:
        raise UsageError("--min-pressure and --vapour-margin: give one of them (the margin sets the default "
                         "minimum)")
    if args.max_pressure is not None:
        try:
            limits.max_pressure = float(args.max_pressure)
        except ValueError:
            try:
                limits.max_pressure = class_name(args.max_pressure)
            except PressureClassError as error:
                raise UsageError(f"--max-pressure: {error}") from None
        else:
            _check_finite("--max-pressure", limits.max_pressure, "a pressure or a pressure class")
    if args.min_pressure is not None:
        _check_finite("--min-pressure", args.min_pressure, "a pressure")
        limits.min_pressure, limits.vapour_margin = args.min_pressure, None
    if args.vapour_margin is not None:
        _check_number("--vapour-margin", args.vapour_margin, 0.0, "a pressure above vapour")
        limits.vapour_margin, limits.min_pressure = args.vapour_margin, None
    if args.pipe_limits is not None:
        try:
            limits.pipes.update(read_pipe_limits(args.pipe_limits))
        except LimitsError as error:
            raise UsageError(f"--pipe-limits: {error}") from None
    try:
        limits.resolved(scenario)
    except LimitsError as error:
        raise UsageError(str(error)) from None
    return limits


def _grid(options, scenario):
    """The --vary options as a grid {name: [values]}, each name checked against the scenario."""
    from .variations import VariationError, parse_values, resolve

    data, grid = scenario.to_dict(), {}
    for option in options:
        name, equals, text = option.partition("=")
        name = name.strip()
        if not equals or not name:
            raise UsageError(f"--vary {option}: write NAME=V1,V2,...")
        if name in grid:
            raise UsageError(f"--vary {name}: given twice")
        try:
            resolve(data, name)
            grid[name] = parse_values(text)
        except VariationError as error:
            raise UsageError(f"--vary {option}: {error}") from None
    return grid


def _sweep(args):
    from .sweeps import sweep

    scenario = _load(args.file)
    grid = _grid(args.vary, scenario)
    limits = _limits(args, scenario)
    if args.resume and not args.out:
        raise UsageError("--resume needs --out, the table of the interrupted sweep")
    kept = _kept_rows(args.out, grid) if args.resume else None
    writer = _RowWriter(args.out, kept) if args.out else None
    try:
        table = sweep(scenario, grid, client=args.scheduler, progress=not args.no_progress,
                      skip=set(kept.index) if kept is not None else (), on_row=writer, limits=limits)
    except OSError as error:
        raise UsageError(f"--scheduler {args.scheduler}: cannot reach the Dask scheduler: {error}") from None
    if kept is not None and len(kept):
        print(f"resumed: {len(kept)} scenarios kept from {args.out}, {len(table)} run now")
        table = pd.concat([kept.astype(object), table.astype(object)]).sort_index()
    figures = [name for name in table.columns if name.endswith(("_ft", "_psi"))]
    shown = table.astype({name: float for name in figures + ["run_time_s"]}).round(
        {**dict.fromkeys(figures, 2), "run_time_s": 3})
    with pd.option_context("display.max_rows", 10000, "display.max_columns", 100, "display.width", 250):
        print(shown.to_string())
    if args.out:
        # Complete: the rows in scenario order, as one table.
        table.to_csv(args.out)
        print(f"table: {args.out}")
    failed = int(table["error"].notna().sum())
    if failed:
        print(f"pemvo: {failed} of {len(table)} scenarios failed (see the error column)", file=sys.stderr)
        return EXIT_RUN_FAILED
    return 0


def _size(args):
    from .sizing import SizingError, size
    from .variations import VariationError

    low, high = args.bounds
    if not (math.isfinite(low) and math.isfinite(high) and low < high):
        raise UsageError(f"--bounds: LOW must be below HIGH, both finite, got {low:g} and {high:g}")
    _check_number("--tolerance", args.tolerance, 0.0, "a fraction of the answer below 1", inclusive=False)
    if args.tolerance >= 1.0:
        raise UsageError(f"--tolerance: must be a finite number below 1 (a fraction of the answer), got "
                         f"{args.tolerance:g}")
    if args.points_per_round is not None and args.points_per_round < 1:
        raise UsageError(f"--points-per-round: must be at least 1, got {args.points_per_round}")
    _check_folder("--out", args.out)
    scenario = _load(args.file)
    limits = _limits(args, scenario)
    try:
        result = size(scenario, args.knob, limits, (low, high), client=args.scheduler, safer=args.safer,
                      tolerance=args.tolerance, points_per_round=args.points_per_round,
                      progress=not args.no_progress)
    except SizingError as error:
        print(f"pemvo: limits not met: {error}", file=sys.stderr)
        return EXIT_LIMITS_BROKEN
    except VariationError as error:
        raise UsageError(f"--knob {args.knob}: {error}") from None
    except ValueError as error:
        raise UsageError(str(error)) from None
    except OSError as error:
        raise UsageError(f"--scheduler {args.scheduler}: cannot reach the Dask scheduler: {error}") from None
    table = result.table
    columns = ["round", args.knob, "meets_limits", "max_margin_psi", "max_margin_at", "min_margin_psi",
               "min_margin_at", "error"]
    shown = table[columns].astype({"max_margin_psi": float, "min_margin_psi": float}).round(
        {"max_margin_psi": 2, "min_margin_psi": 2})
    with pd.option_context("display.max_rows", 10000, "display.max_columns", 100, "display.width", 250):
        print(shown.to_string())
    print()
    print(result)
    if args.out:
        table.to_csv(args.out)
        print(f"table: {args.out}")
    return 0


def _kept_rows(path, grid):
    """The rows an interrupted sweep wrote to `path`, checked to belong to the same variations."""
    from .variations import expand

    if not path.is_file():
        return None
    try:
        kept = pd.read_csv(path, index_col="scenario")
    except (ValueError, pd.errors.ParserError) as error:
        raise UsageError(f"--resume: {path}: not a sweep table: {error}") from None
    changes = expand(grid)
    names = list(grid)
    if list(kept.columns[:len(names)]) != names:
        raise UsageError(f"--resume: {path} varies {', '.join(kept.columns[:len(names)])}, not {', '.join(names)}")
    for index, row in kept.iterrows():
        if not 0 <= index < len(changes) or any(str(row[name]) != str(changes[index][name]) for name in names):
            raise UsageError(f"--resume: {path}: scenario {index} is not the same variation")
    return kept


class _RowWriter:
    """Appends each finished row to the CSV file at once, after the rows it keeps, so that an interrupted
    sweep loses only the scenarios that were running."""

    def __init__(self, path, kept):
        self.path = path
        self.header = kept is None or not len(kept)
        if self.header and path.exists():
            path.unlink()

    def __call__(self, index, row):
        frame = pd.DataFrame([row], index=pd.Index([index], name="scenario"))
        frame.to_csv(self.path, mode="a", header=self.header)
        self.header = False
