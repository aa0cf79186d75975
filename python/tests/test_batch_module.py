"""lumivar._batch: each job's result equals prepare_run + execute_prepared with a
collecting sink, whatever the thread count; refused jobs carry the exception
those functions raise."""

import gc
import os
import random
import signal
import subprocess
import sys
import textwrap
import time
from collections import Counter
from dataclasses import replace
from pathlib import Path

import pytest

import lumivar_chip8
from lumivar import KeySchedule, Observation, evaluate, execute_job, make_job
from lumivar.documents import CAPABILITIES, PRESETS
from lumivar.sinks import CollectingSink
from roms import HALT, INVALID, KEY_PAINTER, LOOP

_batch = pytest.importorskip("lumivar._batch")

JOBS = int(os.environ.get("LUMIVAR_BATCH_JOBS", "240"))


def random_rom(rng: random.Random) -> bytes:
    """Random code, often with a prefix that jumps around, draws and calls, so
    runs reach many opcodes before ending."""
    size = rng.choice([2, 16, 64, 256, 1024, 4096])
    body = bytes(rng.getrandbits(8) for _ in range(size))
    if rng.random() < 0.5:
        structured = bytes([0x60, rng.getrandbits(8), 0xA2, 0x40, 0xD0, 0x15, 0x22, 0x10, 0x12, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x01, 0x00, 0xEE])
        body = structured + body[len(structured):]
    return body


def random_job(rng: random.Random, index: int):
    rom = rng.choice([random_rom(rng)] * 6 + [LOOP, HALT, INVALID, KEY_PAINTER])
    frames = rng.choice([1, 5, 30, 120])
    keys = KeySchedule()
    for _ in range(rng.randrange(4)):
        keys = keys.tap(rng.randrange(16), rng.randrange(frames), hold=rng.randrange(1, 5))
    capabilities = rng.sample(list(CAPABILITIES), rng.randrange(len(CAPABILITIES) + 1))
    observation = Observation.preset(rng.choice(["none", "summary", "frames", "trace"]), capabilities=capabilities)
    if rng.random() < 0.15:
        # Small budgets: truncated channels and refused outputs.
        observation = replace(observation, budgets={"max_total_logical_bytes": 4000},
                              overflow=rng.choice(["fail", "allow_incomplete"]))
    return make_job(rom, preset=rng.choice(PRESETS), cycles_per_frame=rng.choice([1, 12, 100]),
                    seed=rng.randrange(1 << 20), frames=frames, steps=rng.choice([None, None, 50, 1000]),
                    keys=keys, observe=observation, run_id=f"job-{index}")


def refused_jobs():
    """Jobs prepare_run or execute_prepared refuse, each with its exception."""
    good = make_job(LOOP, frames=3)
    return [
        (replace(good, observation_json="{"), ValueError),
        (replace(good, configuration_json="[]"), ValueError),
        (make_job(b"", frames=2), ValueError),
        (make_job(LOOP, frames=2, keys=KeySchedule().tap(1, 5)), ValueError),
        # Refused when the session is created, not when the documents are read.
        (make_job(LOOP, frames=None, observe=Observation(snapshots="final")), ValueError),
    ]


def as_tuple(job):
    return (job.rom, job.run_id, job.configuration_json, job.input_schedule_json, job.execution_controls_json,
            job.observation_json)


def specified(job):
    """What prepare_run + execute_prepared with a collecting sink give, in the
    batch result's shape; a refusal as (exception type, message)."""
    try:
        prepared = lumivar_chip8.prepare_run(*as_tuple(job))
        sink = CollectingSink()
        result = lumivar_chip8.execute_prepared(prepared, [sink])
    except (ValueError, RuntimeError) as error:
        return {"error": {"type": type(error).__name__, "message": str(error)}}
    return {"error": None, "result": result, "capability_outputs": sink.outputs,
            "capability_receipts": sink.receipts, "record_counts": dict(Counter(r["kind"] for r in sink.records))}


def comparable(item):
    """A batch result in the specified shape: the framebuffer's bytes as the
    list of integers a sink receives."""
    if item["error"] is not None:
        return {"error": item["error"]}
    outputs = []
    for output in item["capability_outputs"]:
        value = output["value"]
        if output["schema"]["id"] == "chip8.framebuffer":
            assert isinstance(value["bytes"], bytes) and len(value["bytes"]) == 16384
            value = {**value, "bytes": list(value["bytes"])}
        outputs.append({"schema": output["schema"], "value": value})
    return {"error": None, "result": item["result"], "capability_outputs": outputs,
            "capability_receipts": item["capability_receipts"], "record_counts": item["record_counts"]}


@pytest.fixture(scope="module")
def mixed():
    rng = random.Random(16)
    jobs = [random_job(rng, i) for i in range(JOBS)]
    for position, (job, _) in zip((3, 50, 77, 120, 199), refused_jobs()):
        jobs.insert(position % (len(jobs) + 1), job)
    return jobs


@pytest.fixture(scope="module")
def batch_results(mixed):
    return _batch.run_batch([as_tuple(job) for job in mixed], 2)


def test_every_job_equals_the_specified_path(mixed, batch_results):
    assert len(batch_results) == len(mixed)
    for job, item in zip(mixed, batch_results):
        assert item["run_id"] == job.run_id
        assert comparable(item) == specified(job), job.run_id
    # The sample covers what it claims to: runs, refusals of both kinds, frames.
    statuses = Counter(item["result"]["machine_execution"]["status"] for item in batch_results if item["result"])
    assert statuses["completed"] > JOBS // 2
    errors = Counter(item["error"]["type"] for item in batch_results if item["error"])
    assert errors["ValueError"] >= 5
    assert any(o["schema"]["id"] == "chip8.framebuffer" for item in batch_results for o in item["capability_outputs"])


def test_results_do_not_depend_on_the_thread_count(mixed, batch_results):
    jobs = [as_tuple(job) for job in mixed]
    for threads in (1, 8):
        assert _batch.run_batch(jobs, threads, detailed_coverage=False) == batch_results
    with_coverage = _batch.run_batch(jobs, 1, detailed_coverage=True)
    assert _batch.run_batch(jobs, 8, detailed_coverage=True) == with_coverage


def containers(value):
    """Every dict and list in a result, by identity."""
    found = {}
    stack = [value]
    while stack:
        item = stack.pop()
        if isinstance(item, (dict, list)):
            found[id(item)] = item
            stack.extend(item.values() if isinstance(item, dict) else item)
    return found


def test_results_of_repeating_jobs_are_equal_yet_independent():
    # Jobs of a search repeat their results' shapes: runs of the same
    # documents, broken by jobs with other capabilities, budgets or a refusal,
    # so parts of one result reappear in later ones at other places.
    rom = random_rom(random.Random(5))
    shapes = [dict(capabilities=["chip8.coverage", "chip8.execution_summary"]),
              dict(capabilities=["chip8.framebuffer"]),
              dict(observe=Observation.preset("summary", budgets={"max_total_logical_bytes": 300}))]
    jobs = []
    for i in range(60):
        shape = shapes[0] if i % 7 else shapes[(i // 7) % len(shapes)]
        jobs.append(make_job(rom[:-1] + bytes([i % 3]), frames=10, seed=i % 2, run_id=f"r{i}", **shape))
    jobs.insert(30, refused_jobs()[0][0])
    results = _batch.run_batch([as_tuple(job) for job in jobs], 1)
    for job, item in zip(jobs, results):
        assert comparable(item) == specified(job), job.run_id
    # No dict or list is shared between results, so changing one result
    # cannot change another.
    seen = {}
    for item in results:
        for key, value in containers(item).items():
            assert key not in seen
            seen[key] = value

def test_detailed_coverage_agrees_with_the_coverage_output():
    jobs = [make_job(rom, preset=preset, frames=30, capabilities=["chip8.coverage"], run_id=f"c{i}")
            for i, rom in enumerate([KEY_PAINTER, LOOP, random_rom(random.Random(3))]) for preset in PRESETS]
    for item in _batch.run_batch([as_tuple(job) for job in jobs], detailed_coverage=True):
        detail = item["detailed_coverage"]
        coverage = next(o["value"] for o in item["capability_outputs"] if o["schema"]["id"] == "chip8.coverage")
        executed = sum(bin(byte).count("1") for byte in detail["executed"])
        written = sum(bin(byte).count("1") for byte in detail["written"])
        transitions = detail["transitions"]
        assert len(detail["executed"]) == len(detail["written"]) == 8192
        assert transitions == sorted(set(transitions))
        assert all(detail["executed"][a >> 3] >> (a & 7) & 1 for a, _ in transitions)
        assert sorted(coverage.values())  # the output's counts are the sets' sizes
        assert executed in coverage.values() and len(transitions) in coverage.values()
        assert written in coverage.values()
    assert _batch.run_batch([as_tuple(jobs[0])])[0]["detailed_coverage"] is None


def test_bad_arguments_raise():
    job = as_tuple(make_job(LOOP, frames=1))
    with pytest.raises(TypeError, match="job 1 must be a tuple of 6 items"):
        _batch.run_batch([job, job[:5]])
    with pytest.raises(TypeError, match="job 0: artifact must be bytes"):
        _batch.run_batch([(bytearray(job[0]),) + job[1:]])
    with pytest.raises(TypeError, match="job 0: observation_json must be str"):
        _batch.run_batch([job[:5] + (None,)])
    with pytest.raises(ValueError, match="threads must be between 1 and 1024"):
        _batch.run_batch([job], 0)
    assert _batch.run_batch([]) == []


def test_the_garbage_collector_is_left_as_it_was():
    # The call pauses the collector while it builds results; it must hand
    # back the state it found, enabled or not, also when a job is refused.
    jobs = [as_tuple(make_job(LOOP, frames=1)), as_tuple(refused_jobs()[0][0])]
    try:
        for enabled in (True, False):
            gc.enable() if enabled else gc.disable()
            _batch.run_batch(jobs, 2)
            assert gc.isenabled() is enabled
    finally:
        gc.enable()


def test_evaluate_takes_the_batch_path_and_gives_execute_jobs_results():
    jobs = [make_job(KEY_PAINTER, preset=preset, frames=20, keys=KeySchedule().tap(3, 2), observe=observe,
                     run_id=f"e{preset}{observe}") for preset in PRESETS for observe in ("none", "summary", "frames")]
    assert evaluate(jobs, workers=2) == [execute_job(job) for job in jobs]
    refused, error = refused_jobs()[4]
    with pytest.raises(error, match="requires an explicit frame_limit"):
        evaluate([jobs[0], refused], workers=0)


def run_child(source: str) -> subprocess.Popen:
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(source)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env, cwd=Path(__file__).parent)


# A batch of about a minute on two threads: every job 60 frames of a tight loop.
INTERRUPTED_BATCH = """
    import time
    from lumivar import _batch, make_job
    from roms import LOOP
    job = make_job(LOOP, cycles_per_frame=2000, frames=60, observe="none")
    jobs = [(job.rom, f"j{i}", job.configuration_json, job.input_schedule_json, job.execution_controls_json,
             job.observation_json) for i in range(200_000)]
    print("running", flush=True)
    try:
        _batch.run_batch(jobs, 2)
    except KeyboardInterrupt:
        print(time.monotonic(), flush=True)
"""


def test_sigint_stops_a_batch_between_jobs():
    latencies = []
    for _ in range(3):  # best of three: the machine may delay the child for reasons of its own
        child = run_child(INTERRUPTED_BATCH)
        try:
            assert child.stdout.readline() == "running\n"
            time.sleep(0.5)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
            caught = child.stdout.readline()
            assert child.wait(timeout=60) == 0, child.stderr.read()
            latencies.append(float(caught) - sent)
        finally:
            child.kill()
            child.wait()
        if latencies[-1] < 0.2:
            break
    assert min(latencies) < 0.2, latencies


# 100,000 jobs; prints the peak resident size during the batch and the
# resident size after it, with the results still held.
LARGE_BATCH = """
    import resource
    from lumivar import _batch, make_job
    from roms import HALT, LOOP

    def resident_kib():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))

    halt, loop = make_job(HALT, frames=1, observe="none"), make_job(LOOP, frames=2, observe="none")
    jobs = [(job.rom, f"j{i}", job.configuration_json, job.input_schedule_json, job.execution_controls_json,
             job.observation_json) for i, job in enumerate([halt, loop] * 50_000)]
    before = resident_kib()
    results = _batch.run_batch(jobs, 2)
    assert len(results) == 100_000 and all(result["error"] is None for result in results)
    print(before, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, resident_kib())
"""


def test_a_batch_of_100000_jobs_holds_little_beside_its_results():
    child = run_child(LARGE_BATCH)
    out, err = child.communicate(timeout=600)
    assert child.returncode == 0, err
    before, peak, after = map(int, out.split())
    # Outcomes not yet converted are bounded by the pool; all that grows is the
    # result list, so the peak stays close to the size with the results held.
    assert peak - after < 64 * 1024, (before, peak, after)
    assert after > before
