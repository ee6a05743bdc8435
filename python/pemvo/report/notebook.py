"""What a notebook shows of a scenario and of results: a short HTML summary (`_repr_html_`), and the report's
interactive views inline (`Results.show`)."""

from __future__ import annotations

from collections.abc import Iterable
from html import escape
from typing import TYPE_CHECKING, Any

from ..model.units import US, from_us, unit
from .plots import describe_event

if TYPE_CHECKING:
    from ..model.scenario import Scenario
    from ..sim.results import Results

STYLE = "font-family:sans-serif;font-size:0.9em;border-collapse:collapse"


def _rows(pairs: Iterable[tuple[str, object]]) -> str:
    return "".join(
        f'<tr><th style="text-align:left;padding:1px 10px 1px 0">{escape(str(key))}</th>'
        f'<td style="text-align:left">{escape(str(value))}</td></tr>'
        for key, value in pairs
    )


def _network(scenario: Scenario) -> list[tuple[str, object]]:
    kinds: dict[str, int] = {}
    for record in scenario.nodes:
        kinds[record.type] = kinds.get(record.type, 0) + 1
    units = getattr(scenario, "units", US)
    length = from_us(sum(record.length for record in scenario.pipes), "length", units)
    return [
        ("Nodes", f"{len(scenario.nodes)} (" + ", ".join(f"{n} {kind}" for kind, n in kinds.items()) + ")"),
        ("Pipes", f"{len(scenario.pipes)}, {length:,.0f} {unit('length', units)} in all"),
        ("Event", describe_event(scenario) or "none scheduled"),
        ("Units", units),
    ]


def scenario_html(scenario: Scenario) -> str:
    """A scenario in a few lines: its name, nodes by kind, pipes, event, units and notes."""
    name = scenario.title or scenario.source or "network"
    pairs = _network(scenario)
    if scenario.notes:
        pairs.append(("Notes", f"{len(scenario.notes)} (scenario.notes)"))
    return f'<div><strong>Scenario {escape(name)}</strong><table style="{STYLE}">{_rows(pairs)}</table></div>'


def results_html(results: Results) -> str:
    """Results in a few lines: the run's span, the highest and lowest pressure with where and when, vapour,
    and the check against the scenario's limits."""
    units = results.units
    pressure = unit("pressure", units)
    time = results.time
    pairs: list[tuple[str, object]] = [
        ("Recorded", f"{len(time)} instants, t = {time[0]:g} to {time[-1]:g} s" if len(time) else "nothing")
    ]
    envelope = results.envelope(units=US)
    if len(envelope) and envelope["max_pressure_psi"].notna().any():
        high = envelope["max_pressure_psi"].idxmax()
        low = envelope["min_pressure_psi"].idxmin()
        pairs += [
            (
                "Highest pressure",
                f"{from_us(envelope.loc[high, 'max_pressure_psi'], 'pressure', units):,.1f} {pressure} at node "
                f"{high}, t = {envelope.loc[high, 'max_pressure_time_s']:g} s",
            ),
            (
                "Lowest pressure",
                f"{from_us(envelope.loc[low, 'min_pressure_psi'], 'pressure', units):,.1f} {pressure} at node "
                f"{low}, t = {envelope.loc[low, 'min_pressure_time_s']:g} s",
            ),
        ]
    # Vapour is looked for at every grid point, as the summary does: a cavity inside a pipe counts too.
    places = [
        f"{count} {what}"
        for count, what in (
            (int(envelope["cavitation"].sum()) if len(envelope) else 0, "node(s)"),
            (len(results.vapour_pipes()) if results.scenario is not None else 0, "pipe(s)"),
        )
        if count
    ]
    pairs.append(("Vapour pressure", f"reached at {' and '.join(places)}" if places else "not reached"))
    head = "Results"
    if results.scenario is not None:
        name = results.scenario.title or results.scenario.source or "network"
        head = f"Results of {escape(name)}"
        pairs += _network(results.scenario)[2:3]
        check = results.check(units=US)
        broken = int((~check["ok"].astype(bool)).sum())
        described = check.attrs["resolved"].describe(units)
        pairs.append(("Limits", f"{described}: " + ("all hold" if not broken else f"{broken} broken")))
    return (
        f'<div><strong>{head}</strong><table style="{STYLE}">{_rows(pairs)}</table>'
        '<span style="font-size:0.85em;color:#555">results.show() draws the map, profile and series.</span></div>'
    )


def show(results: Results, **options: Any) -> None:
    """Display the report's interactive views in the notebook (options as for `render_report`)."""
    try:
        from IPython.display import HTML, display
    except ImportError:
        raise ImportError(
            "results.show() displays in a notebook and needs IPython; write_report makes a file"
        ) from None
    from .html_report import render_report

    # The whole page in a frame of its own, so that its script and styles stay out of the notebook's.
    page = render_report(results, **options)
    frame = (
        f'<iframe srcdoc="{escape(page, quote=True)}" style="width:100%;height:900px;border:1px solid #ddd"></iframe>'
    )
    display(HTML(frame))
