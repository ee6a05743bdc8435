"""Figures of a run, drawn on matplotlib Figures without pyplot so that no display is needed."""

from matplotlib.figure import Figure

from .records import RUN_DEFAULTS
from .units import FT_PER_PSI, from_us, unit


def _finish(figure, path):
    figure.tight_layout()
    if path is not None:
        figure.savefig(path, dpi=120)
    return figure


def plot_heads(results, node_ids, path=None, title=None):
    heads = results.table("node_head")
    missing = [node_id for node_id in node_ids if node_id not in heads.columns]
    if missing:
        raise KeyError(f"no head series for node(s) {', '.join(repr(m) for m in missing)}")
    figure = Figure(figsize=(8, 4.5))
    axes = figure.add_subplot()
    for node_id in node_ids:
        axes.plot(heads.index, heads[node_id], label=node_id, linewidth=1.2)
    axes.set_xlabel("time (s)")
    axes.set_ylabel(f"head ({unit('length', results.units)})")
    axes.set_title(title or "Heads")
    axes.grid(True, alpha=0.3)
    axes.legend()
    return _finish(figure, path)


def path_nodes(scenario, pipe_ids):
    """Nodes along a chain of pipes, in walking order, with the distance (ft) of each from the start."""
    if not pipe_ids:
        raise ValueError("a path needs at least one pipe")
    pipes = [scenario.pipe(pipe_id) for pipe_id in pipe_ids]
    first = pipes[0]
    if len(pipes) > 1 and first.from_node in (pipes[1].from_node, pipes[1].to_node):
        nodes = [first.to_node, first.from_node]
    else:
        nodes = [first.from_node, first.to_node]
    distances = [0.0, first.length]
    for record in pipes[1:]:
        if record.from_node == nodes[-1]:
            nodes.append(record.to_node)
        elif record.to_node == nodes[-1]:
            nodes.append(record.from_node)
        else:
            raise ValueError(f"pipe '{record.id}' does not continue the path at node '{nodes[-1]}'")
        distances.append(distances[-1] + record.length)
    return nodes, distances


def plot_envelope(results, pipe_ids, path=None, title=None, p_vapor_psi=None):
    scenario = results.scenario
    if scenario is None:
        raise ValueError("an envelope along pipes needs the scenario the results came from")
    nodes, distance = path_nodes(scenario, pipe_ids)
    envelope = results.envelope()
    heads = results.table("node_head")
    units = results.units
    elevation = [scenario.node(node_id).elevation for node_id in nodes]
    if p_vapor_psi is None:
        p_vapor_psi = scenario.run_args.get("p_vapor_psi", RUN_DEFAULTS["p_vapor_psi"])
    vapour = [from_us(z + p_vapor_psi * FT_PER_PSI, "length", units) for z in elevation]
    elevation = [from_us(z, "length", units) for z in elevation]
    distance = [from_us(x, "length", units) for x in distance]
    figure = Figure(figsize=(9, 4.8))
    axes = figure.add_subplot()
    axes.plot(distance, envelope.loc[nodes, results.column("max_head_ft")], "r-o", markersize=3,
              label="maximum head")
    axes.plot(distance, envelope.loc[nodes, results.column("min_head_ft")], "b-o", markersize=3,
              label="minimum head")
    if len(heads):
        axes.plot(distance, heads.iloc[0][nodes], "k--", linewidth=1, label="head after the first step")
    axes.plot(distance, elevation, color="saddlebrown", linewidth=2, label="pipe elevation")
    axes.plot(distance, vapour, color="purple", linestyle=":", label="vapour line")
    axes.set_xlabel(f"distance along the path ({unit('length', units)})")
    axes.set_ylabel(f"head ({unit('length', units)})")
    axes.set_title(title or f"Head envelope from {nodes[0]} to {nodes[-1]}")
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize="small")
    return _finish(figure, path)
