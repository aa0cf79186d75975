"""first_difference: the first record where two runs' evidence differs."""

import lumivar
from conftest import record_run
from lumivar import KeySchedule, first_difference, open_run
from lumivar.demo import DEMO_ROM
from rundir_writer import write_run_directory


def demo_run(tap_frame, observe="trace", run_id="demo"):
    return lumivar.run(DEMO_ROM, cycles_per_frame=40, frames=40, keys=KeySchedule().tap(6, tap_frame, hold=10),
                       observe=observe, run_id=run_id, keep_records=True)


def test_schedules_one_frame_apart_differ_first_at_the_input():
    a, b = demo_run(20), demo_run(21)
    difference = first_difference(a, b)
    assert difference.channel == "normalized_events"
    assert difference.record_a["kind"] == "input_applied" and difference.record_a["frame"] == 20
    assert difference.record_b["kind"] != "input_applied"
    events = a.records_of("event")
    assert difference.index == events.index(next(e for e in events if e["kind"] == "input_applied"))
    assert events[: difference.index] == b.records_of("event")[: difference.index]
    assert "normalized_events record" in difference.describe() and "input_applied" in difference.describe()


def test_without_events_the_first_difference_is_in_the_input_values():
    difference = first_difference(demo_run(20, observe="summary"), demo_run(21, observe="summary"))
    assert (difference.channel, difference.index) == ("input_value_evidence", 0)
    assert difference.path == "application_coordinate.value.frame" and (difference.a, difference.b) == (20, 21)


def test_runs_that_differ_only_in_their_names_are_the_same():
    assert first_difference(demo_run(20, run_id="one"), demo_run(20, run_id="two")) is None


def test_a_shorter_run_differs_where_it_ends():
    frames_only = lumivar.Observation(frames="full")
    short, long = (lumivar.run(DEMO_ROM, cycles_per_frame=40, frames=frames, observe=frames_only, keep_records=True)
                   for frames in (10, 12))
    difference = first_difference(short, long)
    assert (difference.channel, difference.index) == ("frames", 10)
    assert difference.record_a is lumivar.compare.MISSING and difference.record_b["frame"] == 10
    assert difference.describe() == ("frames record 10 (sequence 0, frame 10, step 440): "
                                     "run A has only 10 frames records")


def test_run_directories_compare_like_their_runs(tmp_path):
    directories = []
    for name, frame in (("a", 10), ("b", 11)):
        result, sink = record_run(KeySchedule().tap(3, frame), observe="trace", frames=20, run_id=name)
        directories.append(open_run(write_run_directory(tmp_path / name, sink.records, sink.outputs,
                                                        result.evidence_receipt)))
    from_directories = first_difference(*directories)
    results = [record_run(KeySchedule().tap(3, frame), observe="trace", frames=20)[0] for frame in (10, 11)]
    from_results = first_difference(*results)
    assert from_directories.channel == from_results.channel == "normalized_events"
    assert (from_directories.index, from_directories.path) == (from_results.index, from_results.path)
    assert from_directories.record_a == from_results.record_a
