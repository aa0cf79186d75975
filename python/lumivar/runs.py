"""One-call runs: a ROM and a few options in, a ``RunResult`` out."""

from __future__ import annotations

from collections.abc import Sequence
from dataclasses import dataclass
from os import PathLike
from pathlib import Path
from typing import Any

from .documents import Configuration, Controls, KeySchedule, Observation
from .results import ResultSink, RunResult

__all__ = ["DEFAULT_FRAMES", "Job", "execute_job", "load_rom", "make_job", "run"]

DEFAULT_FRAMES = 600
"""Frames a run lasts unless told otherwise: ten seconds of a 60 Hz machine."""


def native() -> Any:
    """The extension module, imported on first use so that the run-directory
    reader and the pictures work without it."""
    import lumivar_chip8

    return lumivar_chip8


def load_rom(rom: bytes | bytearray | str | PathLike[str]) -> bytes:
    """ROM bytes as given, or read from a file path."""
    if isinstance(rom, (bytes, bytearray)):
        return bytes(rom)
    return Path(rom).read_bytes()


@dataclass(frozen=True)
class Job:
    """A run described by plain data: the ROM bytes and the four documents as
    the JSON texts ``prepare_run`` takes, plus where to publish the run and
    whether to keep its records. Jobs pickle, so they travel to worker
    processes and cluster workers; ``make_job`` builds one from options."""

    rom: bytes
    configuration_json: str = "null"
    input_schedule_json: str = "null"
    execution_controls_json: str = "null"
    observation_json: str = "null"
    run_id: str = "lumivar-run"
    output_path: str | None = None
    keep_records: bool = False

    def prepare(self) -> Any:
        """The ``PreparedBundleRun`` of this job."""
        return native().prepare_run(self.rom, self.run_id, self.configuration_json, self.input_schedule_json,
                                    self.execution_controls_json, self.observation_json)


def make_job(
    rom: bytes | bytearray | str | PathLike[str],
    *,
    preset: str = "chip8",
    cycles_per_frame: int = 12,
    seed: int = 0,
    frames: int | None = DEFAULT_FRAMES,
    steps: int | None = None,
    keys: KeySchedule | None = None,
    observe: str | Observation = "summary",
    capabilities: Sequence[str] | None = None,
    run_id: str = "lumivar-run",
    output_path: str | PathLike[str] | None = None,
    keep_records: bool = False,
) -> Job:
    """A ``Job`` from the options ``run`` takes (see there)."""
    observation = Observation.preset(observe) if isinstance(observe, str) else observe
    if capabilities:
        observation = observation.with_capabilities(*capabilities)
    return Job(
        rom=load_rom(rom),
        configuration_json=Configuration(preset, cycles_per_frame, seed).to_json(),
        input_schedule_json=(keys or KeySchedule()).to_json(),
        execution_controls_json=Controls(frame_limit=frames, step_limit=steps).to_json(),
        observation_json=observation.to_json(),
        run_id=run_id,
        output_path=None if output_path is None else str(output_path),
        keep_records=keep_records,
    )


def execute_job(job: Job, sinks: Sequence[Any] = ()) -> RunResult:
    """Prepare and execute a job in this process. Extra ``sinks`` receive the
    evidence after the result's own collector."""
    collector = ResultSink(job.keep_records)
    result = native().execute_prepared(job.prepare(), [collector, *sinks], job.output_path)
    return RunResult.from_run(job.run_id, result, collector)


def run(
    rom: bytes | bytearray | str | PathLike[str],
    *,
    preset: str = "chip8",
    cycles_per_frame: int = 12,
    seed: int = 0,
    frames: int | None = DEFAULT_FRAMES,
    steps: int | None = None,
    keys: KeySchedule | None = None,
    observe: str | Observation = "summary",
    capabilities: Sequence[str] | None = None,
    run_id: str = "lumivar-run",
    output_path: str | PathLike[str] | None = None,
    keep_records: bool = False,
    sinks: Sequence[Any] = (),
) -> RunResult:
    """Run a ROM (bytes or a file path) and return its ``RunResult``.

    ``preset`` is the quirk preset ("chip8", "chip48", "vip", "schip",
    "xochip"), ``cycles_per_frame`` the instructions per 60 Hz frame and
    ``seed`` the machine seed. The run stops after ``frames`` frames, after
    ``steps`` instructions when given, or when the machine halts or faults.
    ``keys`` schedules key presses and releases. ``observe`` names an
    observation preset ("none", "summary", "frames", "trace") or is an
    ``Observation``; ``capabilities`` adds capability IDs to it. With
    ``output_path`` the run is also published as a run directory there.
    ``keep_records`` keeps every evidence record in ``RunResult.records``.

    Invalid documents raise ``ValueError`` from ``prepare_run``; problems
    during the run are reported in the result.
    """
    job = make_job(rom, preset=preset, cycles_per_frame=cycles_per_frame, seed=seed, frames=frames, steps=steps,
                   keys=keys, observe=observe, capabilities=capabilities, run_id=run_id, output_path=output_path,
                   keep_records=keep_records)
    return execute_job(job, sinks)
