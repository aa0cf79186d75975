"""evaluate(): worker processes and a Dask cluster give the in-process results, in job order."""

import pickle

import pytest

from lumivar import KeySchedule, evaluate, execute_job, make_job
from lumivar.demo import DEMO_ROM
from roms import HALT, INVALID, KEY_PAINTER, LOOP


def jobs():
    """Different programs, presets, schedules and observations, so a result
    landing in the wrong place cannot go unnoticed."""
    made = [
        make_job(DEMO_ROM, cycles_per_frame=40, frames=60, keys=KeySchedule().tap(6, 5, hold=20 + n), run_id=f"d{n}")
        for n in range(6)
    ]
    made += [
        make_job(KEY_PAINTER, cycles_per_frame=100, frames=20, keys=KeySchedule().tap(9, 3), observe="trace",
                 keep_records=True, run_id="painter"),
        make_job(HALT, observe="frames"),
        make_job(INVALID, preset="schip"),
        make_job(LOOP, frames=7, seed=3, observe="none"),
    ]
    return made


@pytest.fixture(scope="module")
def sequential():
    return [execute_job(job) for job in jobs()]


def test_jobs_pickle():
    for job in jobs():
        assert pickle.loads(pickle.dumps(job)) == job


@pytest.mark.parametrize("workers", [0, 1, 2])
def test_worker_processes_give_the_sequential_results_in_order(sequential, workers):
    seen = []
    results = evaluate(jobs(), workers=workers, chunk_size=3, progress=seen.append)
    assert results == sequential
    assert [result.run_id for result in results] == [job.run_id for job in jobs()]
    assert seen[-1] == len(sequential) and seen == sorted(seen)


def test_no_jobs_and_a_refused_job():
    assert evaluate([], workers=2) == []
    refused = make_job(LOOP, frames=2, keys=KeySchedule().tap(1, 5))
    with pytest.raises(ValueError, match="outside frame limit 2"):
        evaluate([make_job(LOOP, frames=2), refused], workers=2)
    with pytest.raises(TypeError, match="workers must be an int or a distributed.Client"):
        evaluate([refused], workers="two")


def test_a_dask_cluster_of_two_workers_gives_the_same_results(sequential):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=50) as cluster, distributed.Client(cluster) as client:
        results = evaluate(jobs(), workers=client)
        assert len(client.scheduler_info()["workers"]) == 2
    assert results == sequential
