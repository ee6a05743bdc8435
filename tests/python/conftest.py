import os
import signal

import pytest
from hypothesis import HealthCheck, settings

import _pemvo_moc as moc
from support.cli import LINE_TOML

# Property-test budgets: "default" keeps `make test` short, "ci" is the same
# budget with a fixed seed so CI cannot fail by chance, "sanitize" draws more
# inputs through the sanitized module (also seeded), where a memory fault shows
# even when the result looks right, "long" is the dedicated search (`make test-long`).
_COMMON = dict(deadline=None, suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])
settings.register_profile("default", max_examples=300, **_COMMON)
settings.register_profile("ci", max_examples=300, derandomize=True, database=None, **_COMMON)
settings.register_profile("sanitize", max_examples=500, derandomize=True, database=None, **_COMMON)
settings.register_profile("long", max_examples=20000, **_COMMON)
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci" if os.environ.get("CI") else "default"))

# A run started in the background by a shell without job control (as a CI
# runner may start it) inherits SIGINT ignored, and so would every `pemvo` the
# tests start, which then cannot be interrupted: the Ctrl-C tests need the
# signal delivered as a terminal delivers it.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture
def solver():
    return moc.MOCSolver()


@pytest.fixture
def line_file(tmp_path):
    """Tank - 1000 ft - junction - 1000 ft - tank whose head rises 66 ft in 0.1 s, as a scenario file."""
    path = tmp_path / "line.toml"
    path.write_text(LINE_TOML)
    return path
