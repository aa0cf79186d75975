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


def _execute_chunk(jobs: Sequence[Job], threads: int = 1) -> list[RunResult]:
    """What one worker does with one chunk: jobs the native batch module can
    run go through it together, the others one by one."""
    if _native_batch() is not None and any(_batchable(job) for job in jobs):
        return _execute_mixed(jobs, threads)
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
    in_process_threads = _in_process_threads(jobs, workers, pool_size)
    with _Progress(len(jobs), progress) as report:
        if in_process_threads:
            parts = []
            for chunk in chunks:
                parts.append(_execute_mixed(chunk, in_process_threads))
                report(len(chunk))
        elif on_cluster:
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


# --- the native batch path -----------------------------------------------------
# Jobs that ask only for summaries and capability outputs (no run directory, no
# kept records) run through lumivar._batch: many runs per call on native
# threads, results built without JSON. Their RunResults equal execute_job's.

_ERRORS: dict[str, type[Exception]] = {
    "ValueError": ValueError, "RuntimeError": RuntimeError,
}


def _native_batch() -> Any:
    """The compiled batch module, or None where this build has none."""
    try:
        from . import _batch
    except ImportError:
        return None
    return _batch


def _batchable(job: Job) -> bool:
    return job.output_path is None and not job.keep_records


def _in_process_threads(jobs: Sequence[Job], workers: Any, pool_size: int) -> int:
    """Threads for running every job in this process through the batch module
    (threads release the interpreter lock, so no worker processes are needed),
    or 0 when the jobs go to worker processes or a cluster."""
    if workers is not None and not isinstance(workers, int):
        return 0
    if _native_batch() is None or not all(_batchable(job) for job in jobs):
        return 0
    return max(pool_size, 1)


def _execute_mixed(jobs: Sequence[Job], threads: int) -> list[RunResult]:
    """Batchable jobs through the batch module, the others with execute_job,
    results in job order."""
    batchable = [job for job in jobs if _batchable(job)]
    native = iter(_batch_results(batchable, threads))
    return [next(native) if _batchable(job) else execute_job(job) for job in jobs]


def _batch_results(jobs: Sequence[Job], threads: int) -> list[RunResult]:
    from collections import Counter

    from .results import ResultSink

    items = _native_batch().run_batch(
        [(job.rom, job.run_id, job.configuration_json, job.input_schedule_json, job.execution_controls_json,
          job.observation_json) for job in jobs], threads)
    results = []
    for job, item in zip(jobs, items):
        if item["error"] is not None:
            # The exception execute_job raises for the same job.
            raise _ERRORS[item["error"]["type"]](item["error"]["message"])
        sink = ResultSink(False)
        # The batch hands the framebuffer's pixels over as bytes, the form the
        # results keep them in, so the outputs go in as they are.
        sink.outputs = item["capability_outputs"]
        sink.receipts = item["capability_receipts"]
        sink.counts = Counter(item["record_counts"])
        results.append(RunResult.from_run(job.run_id, item["result"], sink))
    return results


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
