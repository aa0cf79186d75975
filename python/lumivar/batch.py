"""Many runs at once: in worker processes on this machine, or on a Dask cluster.

Jobs are plain data (``Job``: ROM bytes and the four documents as text), so
they pickle to any worker; each worker prepares and executes its jobs with
the extension module and sends back ``RunResult`` objects. Results come back
in job order and equal what ``execute_job`` gives in this process, because
runs are deterministic.
"""

from __future__ import annotations

import multiprocessing
import os
from collections.abc import Callable, Iterable, Sequence
from concurrent.futures import ProcessPoolExecutor
from typing import Any

from .results import RunResult
from .runs import Job, execute_job

__all__ = ["evaluate"]


def _process_context() -> multiprocessing.context.BaseContext:
    """Worker processes forked from a server that has already imported the
    toolkit, numpy and the extension module: a new pool's workers then start
    in milliseconds instead of importing everything again (about half a
    second each), which would otherwise eat the gain of a short batch."""
    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload(["lumivar.batch", "lumivar_chip8"])
    return context


def _execute_chunk(jobs: Sequence[Job]) -> list[RunResult]:
    """What one worker does with one chunk; a module that runs many jobs per
    call would take its place here."""
    return [execute_job(job) for job in jobs]


def _chunks(jobs: Sequence[Job], size: int) -> list[Sequence[Job]]:
    return [jobs[start:start + size] for start in range(0, len(jobs), size)]


def evaluate(jobs: Iterable[Job], workers: int | Any | None = None, *, chunk_size: int | None = None,
             progress: bool | Callable[[int], None] = False) -> list[RunResult]:
    """Run every job and return their results in job order.

    ``workers`` is the number of worker processes (None: one per processor
    this process may use; 0: run in this process), or a
    ``distributed.Client``, whose cluster's workers then run the jobs.
    ``chunk_size`` jobs travel to a worker together (by default enough for
    about four chunks per worker, so short runs do not drown in messaging).
    ``progress`` shows a progress bar on standard error, or is a function
    called with the number of jobs finished each time a chunk finishes.

    A job whose documents ``prepare_run`` refuses raises its ``ValueError``
    here, as it would in this process. Worker processes start from a fork
    server and import the calling script again, so a script calls evaluate
    under ``if __name__ == "__main__":``.
    """
    jobs = list(jobs)
    if not jobs:
        return []
    on_cluster = workers is not None and not isinstance(workers, int)
    if on_cluster:
        pool_size = max(1, len(_cluster_workers(workers)))
    else:
        pool_size = workers if workers is not None else (os.process_cpu_count() or 1)
        if pool_size < 0:
            raise ValueError("workers must be at least 0")
    size = chunk_size or max(1, -(-len(jobs) // (max(pool_size, 1) * 4)))
    chunks = _chunks(jobs, size)
    with _Progress(len(jobs), progress) as report:
        if on_cluster:
            parts = _on_cluster(workers, chunks, report)
        elif pool_size == 0:
            parts = []
            for chunk in chunks:
                parts.append(_execute_chunk(chunk))
                report(len(chunk))
        else:
            parts = []
            with ProcessPoolExecutor(max_workers=min(pool_size, len(chunks)), mp_context=_process_context()) as pool:
                for part in pool.map(_execute_chunk, chunks):
                    parts.append(part)
                    report(len(part))
    return [result for part in parts for result in part]


def _cluster_workers(client: Any) -> dict[str, Any]:
    if not (hasattr(client, "submit") and hasattr(client, "scheduler_info")):
        raise TypeError(f"workers must be an int or a distributed.Client, not {type(client).__name__}")
    return client.scheduler_info().get("workers", {})


def _on_cluster(client: Any, chunks: list[Sequence[Job]], report: Callable[[int], None]) -> list[list[RunResult]]:
    from distributed import as_completed

    futures = [client.submit(_execute_chunk, chunk, pure=False) for chunk in chunks]
    sizes = {future.key: len(chunk) for future, chunk in zip(futures, chunks)}
    for future in as_completed(futures):
        report(sizes[future.key])
    return client.gather(futures)


class _Progress:
    def __init__(self, total: int, progress: bool | Callable[[int], None]) -> None:
        self.total = total
        self.progress = progress
        self.done = 0
        self.bar: Any = None

    def __enter__(self) -> _Progress:
        if self.progress is True:
            from tqdm import tqdm

            self.bar = tqdm(total=self.total, unit="run", dynamic_ncols=True)
        return self

    def __call__(self, count: int) -> None:
        self.done += count
        if self.bar is not None:
            self.bar.update(count)
        elif callable(self.progress):
            self.progress(self.done)

    def __exit__(self, *exc_info: object) -> None:
        if self.bar is not None:
            self.bar.close()
