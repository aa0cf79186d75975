"""Fitness-style jobs per second through lumivar._batch against the specified path
(prepare_run plus execute_prepared with one sink keeping the outputs), both on
the same jobs in the same run: a 4 KiB ROM, 120 frames at 12 cycles,
chip8.coverage and chip8.execution_summary with their native evidence; then
with chip8.framebuffer added. Prints medians of several rounds as ratios:
batch on 1 thread / specified path, batch on 2 threads / batch on 1 thread."""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import lumivar_chip8  # noqa: E402
from bench_execute import OutputSink, fitness_rom  # noqa: E402
from bench_documents import configuration, controls, observation, text  # noqa: E402
from lumivar import _batch  # noqa: E402

ROUNDS = int(__import__("os").environ.get("ROUNDS", "5"))
SPECIFIED_JOBS = 150
BATCH_JOBS = 1500


def jobs(capabilities, count):
    rom = fitness_rom()
    documents = (
        text(configuration("chip8", 12, 1)),
        "null",
        text(controls(frame_limit=120)),
        text(observation(capabilities=capabilities, native=True, native_kinds=capabilities)),
    )
    # Different seeds and ROM tails, as a search would hand over; documents shared.
    return [(rom[:-1] + bytes([i & 0xFF]), f"fit-{i}", *documents) for i in range(count)]


def specified_rate(batch) -> float:
    start = time.perf_counter()
    for job in batch:
        sink = OutputSink()
        lumivar_chip8.execute_prepared(lumivar_chip8.prepare_run(*job), [sink])
    return len(batch) / (time.perf_counter() - start)


def batch_rate(batch, threads) -> float:
    start = time.perf_counter()
    results = _batch.run_batch(batch, threads)
    elapsed = time.perf_counter() - start
    assert all(result["error"] is None for result in results)
    return len(batch) / elapsed


def cpu_split(batch, threads) -> tuple[float, float]:
    """(collecting thread, workers) CPU seconds per job of one run_batch call."""
    thread, process = time.thread_time(), time.process_time()
    results = _batch.run_batch(batch, threads)
    collector = time.thread_time() - thread
    workers = time.process_time() - process - collector
    del results
    return collector / len(batch), workers / len(batch)


def spread(values) -> str:
    return f"{statistics.median(values):.2f}x ({min(values):.2f} to {max(values):.2f})"


def main() -> None:
    for label, capabilities in [
        ("coverage + execution summary", ["chip8.coverage", "chip8.execution_summary"]),
        ("with framebuffer", ["chip8.coverage", "chip8.execution_summary", "chip8.framebuffer"]),
    ]:
        specified_jobs, batch_jobs = jobs(capabilities, SPECIFIED_JOBS), jobs(capabilities, BATCH_JOBS)
        one_vs_specified, two_vs_one, rates, splits = [], [], [], []
        for _ in range(ROUNDS):
            specified = specified_rate(specified_jobs)
            one = batch_rate(batch_jobs, 1)
            two = batch_rate(batch_jobs, 2)
            one_vs_specified.append(one / specified)
            two_vs_one.append(two / one)
            rates.append((specified, one, two))
            splits.append((*cpu_split(batch_jobs, 1), cpu_split(batch_jobs, 2)[1]))
        median = statistics.median
        print(f"{label}: specified {median(r[0] for r in rates):,.0f} jobs/s, batch 1 thread "
              f"{median(r[1] for r in rates):,.0f} jobs/s, 2 threads {median(r[2] for r in rates):,.0f} jobs/s")
        print(f"  batch 1 thread / specified: {spread(one_vs_specified)}   "
              f"batch 2 threads / 1 thread: {spread(two_vs_one)}   (medians of {ROUNDS} rounds)")
        collector, workers_one, workers_two = (median(split[i] for split in splits) for i in range(3))
        bounds = [2 / (1 + c / w) for c, w, _ in splits]
        print(f"  per job: collecting thread {collector * 1e6:.1f} us, workers {workers_one * 1e6:.1f} us on 1 thread "
              f"and {workers_two * 1e6:.1f} us on 2; bound 2 / (1 + C/W): {spread(bounds)}")


if __name__ == "__main__":
    main()
