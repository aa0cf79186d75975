"""Fully traced runs from Python with and without an output path: the time a published run
directory adds and the rate its segment files are written at.

The two kinds of run alternate, round after round, so both see the same machine load; the figures
are medians over the rounds. The run directories go to a temporary directory on the same file
system as the system's temporary files and are removed between rounds (outside the timing)."""

import shutil
import statistics
import tempfile
import time
from pathlib import Path

import lumivar_chip8
from bench_documents import configuration, controls, observation, text

# ADD V0, 1; LD I, 0x050; DRW V0, V1, 5; JP 0x200: a draw every fourth step.
ROM = bytes([0x70, 0x01, 0xA0, 0x50, 0xD0, 0x15, 0x12, 0x00])
ROUNDS = 7


class CountingSink:
    def __init__(self):
        self.records = 0

    def emit_batch(self, batch):
        self.records += len(batch)

    def record_capability_outputs(self, outputs):
        pass

    def record_capability_receipts(self, receipts):
        pass


def segment_bytes(run: Path) -> int:
    return sum(path.stat().st_size for path in run.rglob("*.lmvseg"))


def main() -> None:
    prepared = lumivar_chip8.prepare_run(
        ROM,
        "bench",
        text(configuration("chip8", 1000, 1)),
        "null",
        text(controls(frame_limit=20)),
        text(observation(events="all", access_detail="before_and_after", state_diffs=True, native=True,
                         native_all=True, frames="full")),
    )
    without, with_path, written = [], [], []
    with tempfile.TemporaryDirectory(prefix="lumivar-bench-") as root:
        target = Path(root) / "run"
        for _ in range(ROUNDS):
            sink = CountingSink()
            start = time.perf_counter()
            lumivar_chip8.execute_prepared(prepared, [sink])
            without.append(time.perf_counter() - start)

            sink = CountingSink()
            start = time.perf_counter()
            result = lumivar_chip8.execute_prepared(prepared, [sink], str(target))
            with_path.append(time.perf_counter() - start)
            assert result["publication"] == {"status": "published"}, result["recorder_finalization"]
            written.append(segment_bytes(target))
            shutil.rmtree(target)
            shutil.rmtree(Path(root) / ".staging")
    plain, recorded = statistics.median(without), statistics.median(with_path)
    megabytes = statistics.median(written) / 1e6
    print(f"fully traced run, one counting sink: {plain * 1e3:,.0f} ms without an output path, "
          f"{recorded * 1e3:,.0f} ms with one (ratio {recorded / plain:.2f})")
    added = recorded - plain
    rate_of_added = f"{megabytes / added:,.0f} MB/s" if added > 0.005 * plain else "not measurable (within noise)"
    print(f"segment files: {megabytes:.1f} MB per run, written at {megabytes / recorded:,.0f} MB/s of the recorded "
          f"run; over the time recording adds: {rate_of_added}")


if __name__ == "__main__":
    main()
