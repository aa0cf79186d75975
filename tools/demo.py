"""A complete example of the Python API: the demo game run in one call through
the toolkit, then the same run through the module's own two calls with
documents built by the toolkit, and a small batch over worker processes.

Run it with the module importable, for example after ./dev run:

    PYTHONPATH=build/release/python python3.14 tools/demo.py
"""

import json

import lumivar
import lumivar_chip8
from lumivar.demo import DEMO_CYCLES_PER_FRAME, DEMO_ROM, demo_keys


def one_call() -> lumivar.RunResult:
    result = lumivar.run(DEMO_ROM, cycles_per_frame=DEMO_CYCLES_PER_FRAME, frames=360, keys=demo_keys(),
                         observe="summary", capabilities=["lumivar.control_flow.motifs"])
    print(f"run: {result.termination} after {result.frames} frames, {result.cycles} cycles; "
          f"evidence {result.evidence_status}")
    print(f"  coverage {result.coverage}")
    print(f"  control flow {result.control_flow_motifs}")
    screen = result.framebuffer
    print(f"  screen {'128x64' if screen.hires else '64x32'}, {screen.lit} pixels on:")
    print("\n".join("    |" + row + "|" for row in screen.to_text().splitlines()))
    return result


def two_calls(expected: lumivar.RunResult) -> None:
    descriptor = json.loads(lumivar_chip8.bundle_provider())
    prepared = lumivar_chip8.prepare_run(
        DEMO_ROM,
        "lumivar-run",
        lumivar.Configuration("chip8", DEMO_CYCLES_PER_FRAME).to_json(),
        demo_keys().to_json(),
        lumivar.Controls(frame_limit=360).to_json(),
        lumivar.Observation.preset("summary").with_capabilities("lumivar.control_flow.motifs").to_json(),
    )
    sink = lumivar.CollectingSink()
    result = lumivar_chip8.execute_prepared(prepared, [sink])
    assert result == expected.result and sink.outputs and sink.receipts == expected.capability_receipts
    print(f"{descriptor['module']} {descriptor['bundle_version']}: the same run through prepare_run and "
          f"execute_prepared gives the same result ({len(sink.records)} records)")


def batch() -> None:
    jobs = [lumivar.make_job(DEMO_ROM, cycles_per_frame=DEMO_CYCLES_PER_FRAME, frames=360, run_id=f"hold-{hold}",
                             keys=lumivar.KeySchedule().tap(6, 20, hold=hold)) for hold in range(10, 90, 10)]
    results = lumivar.evaluate(jobs, workers=2)
    best = max(results, key=lambda result: result.execution_summary["collision_count"])
    print(f"batch of {len(results)} in 2 processes: most collisions with {best.run_id} "
          f"({best.execution_summary['collision_count']})")


if __name__ == "__main__":
    two_calls(one_call())
    batch()
