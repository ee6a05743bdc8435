"""What a notebook shows: the short HTML summaries of a scenario and of results, with the user's text escaped
and the figures that matter (the highest and lowest pressure, where and when; the limits' verdict), and
`results.show()` handing the report's views to IPython."""

import sys
import types

import pytest

import pemvo
from support.cli import LINE_TOML
from support.pulses import meeting_pulses

HOSTILE = "<b>T&1</b>"


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    """The line whose far tank's head rises 66 ft in 0.1 s, with a hostile title and tank id."""
    path = tmp_path_factory.mktemp("notebook") / "line.toml"
    path.write_text(f'title = "{HOSTILE}"\n' + LINE_TOML.replace('"T1"', f'"{HOSTILE}"'))
    return pemvo.read_scenario(path).run(progress=False)


def test_scenario_summary_is_short_and_escaped(results):
    html = results.scenario._repr_html_()
    assert "<b>T" not in html and "&lt;b&gt;T&amp;1&lt;/b&gt;" in html
    assert "3 (2 Tank, 1 Junction)" in html and "2, 2,000 ft in all" in html
    assert "head at T2 194.136 → 260 ft in 0.1 s" in html


def test_results_summary_names_the_extremes_and_the_verdict(results):
    html = results._repr_html_()
    envelope = results.envelope()
    high = envelope["max_pressure_psi"].idxmax()
    assert f"{envelope.loc[high, 'max_pressure_psi']:,.1f} psi at node {high}" in html
    assert "Results of &lt;b&gt;T&amp;1&lt;/b&gt;" in html and "<b>T" not in html
    assert ("all hold" in html) == bool(results.check().attrs["passed"])


def test_show_hands_the_report_to_ipython(results, monkeypatch):
    shown = []
    display = types.ModuleType("IPython.display")
    display.HTML = lambda text: ("HTML", text)
    display.display = shown.append
    monkeypatch.setitem(sys.modules, "IPython", types.ModuleType("IPython"))
    monkeypatch.setitem(sys.modules, "IPython.display", display)
    results.show()
    [(kind, frame)] = shown
    # The page sits in a frame of its own, escaped into its srcdoc attribute: its scripts stay out of the notebook.
    assert kind == "HTML" and frame.startswith('<iframe srcdoc="&lt;!DOCTYPE html&gt;')
    assert "map-plot" in frame and "profile-plot" in frame and "<script" not in frame


def test_show_without_ipython_says_what_it_needs(results, monkeypatch):
    monkeypatch.setitem(sys.modules, "IPython", None)
    monkeypatch.setitem(sys.modules, "IPython.display", None)
    with pytest.raises(ImportError, match=r"results.show\(\) displays in a notebook and needs IPython"):
        results.show()


@pytest.mark.parametrize("units, minimum", [("US", "-12 psi"), ("SI", "-82.74 kPa")])
def test_results_summary_counts_vapour_inside_pipes_and_speaks_the_scenarios_units(units, minimum):
    """Two 45 ft drops from 50 ft meet in the middle of P, where a cavity opens (DGCM) while no node reaches
    vapour pressure: the summary says so, and names the default minimum (vapour plus 2 psi) in its units."""
    scenario = meeting_pulses(50.0, -45.0, total_time=1.0, dt=0.01, k_bru=0.0)
    scenario.units = units
    results = scenario.run(progress=False)
    assert results.vapour_pipes() == ["P"] and not results.envelope()["cavitation"].any()
    html = results._repr_html_()
    assert "reached at 1 pipe(s)" in html and "node(s)" not in html
    assert f"minimum {minimum} (vapour" in html
