"""Fixtures shared by the toolkit's tests: recorded runs and their directories."""

import pytest

import lumivar
from roms import KEY_PAINTER
from rundir_writer import write_run_directory


def record_run(keys=None, observe="frames", frames=30, run_id="painter", rom=KEY_PAINTER, cycles_per_frame=100):
    """Runs a ROM keeping every record; returns the result and the raw sink."""
    sink = lumivar.CollectingSink()
    result = lumivar.run(rom, cycles_per_frame=cycles_per_frame, frames=frames, keys=keys, observe=observe,
                         run_id=run_id, keep_records=True, sinks=[sink])
    assert result.status == "completed"
    return result, sink


def write_directory(path, keys=None, observe="frames", frames=30, run_id="painter", **limits):
    result, sink = record_run(keys, observe, frames, run_id)
    return write_run_directory(path, sink.records, sink.outputs, result.evidence_receipt, **limits)


@pytest.fixture
def run_directory(tmp_path):
    """A directory written from a 30-frame run with full frames and a key tap,
    spread over several segments and blocks."""
    return write_directory(tmp_path / "run", keys=lumivar.KeySchedule().tap(5, 10, hold=3))


def publish_or_skip(output_path, **options):
    """A run published by the module's recorder."""
    return lumivar.run(KEY_PAINTER, cycles_per_frame=100, output_path=str(output_path), **options)
