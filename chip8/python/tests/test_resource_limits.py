"""execute_prepared within the host's limits: small thread stacks, sinks that nest calls without end,
and the memory a long key schedule costs."""

import os
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

import lumivar_chip8
from documents import configuration, controls, key_entry, observation, schedule, text
from sinks import RecordingSink

# 0x200 LD V0, 5; CALL 0x20C; LD I, 0x300; BCD V0; DRW V0, V0, 5; JP 0x200; 0x20C RET.
BUSY = bytes([0x60, 0x05, 0x22, 0x0C, 0xA3, 0x00, 0xF0, 0x33, 0xD0, 0x05, 0x12, 0x00, 0x00, 0xEE])
LOOP = bytes([0x12, 0x00])

# Everything this build can observe, with a schedule so input evidence flows too.
FULL_OBSERVATION = observation(
    events="all", access_detail="before_and_after", state_diffs=True,
    capabilities=["chip8.framebuffer", "chip8.coverage", "chip8.execution_summary"],
    native=True, native_all=True, frames="full", input_values=True,
)


def run_in_subprocess(source):
    """Runs `source` in a fresh interpreter that imports the module the tests use."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True, text=True,
                          env=env, cwd=Path(__file__).parent, timeout=300)


def test_fully_observed_run_in_a_thread_with_a_256_kib_stack():
    outcome = {}

    def body():
        prepared = lumivar_chip8.prepare_run(
            BUSY, "small-stack", text(configuration("schip", 8)), text(schedule(key_entry(0, 1, 3))),
            text(controls(frame_limit=4)), text(FULL_OBSERVATION))
        sink = RecordingSink()
        outcome["result"] = lumivar_chip8.execute_prepared(prepared, [sink])
        outcome["kinds"] = set(sink.kinds())
        outcome["descriptor"] = lumivar_chip8.bundle_provider()
        # Documents nested to the reader's limit of 128 levels.
        deepest = observation(capabilities=[{"id": "chip8.coverage", "required": False, "parameters": "@"}])
        deepest = text(deepest).replace('"@"', "[" * 125 + "]" * 125)
        lumivar_chip8.prepare_run(BUSY, "deep", "null", "null", text(controls(frame_limit=1)), deepest)
        with pytest.raises(ValueError, match="recursion limit exceeded"):
            lumivar_chip8.prepare_run(BUSY, "deeper", "null", "null", "null", deepest.replace("[" * 125, "[" * 126).replace("]" * 125, "]" * 126))

    previous = threading.stack_size(256 * 1024)
    try:
        thread = threading.Thread(target=body)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(previous)
    result = outcome["result"]
    assert result["machine_execution"]["status"] == "completed"
    assert result["python_sink_delivery"]["status"] == "complete"
    assert {"event", "native_evidence", "frame", "evidence_receipt"} <= outcome["kinds"]


def test_unbounded_nesting_ends_with_a_recursion_error_record():
    completed = run_in_subprocess("""
        import lumivar_chip8
        from documents import controls, observation, text

        prepared = lumivar_chip8.prepare_run(bytes([0x12, 0x00]), "nest", "null", "null",
                                             text(controls(frame_limit=1)), text(observation(events="lifecycle")))
        failures = []

        class NestingSink:
            # Runs the prepared run again from its first batch, with a sink like itself.

            def __init__(self):
                self.nested = False

            def emit_batch(self, batch):
                if self.nested:
                    return
                self.nested = True
                result = lumivar_chip8.execute_prepared(prepared, [NestingSink()])
                failure = result["python_sink_delivery"]["failure"]
                if failure is not None:
                    failures.append(failure["exception_type"])

            def record_capability_outputs(self, outputs):
                pass

            def record_capability_receipts(self, receipts):
                pass

        outer = lumivar_chip8.execute_prepared(prepared, [NestingSink()])
        print(outer["machine_execution"]["status"], sorted(set(failures)))
    """)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.split(" ", 1)[1].strip() == "['RecursionError']"


def test_a_50000_entry_schedule_costs_under_600_bytes_per_entry():
    # The peak is read from the kernel's high-water mark, reset once the run is
    # prepared, so only execute_prepared counts.
    completed = run_in_subprocess("""
        import gc
        import lumivar_chip8
        from documents import configuration, controls, key_entry, schedule, text

        ENTRIES = 50_000

        def status_kib(field):
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])

        schedule_text = text(schedule(*(key_entry(i, i // 4, i % 16, i % 32 < 16) for i in range(ENTRIES))))
        prepared = lumivar_chip8.prepare_run(bytes([0x12, 0x00]), "long-schedule", text(configuration()),
                                             schedule_text, text(controls(frame_limit=ENTRIES // 4 + 1)), "null")
        del schedule_text
        gc.collect()
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")  # resets the peak resident set size
        before = status_kib("VmRSS")
        result = lumivar_chip8.execute_prepared(prepared, [])
        assert result["machine_execution"]["status"] == "completed", result
        print((status_kib("VmHWM") - before) * 1024 // ENTRIES)
    """)
    assert completed.returncode == 0, completed.stderr
    assert int(completed.stdout) < 600
