"""Runs per second of lumivar.evaluate with 1 and 2 worker processes on
CPU-bound jobs: the demo game for 600 frames at 1,000 instructions per frame
with the summary observation (framebuffer, execution summary, coverage, input
summary), each job with its own key schedule.

Each figure is a whole evaluate() call, pool start-up and result transfer
included. Both pool sizes are measured in alternating rounds on the same jobs
and the median of the rounds is reported, because the machine is shared and
noisy. The load average is printed beside the figures: Linux shares the
processors between sessions first (autogroup scheduling), so while other
sessions keep both processors busy this session's share stays the same
however many workers it starts, and the ratio says nothing about scaling.
"""

import os
import statistics
import time

import lumivar
from lumivar.demo import DEMO_ROM

JOBS = 400
ROUNDS = 5


def jobs() -> list[lumivar.Job]:
    return [
        lumivar.make_job(DEMO_ROM, cycles_per_frame=1000, frames=600, run_id=f"bench-{n}",
                         keys=lumivar.KeySchedule().tap(6, 10 + n % 50, hold=40).tap(4, 200 + n % 70, hold=30))
        for n in range(JOBS)
    ]


def runs_per_second(work: list[lumivar.Job], workers: int) -> float:
    start = time.perf_counter()
    results = lumivar.evaluate(work, workers=workers)
    elapsed = time.perf_counter() - start
    assert len(results) == len(work) and all(result.ok for result in results)
    return len(work) / elapsed


def main() -> None:
    work = jobs()
    # The results equal in-process runs, and the first call starts the fork server.
    assert lumivar.evaluate(work[:4], workers=2) == [lumivar.execute_job(job) for job in work[:4]]
    rates: dict[int, list[float]] = {1: [], 2: []}
    for _ in range(ROUNDS):
        for workers in rates:
            rates[workers].append(runs_per_second(work, workers))
    one, two = statistics.median(rates[1]), statistics.median(rates[2])
    load = ", ".join(f"{value:.1f}" for value in os.getloadavg())
    print(f"evaluate: {JOBS} demo runs of 600 frames x 1000 instructions, median of {ROUNDS} rounds "
          f"(load average {load}; {os.process_cpu_count()} processors)")
    print(f"  1 worker:  {one:7.1f} runs/s")
    print(f"  2 workers: {two:7.1f} runs/s  ({two / one:.2f}x)")


if __name__ == "__main__":
    main()
