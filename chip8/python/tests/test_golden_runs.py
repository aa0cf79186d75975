"""Golden runs: fixed programs under every preset and several observations, compared with committed digests.

Every delivered record, capability output and receipt, and the run result are hashed; a change to any
output byte changes a digest here. Set LUMIVAR_GOLDEN_UPDATE=1 to rewrite the committed digests, and
explain the change in the commit that carries it.
"""

import hashlib
import json
import os
import pathlib

import pytest

import lumivar_chip8
from documents import configuration, controls, key_entry, observation, schedule, text
from golden_roms import GOLDEN_ROMS
from sinks import RecordingSink

GOLDEN_FILE = pathlib.Path(__file__).parent / "golden" / "golden_runs.json"
PRESETS = ["chip8", "chip48", "vip", "schip", "xochip"]

# Key 5 held over frames 2 to 4, key 7 tapped at frame 6.
KEYS = schedule(key_entry(1, 2, 5, True), key_entry(2, 5, 5, False), key_entry(3, 6, 7, True),
                key_entry(4, 7, 7, False))

NATIVE_CAPABILITIES = ["chip8.framebuffer", "chip8.execution_summary", "chip8.coverage"]
ALL_CAPABILITIES = NATIVE_CAPABILITIES + [
    "lumivar.control_flow.motifs", "chip8.visual_trajectory_motifs", "chip8.input_summary"]

OBSERVATIONS = {
    "plain": (60, observation(capabilities=NATIVE_CAPABILITIES, native=True, native_kinds=NATIVE_CAPABILITIES)),
    "traced": (10, observation(events="all", access_detail="before_and_after", state_diffs=True,
                               capabilities=ALL_CAPABILITIES, native=True, native_all=True, frames="hashes",
                               input_values=True)),
    "frames": (12, observation(events="lifecycle", frames="full")),
    # The event budget runs out mid-run: under "fail" the run stops with an evidence failure.
    "over_budget": (10, observation(events="all", budgets={"max_normalized_events": 40})),
    "incomplete": (10, observation(events="all", budgets={"max_normalized_events": 40}, overflow="allow_incomplete")),
    "snapshots": (8, observation(events="lifecycle", snapshots={"every_steps": 45})),
    "final_snapshot": (8, observation(events="lifecycle", snapshots="final", frames="hashes")),
    # Published: every file of the run directory is hashed as well.
    "published": (10, observation(events="all", access_detail="before_and_after", state_diffs=True,
                                  capabilities=NATIVE_CAPABILITIES, native=True, native_all=True,
                                  frames="full", snapshots="final", input_values=True)),
}

CASES = [(rom, preset, obs) for rom in GOLDEN_ROMS for preset in PRESETS for obs in OBSERVATIONS]


def digest(value):
    text_form = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(text_form.encode()).hexdigest()


def directory_digest(root):
    """One digest over every file's relative path and bytes, in path order."""
    files = hashlib.sha256()
    for path in sorted(p for p in root.rglob("*") if p.is_file()):
        files.update(str(path.relative_to(root)).encode() + b"\0")
        files.update(hashlib.sha256(path.read_bytes()).digest())
    return files.hexdigest()


def golden_run(rom_name, preset, obs_name, output_root=None):
    frame_limit, obs = OBSERVATIONS[obs_name]
    prepared = lumivar_chip8.prepare_run(
        GOLDEN_ROMS[rom_name], f"golden-{rom_name}-{preset}-{obs_name}",
        text(configuration(preset, cycles_per_frame=20, machine_seed=7)), text(KEYS),
        text(controls(frame_limit=frame_limit)), text(obs))
    sink = RecordingSink()
    output_path = None
    if obs_name == "published":
        output_path = output_root / f"{rom_name}-{preset}"
    result = lumivar_chip8.execute_prepared(prepared, [sink], None if output_path is None else str(output_path))
    files = None
    if output_path is not None:
        assert result["publication"] == {"status": "published"}
        files = directory_digest(output_path)
        result["published_run"]["path"] = "<output path>"
    digests = {
        "files_sha256": files,
        "records": len(sink.records),
        "records_sha256": digest(sink.records),
        "outputs_sha256": digest(sink.outputs),
        "receipts_sha256": digest(sink.receipts),
        "result_sha256": digest(result),
    }
    if files is None:
        del digests["files_sha256"]
    return digests


def case_id(case):
    return "/".join(case)


@pytest.fixture(scope="module")
def golden():
    if os.environ.get("LUMIVAR_GOLDEN_UPDATE"):
        return None
    return json.loads(GOLDEN_FILE.read_text())


def test_golden_runs_match_the_committed_digests(golden, tmp_path):
    actual = {case_id(case): golden_run(*case, output_root=tmp_path) for case in CASES}
    if golden is None:
        GOLDEN_FILE.parent.mkdir(exist_ok=True)
        GOLDEN_FILE.write_text(json.dumps(actual, indent=1, sort_keys=True) + "\n")
        pytest.skip("golden digests rewritten")
    changed = {name: (golden.get(name), value) for name, value in actual.items() if golden.get(name) != value}
    missing = sorted(set(golden) - set(actual))
    assert not missing, f"golden cases no longer run: {missing}"
    assert not changed, "golden runs changed:\n" + "\n".join(
        f"{name}: expected {old}, got {new}" for name, (old, new) in sorted(changed.items()))


def test_golden_runs_are_repeatable():
    case = ("bounce", "xochip", "traced")
    assert golden_run(*case) == golden_run(*case)
