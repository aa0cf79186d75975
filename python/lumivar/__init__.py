"""lumivar: run CHIP-8 / SCHIP / XO-CHIP programs with ``lumivar_chip8`` and read
what they produce.

    import lumivar
    result = lumivar.run("game.ch8", keys=lumivar.KeySchedule().tap(5, 30), frames=600)
    print(result.termination, result.cycles, result.coverage)
    result.framebuffer.save_png("game.png")

The documents ``prepare_run`` reads have builders (``Configuration``,
``KeySchedule``, ``Controls``, ``Observation``); ``run`` and ``execute_job``
run in this process, ``evaluate`` runs many jobs in worker processes or on a
Dask cluster; ``open_run`` reads and verifies published run directories
without the extension module; ``first_difference`` compares two runs.
"""

from .batch import evaluate
from .compare import Difference, first_difference
from .documents import (
    CAPABILITIES,
    OBSERVATION_PRESETS,
    PRESETS,
    CapabilityRequest,
    Configuration,
    Controls,
    KeyChange,
    KeySchedule,
    Observation,
    key_input_id,
)
from .framebuffer import Framebuffer
from .results import RunResult
from .rundir import ChannelStats, RunDirectory, VerificationError, open_run
from .runs import Job, execute_job, load_rom, make_job, run
from .sinks import CollectingSink, CountingSink, Sink

__all__ = [
    "CAPABILITIES",
    "OBSERVATION_PRESETS",
    "PRESETS",
    "CapabilityRequest",
    "ChannelStats",
    "CollectingSink",
    "Configuration",
    "Controls",
    "CountingSink",
    "Difference",
    "Framebuffer",
    "Job",
    "KeyChange",
    "KeySchedule",
    "Observation",
    "RunDirectory",
    "RunResult",
    "Sink",
    "VerificationError",
    "evaluate",
    "execute_job",
    "first_difference",
    "key_input_id",
    "load_rom",
    "make_job",
    "open_run",
    "run",
]
