"""execute_prepared with an output path: the published run directory, its agreement with what the
Python sinks received, the outcomes when nothing is published, and publication being all or
nothing even when the process is killed."""

import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import lumivar_chip8
from documents import configuration, controls, key_entry, observation, schedule, text
from run_directory import CHANNEL_DIRECTORIES, DOCUMENTS, channel_records, verify_run
from sinks import RecordingSink

# ADD V0, 1; LD I, 0x050; DRW V0, V1, 5; SKP V2 (key 0); JP 0x200; then halt.
DRAW_LOOP = bytes([0x70, 0x01, 0xA0, 0x50, 0xD0, 0x15, 0xE2, 0x9E, 0x12, 0x00, 0x00, 0xFD])
# The same without the way out.
ENDLESS_DRAW = bytes([0x70, 0x01, 0xA0, 0x50, 0xD0, 0x15, 0x12, 0x00])
HALT = bytes([0x00, 0xFD])

FULL = observation(events="all", access_detail="before_and_after", state_diffs=True, native=True,
                   native_all=True, frames="full", input_values=True,
                   capabilities=["chip8.framebuffer", "chip8.execution_summary", "chip8.coverage",
                                 "chip8.input_summary"])
# Key 7 goes down and up; key 0 ends the run in frame 6.
KEYS = schedule(key_entry(1, 2, 0x7, True), key_entry(2, 4, 0x7, False), key_entry(3, 6, 0x0, True))

# Emission kinds and the recorded record variant of each channel.
STREAM_KINDS = {
    "normalized_events": "event",
    "native_evidence": "native_evidence",
    "input_value_evidence": "input_value_evidence",
    "frames": "frame",
}


def prepare(rom=DRAW_LOOP, obs=FULL, sched=KEYS, frame_limit=8, cycles_per_frame=20, run_id="run-1"):
    return lumivar_chip8.prepare_run(rom, run_id, text(configuration("chip8", cycles_per_frame)), text(sched),
                                     text(controls(frame_limit=frame_limit)), text(obs))


def test_completed_run_publishes_documents_and_one_directory_per_channel(tmp_path):
    target = tmp_path / "runs" / "first"
    sink = RecordingSink()
    result = lumivar_chip8.execute_prepared(prepare(), [sink], str(target))

    assert result["machine_execution"]["status"] == "completed"
    assert result["publication"] == {"status": "published"}
    assert result["published_run"] == {"path": str(target), "published": True}
    manifest, evidence, recorder = verify_run(target)
    assert sorted(p.name for p in target.iterdir()) == sorted(
        [*DOCUMENTS, "capabilities", "frames", "input-values", "native", "normalized"])
    assert result["recorder_finalization"] == {"result": recorder, "status": "finalized"}
    assert list(result["recorder_finalization"]["result"]) == sorted(recorder)
    assert evidence == result["evidence_fulfillment"] == sink.records[-1]["record"]
    segments = sum(1 for _ in target.rglob("*.lmvseg"))
    assert recorder["file_count"] == segments + 3
    assert recorder["segment_count"] == segments
    assert manifest["machine_version"] == evidence["machine_version"] == "chip8-python-bundle"
    assert manifest["requested_channels"] == [
        "normalized_events", "native_evidence", "input_value_evidence", "frames", "capability_outputs"]
    assert manifest["prepared_run_identity"]["machine_identity"]["machine_id"] == "chip8"
    # Documents list their members in their own order, not key order.
    assert list(manifest)[:3] == ["schema", "run_id", "machine_id"]
    assert list(evidence)[0] == "schema_version"
    assert list(recorder)[:2] == ["schema", "status"]
    # The staging directory went away with the rename.
    assert list((tmp_path / "runs" / ".staging").iterdir()) == []


def test_each_channel_holds_what_the_python_sinks_received(tmp_path):
    sink = RecordingSink()
    lumivar_chip8.execute_prepared(prepare(), [sink], str(tmp_path / "run"))
    for channel, kind in STREAM_KINDS.items():
        received = [r["record"] for r in sink.records if r["kind"] == kind]
        assert received, channel
        assert channel_records(tmp_path / "run", channel) == received, channel
    outputs = [output for delivery in sink.outputs for output in delivery]
    assert len(outputs) == 4
    assert channel_records(tmp_path / "run", "capability_outputs") == [
        {"capability_id": o["schema"]["id"], "output_schema": o["schema"], "payload": o["value"]} for o in outputs]


def test_identical_runs_publish_byte_identical_directories(tmp_path):
    prepared = prepare()
    for name in ("a", "b"):
        result = lumivar_chip8.execute_prepared(prepared, [], str(tmp_path / name))
        assert result["publication"] == {"status": "published"}
    files = sorted(p.relative_to(tmp_path / "a") for p in (tmp_path / "a").rglob("*") if p.is_file())
    assert len(files) > 3
    assert files == sorted(p.relative_to(tmp_path / "b") for p in (tmp_path / "b").rglob("*") if p.is_file())
    for relative in files:
        assert (tmp_path / "a" / relative).read_bytes() == (tmp_path / "b" / relative).read_bytes(), relative


def test_many_events_roll_over_into_several_segments(tmp_path):
    obs = observation(events="all")
    prepared = prepare(rom=ENDLESS_DRAW, obs=obs, sched=None, frame_limit=30)
    result = lumivar_chip8.execute_prepared(prepared, [], str(tmp_path / "run"))
    _, _, recorder = verify_run(tmp_path / "run")
    [normalized] = recorder["channels"]
    assert normalized["stats"]["segment_count"] == -(-normalized["stats"]["record_count"] // 256) > 2
    assert result["evidence_fulfillment"]["channels"][0]["item_count"] == normalized["stats"]["record_count"]


def test_existing_output_path_is_left_untouched(tmp_path):
    target = tmp_path / "taken"
    target.mkdir()
    (target / "keep.txt").write_text("mine")
    sink = RecordingSink()
    result = lumivar_chip8.execute_prepared(prepare(), [sink], str(target))
    assert result["recorder_finalization"] == {
        "result": {"reason": "execution did not reach recorder finalization"}, "status": "not_finalized"}
    assert result["publication"] == {"details": {"reason": "recorder was not finalized"}, "status": "not_published"}
    assert result["published_run"] is None
    assert result["machine_execution"]["status"] == "interrupted_by_evidence_failure"
    assert result["machine_execution"]["result"]["message"].endswith("published run directory already exists")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["taken"]
    assert [p.name for p in target.iterdir()] == ["keep.txt"]
    assert (target / "keep.txt").read_text() == "mine"
    assert sink.records == []


@pytest.mark.parametrize(("path", "message"), [
    ("", "published run path has no parent directory"),
    ("/", "published run directory already exists"),
])
def test_paths_that_cannot_be_published(path, message):
    result = lumivar_chip8.execute_prepared(prepare(), [], path)
    assert result["machine_execution"]["result"]["message"].endswith(message)
    assert result["recorder_finalization"]["status"] == "not_finalized"
    assert result["published_run"] is None


def test_output_path_with_a_nul_character_is_refused(tmp_path):
    # The system would see only the text before the NUL, a different path.
    result = lumivar_chip8.execute_prepared(prepare(), [], str(tmp_path / "a") + "\0b")
    assert result["machine_execution"]["result"]["message"].endswith("segment I/O failed: Invalid argument")
    assert result["published_run"] is None
    assert list(tmp_path.iterdir()) == []


def test_bare_relative_name_publishes_under_the_current_directory(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    result = lumivar_chip8.execute_prepared(prepare(), [], "bare")
    assert result["published_run"] == {"path": "bare", "published": True}
    assert sorted(p.name for p in tmp_path.iterdir()) == [".staging", "bare"]
    verify_run(tmp_path / "bare")


def test_requested_channel_without_records_has_no_directory(tmp_path):
    # The machine halts before the first frame completes: frames were asked for, none came.
    obs = observation(events="lifecycle", frames="hashes")
    result = lumivar_chip8.execute_prepared(prepare(rom=HALT, obs=obs), [], str(tmp_path / "run"))
    assert result["publication"] == {"status": "published"}
    manifest, _, recorder = verify_run(tmp_path / "run")
    assert "frames" in manifest["requested_channels"]
    assert [c["channel"] for c in recorder["channels"]] == ["normalized_events"]
    assert not (tmp_path / "run" / "frames").exists()


def test_run_stopped_by_a_budget_publishes_nothing(tmp_path):
    obs = observation(events="all", budgets={"max_normalized_events": 5})
    result = lumivar_chip8.execute_prepared(prepare(obs=obs), [], str(tmp_path / "run"))
    assert result["machine_execution"]["status"] == "interrupted_by_evidence_failure"
    assert result["recorder_finalization"]["result"] == {"reason": "execution did not reach recorder finalization"}
    assert not (tmp_path / "run").exists()
    # The staging directory of the failed run stays behind, apart from the target.
    [staging] = (tmp_path / ".staging").iterdir()
    assert {p.name for p in staging.iterdir()} >= {"manifest.json", "normalized"}


def test_a_later_run_to_a_published_path_is_refused(tmp_path):
    prepared = prepare(obs=observation(events="lifecycle"))
    assert lumivar_chip8.execute_prepared(prepared, [], str(tmp_path / "run"))["published_run"] is not None
    before = sorted((p.relative_to(tmp_path), p.read_bytes()) for p in (tmp_path / "run").rglob("*") if p.is_file())
    second = lumivar_chip8.execute_prepared(prepared, [], str(tmp_path / "run"))
    assert second["recorder_finalization"]["status"] == "not_finalized"
    after = sorted((p.relative_to(tmp_path), p.read_bytes()) for p in (tmp_path / "run").rglob("*") if p.is_file())
    assert before == after


CHILD = """
import json
import sys
sys.path.insert(0, sys.argv[2])
import lumivar_chip8
from documents import configuration, controls, observation, text
rom = bytes(json.loads(sys.argv[4]))
prepared = lumivar_chip8.prepare_run(
    rom, "killed", text(configuration("chip8", 400)), "null", text(controls(frame_limit=int(sys.argv[3]))),
    text(observation(events="all", access_detail="before_and_after", state_diffs=True, native=True,
                     native_all=True, frames="full")))
print("ready", flush=True)
result = lumivar_chip8.execute_prepared(prepared, [], sys.argv[1])
assert result["publication"] == {"status": "published"}, result
"""


def start_child(target, frames):
    arguments = [str(target), str(Path(__file__).parent), str(frames), json.dumps(list(ENDLESS_DRAW))]
    return subprocess.Popen([sys.executable, "-c", CHILD, *arguments], stdout=subprocess.PIPE, env={**os.environ})


def test_a_killed_process_leaves_nothing_or_a_complete_run(tmp_path):
    # One undisturbed run shows how long a run takes.
    child = start_child(tmp_path / "whole", 30)
    assert child.stdout.readline() == b"ready\n"
    started = time.monotonic()
    assert child.wait(timeout=120) == 0
    duration = time.monotonic() - started
    verify_run(tmp_path / "whole")

    outcomes = set()
    chooser = random.Random(12)
    # Three kills early in the run, three around its end, where the rename is.
    for attempt, (low, high) in enumerate([(0, 0.5)] * 3 + [(0.5, 1.2)] * 3):
        target = tmp_path / f"killed-{attempt}"
        child = start_child(target, 30)
        assert child.stdout.readline() == b"ready\n"
        time.sleep(chooser.uniform(low * duration, high * duration))
        child.send_signal(signal.SIGKILL)
        child.wait(timeout=60)
        if target.exists():
            verify_run(target)
            outcomes.add("published")
        else:
            outcomes.add("nothing")
    assert "nothing" in outcomes
