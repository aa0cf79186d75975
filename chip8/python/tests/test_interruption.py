"""Ctrl-C and SystemExit stop execute_prepared: raised in a sink, they are recorded and settled like any
sink exception and then raised to the caller; a SIGINT during a run stops it promptly."""

import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import lumivar_chip8
from documents import configuration, controls, observation, text
from sinks import RaisingSink, RecordingSink

LOOP = bytes([0x12, 0x00])


@pytest.mark.parametrize("interruption", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_an_interruption_raised_in_a_sink_reaches_the_caller(interruption):
    first, raising = RecordingSink(), RaisingSink(interruption("stop"))
    prepared = lumivar_chip8.prepare_run(LOOP, "run-1", text(configuration()), "null",
                                         text(controls(frame_limit=5)), text(observation(events="lifecycle")))
    with pytest.raises(interruption) as caught:
        lumivar_chip8.execute_prepared(prepared, [first, raising])
    assert caught.value is raising.error
    # The run stopped at the failing delivery, as for any sink exception: the
    # first sink has the run_started batch and nothing after it.
    assert first.kinds() == ["run_started"]


def test_an_ordinary_exception_in_a_sink_is_only_reported():
    prepared = lumivar_chip8.prepare_run(LOOP, "run-1", "null", "null", text(controls(frame_limit=5)), "null")
    result = lumivar_chip8.execute_prepared(prepared, [RaisingSink(LookupError("boom"))])
    assert result["python_sink_delivery"]["failure"]["exception_type"] == "LookupError"


# A run of minutes, without sinks: every frame one very long burst of plain
# cycles, or every instruction observed.
SIGNALLED_RUN = """
    import time
    import lumivar_chip8
    from documents import configuration, controls, observation, text

    cycles_per_frame, observed = {cycles_per_frame}, {observed}
    obs = observation(events="all", access_detail="before_and_after", state_diffs=True, native=True,
                      native_all=True, frames="full") if observed else None
    prepared = lumivar_chip8.prepare_run(bytes([0x12, 0x00]), "long", text(configuration("chip8", cycles_per_frame)),
                                         "null", text(controls(frame_limit=1_000_000)), text(obs))
    print("running", flush=True)
    try:
        lumivar_chip8.execute_prepared(prepared, [])
    except KeyboardInterrupt:
        print(time.monotonic(), flush=True)
"""


def seconds_from_sigint_to_keyboard_interrupt(cycles_per_frame, observed):
    source = textwrap.dedent(SIGNALLED_RUN.format(cycles_per_frame=cycles_per_frame, observed=observed))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.Popen([sys.executable, "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env, cwd=Path(__file__).parent)
    try:
        assert child.stdout.readline() == "running\n"
        time.sleep(0.5)  # well inside the run
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        caught = child.stdout.readline()
        assert child.wait(timeout=60) == 0, child.stderr.read()
        return float(caught) - sent
    finally:
        child.kill()
        child.wait()


@pytest.mark.parametrize(
    ("cycles_per_frame", "observed"),
    [(200_000_000, False), (4_294_967_295, False), (1000, True)],
    ids=["long-frames", "longest-frames", "observed"],
)
def test_sigint_stops_a_run_without_sinks_within_100_ms(cycles_per_frame, observed):
    # Best of three: the machine running the tests may delay the child for
    # reasons of its own, while a run that does not look for signals would miss
    # the bound by seconds every time.
    latencies = []
    for _ in range(3):
        latencies.append(seconds_from_sigint_to_keyboard_interrupt(cycles_per_frame, observed))
        if latencies[-1] < 0.1:
            break
    assert min(latencies) < 0.1, latencies
