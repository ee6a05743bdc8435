"""Saved results that load as what was saved or not at all: a save that fails part way (a full disk, here a
file-size limit) leaves the earlier folder whole, a folder changed after it was saved is refused, and the
command line reports a disk error on one line."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import pemvo
from pemvo.sim.results import Results
from support.cli import pemvo_cli

# Saves `FILE` run for `TIME` s into `FOLDER` in `FORMAT` with every file capped at `LIMIT` bytes, as a disk
# that fills would stop it: the write that crosses the cap fails with EFBIG.
CAPPED_SAVE = """
import resource, signal, sys
import pemvo
file, time, folder, format, limit = sys.argv[1:]
results = pemvo.read_scenario(file).run(progress=False, total_time=float(time))
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (int(limit), resource.RLIM_INFINITY))
try:
    results.save(folder, format)
except OSError as error:
    print(error)
    sys.exit(7)
"""


def _env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))


def _same(a, b):
    assert np.array_equal(a.time, b.time)
    for name in ("node_head", "pipe_flow_gpm"):
        for key in a.data[name]:
            assert np.array_equal(a.data[name][key], b.data[name][key])
    assert a.envelope().equals(b.envelope())


@pytest.mark.parametrize("format", ["csv", "parquet"])
@pytest.mark.parametrize("limit", [1500, 4000])
def test_a_save_that_fails_part_way_leaves_the_earlier_results_whole(line_file, tmp_path, format, limit):
    folder = tmp_path / "out"
    first = pemvo.read_scenario(line_file).run(progress=False, total_time=0.3)
    first.save(folder, format)
    (folder / "notes.txt").write_text("the user's notes")
    failed = subprocess.run(
        [sys.executable, "-c", CAPPED_SAVE, str(line_file), "3.0", str(folder), format, str(limit)],
        capture_output=True,
        text=True,
        env=_env(),
        timeout=120,
    )
    assert failed.returncode == 7, failed.stderr
    assert "cannot save the results: File too large" in failed.stdout, failed.stdout
    _same(Results.load(folder), first)
    assert (folder / "notes.txt").read_text() == "the user's notes"
    assert not [p.name for p in tmp_path.iterdir() if p.name.startswith(".out.")]  # nothing left beside it


@pytest.mark.parametrize("format", ["csv", "parquet"])
def test_a_folder_that_is_not_what_was_saved_is_refused(line_file, tmp_path, format):
    results = pemvo.read_scenario(line_file).run(progress=False)
    folder = tmp_path / "out"
    results.save(folder, format)
    series = folder / f"node_head.{format}"
    whole = series.read_bytes()
    series.write_bytes(whole[: len(whole) // 2 + 7])  # cut in the middle of a line
    with pytest.raises(ValueError, match=rf"node_head.{format} holds \d+ bytes, not the {len(whole)} saved"):
        Results.load(folder)
    series.write_bytes(whole[:-2] + bytes([whole[-2] ^ 1]) + whole[-1:])  # same size, one bit changed
    with pytest.raises(ValueError, match=f"node_head.{format} differs from the file saved"):
        Results.load(folder)
    series.unlink()
    with pytest.raises(ValueError, match=f"node_head.{format} is missing"):
        Results.load(folder)


def test_save_refuses_a_folder_of_other_files_and_the_command_reports_disk_errors_on_one_line(line_file, tmp_path):
    results = pemvo.read_scenario(line_file).run(progress=False)
    other = tmp_path / "other"
    other.mkdir()
    (other / "thesis.tex").write_text("mine")
    with pytest.raises(ValueError, match="holds files but no saved results"):
        results.save(other)
    assert [p.name for p in other.iterdir()] == ["thesis.tex"]
    cli = pemvo_cli("run", line_file, "--out", other, "--no-progress")
    assert cli.returncode == 2 and "--out: " in cli.stderr and "holds files but no saved results" in cli.stderr

    capped = tmp_path / "capped.py"
    capped.write_text(
        "import resource, signal, sys\nfrom pemvo.cli import main\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (2000, resource.RLIM_INFINITY))\n"
        "sys.exit(main(sys.argv[1:]))\n"
    )
    folder = tmp_path / "out"
    run = subprocess.run(
        [sys.executable, str(capped), "run", str(line_file), "--out", str(folder), "--format", "csv", "--no-progress"],
        capture_output=True,
        text=True,
        env=_env(),
        timeout=120,
    )
    assert run.returncode == 2, run.stderr
    assert run.stderr == f"pemvo: error: {folder}: cannot save the results: File too large\n"
    assert not folder.exists()
    shutil.rmtree(tmp_path / "other")


@pytest.mark.parametrize("format", ["csv", "parquet"])
def test_loaded_results_keep_the_arguments_their_run_was_given(line_file, tmp_path, format):
    """A run given its own vapour pressure and cavitation model (the scenario keeps the module's -14 psi and
    DGCM): the default minimum limit is vapour pressure plus 2 psi and the vapour line lies that far above the
    pipe, so each figure read back must be the run's, -8 psi here, not the scenario's -12."""
    import _pemvo_moc as moc

    scenario = pemvo.read_scenario(line_file)
    results = scenario.run(progress=False, p_vapor_psi=-10.0, cavitation_model=moc.CavitationModel.DVCM)
    folder = tmp_path / "out"
    results.save(folder, format)
    loaded = Results.load(folder)
    assert loaded.run_args == results.run_args and loaded.p_vapor_psi() == -10.0
    assert loaded.cavitation_model == "DVCM" == loaded.envelope().attrs["cavitation_model"]
    check, kept = results.check(), loaded.check()
    assert set(check.loc[check["bound"] == "min", "limit_psi"]) == {-8.0}
    pd.testing.assert_frame_equal(kept, check)
    along = loaded.envelope_along(["P1", "P2"])
    assert np.allclose(along["vapour_head_ft"] - along["elevation_ft"], -10.0 * 2.31, rtol=1e-3)

    # A folder saved before the run's arguments were kept falls back on its scenario's.
    manifest = folder / "results.json"
    info = json.loads(manifest.read_text())
    del info["run_args"], info["cavitation_model"]
    manifest.write_text(json.dumps(info))
    older = Results.load(folder)
    assert older.run_args == older.scenario.run_args and older.p_vapor_psi() == -14.0
    assert older.cavitation_model is None
