"""Speed of the specified path as ratios to floors measured in the same process and run.

The machine this runs on is shared and its absolute speed drifts, so every figure is a
ratio to a floor timed side by side with it, over several rounds, reported as the median
and the spread (lowest to highest) of the rounds. Times are the process's CPU time, which
other work on the machine disturbs less than the wall clock; none of these runs waits for
anything but the processor.

- Python runs (prepare_run + execute_prepared): the floor is Python's json.loads of exactly
  the texts the run handed to json.loads. The run's calls go through a wrapper that keeps
  the texts; the same texts are then parsed again by the real json.loads, results thrown
  away as the run throws them away after delivery.
- Plain frame-mode runs in C++: the emulator against a bare dispatch loop on the same ROM
  (the Google Benchmark pair in chip8_core_bench), and the fully traced C++ run's rate of
  normalized events (chip8_bundle_bench), when those binaries sit beside the module.

Usage: python3 bench_speed.py [--rounds N] [--build DIR]
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

import lumivar_chip8

sys.path.insert(0, str(Path(__file__).resolve().parent))
import bench_documents as documents  # noqa: E402
from bench_documents import text  # noqa: E402
from bench_execute import OutputSink, fitness_rom  # noqa: E402
from bench_trace import ROM as TRACED_ROM, CountingSink  # noqa: E402

ROUNDS = 7


def configuration(cycles_per_frame: int) -> str:
    return text(documents.configuration(cycles_per_frame=cycles_per_frame, machine_seed=1))


def controls(frame_limit: int) -> str:
    return text(documents.controls(frame_limit=frame_limit))


def observation(**options) -> str:
    return text(documents.observation(**options))




class Workload:
    def __init__(self, name: str, rom: bytes, documents: tuple[str, str, str, str], sink_type, runs: int):
        self.name = name
        self.rom = rom
        self.documents = documents
        self.sink_type = sink_type
        self.runs = runs  # runs per round

    def run_once(self):
        sink = self.sink_type()
        prepared = lumivar_chip8.prepare_run(self.rom, "bench", *self.documents)
        lumivar_chip8.execute_prepared(prepared, [sink])
        return sink


def fitness(capabilities: list[str]) -> tuple[str, str, str, str]:
    return (configuration(12), "null", controls(120),
            observation(capabilities=capabilities, native=True, native_kinds=capabilities))


WORKLOADS = [
    Workload("fitness-style run (coverage, execution summary)", fitness_rom(),
             fitness(["chip8.coverage", "chip8.execution_summary"]), OutputSink, 300),
    Workload("fitness-style run with the framebuffer", fitness_rom(),
             fitness(["chip8.coverage", "chip8.execution_summary", "chip8.framebuffer"]), OutputSink, 300),
    Workload("fully traced run into one counting sink", TRACED_ROM,
             (configuration(1000), "null", controls(10),
              observation(events="all", access_detail="before_and_after", state_diffs=True, native=True,
                          native_all=True, frames="hashes")),
             CountingSink, 1),
]


def captured_texts(workload: Workload) -> list:
    """The arguments of every json.loads call one run makes."""
    real = json.loads
    texts = []

    def keeping(text, *args, **kwargs):
        texts.append(text)
        return real(text, *args, **kwargs)

    json.loads = keeping
    try:
        workload.run_once()
    finally:
        json.loads = real
    return texts


def time_runs(workload: Workload) -> float:
    start = time.process_time()
    for _ in range(workload.runs):
        workload.run_once()
    return time.process_time() - start


def time_loads(texts: list, runs: int) -> float:
    loads = json.loads
    start = time.process_time()
    for _ in range(runs):
        for text in texts:
            loads(text)
    return time.process_time() - start


def spread(values: list[float]) -> str:
    return f"median {statistics.median(values):.2f}, spread {min(values):.2f} to {max(values):.2f}"


def python_figures(rounds: int) -> None:
    for workload in WORKLOADS:
        texts = captured_texts(workload)
        size = sum(len(t) for t in texts)
        workload.run_once()  # warm up
        ratios, rates = [], []
        for _ in range(rounds):
            # Alternating order keeps a drift of the machine from favouring either side.
            run_time = time_runs(workload)
            loads_time = time_loads(texts, workload.runs)
            ratios.append(run_time / loads_time)
            rates.append(workload.runs / run_time)
        extra = ""
        if workload.sink_type is CountingSink:
            records = workload.run_once().records
            extra = f", {statistics.median(rates) * records:,.0f} records/s"
        print(f"{workload.name}: {ratio_line(ratios)} json.loads of its {len(texts)} texts "
              f"({size / 1000:,.1f} KB per run); {statistics.median(rates):,.0f} runs/s{extra}")


def ratio_line(ratios: list[float]) -> str:
    return f"{spread(ratios)} times"


def google_benchmark(binary: Path, pattern: str, repetitions: int) -> dict[str, list[dict]]:
    output = subprocess.run(
        [str(binary), f"--benchmark_filter={pattern}", f"--benchmark_repetitions={repetitions}",
         "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs: dict[str, list[dict]] = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("run_type") == "iteration":
            runs.setdefault(entry["run_name"], []).append(entry)
    return runs


def cpp_figures(build: Path, rounds: int) -> None:
    core = build / "chip8" / "core" / "chip8_core_bench"
    if core.exists():
        runs = google_benchmark(core, "BM_(Emulator|Bare)(Alu|Draw)Loop$", rounds)
        for program, label in (("Alu", "ALU and control flow, no draws"), ("Draw", "frequent sprite draws")):
            emulator = [r["cpu_time"] for r in runs[f"BM_Emulator{program}Loop"]]
            bare = [r["cpu_time"] for r in runs[f"BM_Bare{program}Loop"]]
            ratios = [e / b for e, b in zip(emulator, bare)]
            steps = statistics.median(r["items_per_second"] for r in runs[f"BM_Emulator{program}Loop"])
            bare_steps = statistics.median(r["items_per_second"] for r in runs[f"BM_Bare{program}Loop"])
            print(f"plain frame-mode run ({label}): {ratio_line(ratios)} the bare loop "
                  f"({steps / 1e6:,.0f} M vs {bare_steps / 1e6:,.0f} M steps/s)")
    bundle = build / "chip8" / "bundle" / "chip8_bundle_bench"
    if bundle.exists():
        runs = google_benchmark(bundle, "BM_ExecuteFullyTraced$", rounds)
        rates = [r["events"] for r in runs["BM_ExecuteFullyTraced"]]
        print(f"fully traced run in C++ into a counting downstream: "
              f"median {statistics.median(rates) / 1e6:.2f} M normalized events/s "
              f"(spread {min(rates) / 1e6:.2f} to {max(rates) / 1e6:.2f})")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=ROUNDS)
    parser.add_argument("--build", type=Path, default=Path(lumivar_chip8.__file__).resolve().parent.parent,
                        help="build directory holding the C++ benchmark binaries")
    arguments = parser.parse_args()
    print(f"load average {os.getloadavg()[0]:.1f}; {arguments.rounds} rounds each")
    python_figures(arguments.rounds)
    cpp_figures(arguments.build, arguments.rounds)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
