"""The run-directory reader: records, verification, and the faults it must name."""

import json
import os
import struct
import subprocess
import sys
from pathlib import Path

import pytest

import lumivar
from conftest import publish_or_skip, record_run
from lumivar import VerificationError, open_run
from lumivar.segments import channel_named, read_segment
from roms import KEY_PAINTER
from rundir_writer import DEFAULT_LIMITS, write_run_directory


def test_records_read_back_as_written(run_directory):
    result, sink = record_run(lumivar.KeySchedule().tap(5, 10, hold=3))
    run = open_run(run_directory)
    stats = run.verify()
    assert list(stats) == ["normalized_events", "native_evidence", "input_value_evidence", "frames",
                           "capability_outputs"]
    # A full frame measures about 33 KB: one per 64 KiB block, seven per 256 KiB segment.
    assert (stats["frames"].segment_count, stats["frames"].block_count) == (5, 30)
    # Small events roll over at 16 records per segment.
    events = stats["normalized_events"]
    assert events.segment_count == -(-events.record_count // 16) > 1
    assert list(run.records("normalized_events")) == sink.of_kind("event")
    assert list(run.records("native")) == sink.of_kind("native_evidence")
    assert list(run.records("input_value_evidence")) == sink.of_kind("input_value_evidence")
    assert list(run.records("frames")) == sink.of_kind("frame")
    assert run.capability_outputs() == result.outputs
    pictures = list(run.frames())
    assert len(pictures) == 30 and pictures[-1] == result.framebuffer
    assert run.run_id == "painter" and run.channels() == [name for name in stats]


def test_default_limits_and_a_run_without_records(tmp_path):
    result, sink = record_run(observe="none", frames=3)
    run = open_run(write_run_directory(tmp_path / "run", sink.records, sink.outputs, result.evidence_receipt,
                                       DEFAULT_LIMITS))
    assert run.verify() == {} and run.channels() == []
    assert list(run.records("frames")) == []


def rewrite_json(path, change):
    document = json.loads(path.read_text())
    change(document)
    path.write_text(json.dumps(document, indent=2) + "\n")


def flip(path, offset, mask=0xFF):
    data = bytearray(path.read_bytes())
    data[offset] ^= mask
    path.write_bytes(bytes(data))


def first_block_offset(path):
    (header_length,) = struct.unpack_from("<I", path.read_bytes(), 4)
    return 8 + header_length


def after(path, text):
    """The offset of the first byte after the first occurrence of ``text``."""
    return path.read_bytes().index(text) + len(text)


FAULTS = [
    ("deleted segment", lambda run: (run / "frames/segment-000001.lmvseg").unlink(),
     "frames/segment-000001.lmvseg: is missing: published frames segment count does not match recorder receipt "
     "(4 files, the receipt counts 5)"),
    ("deleted last segment", lambda run: (run / "normalized/segment-000000.lmvseg").unlink(),
     "normalized/segment-000000.lmvseg: is missing: published normalized_events segment count does not match"),
    ("extra segment", lambda run: (run / "frames/segment-000009.lmvseg").write_bytes(b""),
     "frames/segment-000009.lmvseg: is not counted: published frames segment count does not match"),
    ("truncated segment", lambda run: os.truncate(run / "frames/segment-000002.lmvseg", 9000),
     "frames/segment-000002.lmvseg: the file ends at byte 9000 inside the payload of block"),
    ("segment cut before its end marker", lambda run: os.truncate(
        run / "native/segment-000000.lmvseg", (run / "native/segment-000000.lmvseg").stat().st_size - 60),
     "native/segment-000000.lmvseg: the file ends at byte"),
    ("flipped byte in a block header", lambda run: flip(
        run / "frames/segment-000000.lmvseg", first_block_offset(run / "frames/segment-000000.lmvseg") + 5),
     "frames/segment-000000.lmvseg: block 0 at byte 294 declares 32363 logical bytes but its 1 records measure 33131"),
    ("flipped byte in a record length", lambda run: flip(
        run / "frames/segment-000000.lmvseg", first_block_offset(run / "frames/segment-000000.lmvseg") + 21),
     "frames/segment-000000.lmvseg: record frame at byte 314 of block 0 declares 48679 bytes but the block "
     "payload has 16679 left"),
    ("flipped sequence number", lambda run: flip(
        run / "normalized/segment-000000.lmvseg", after(run / "normalized/segment-000000.lmvseg", b"hsequence"), 1),
     "normalized/segment-000000.lmvseg: the end summary's first_sequence is 0 but the blocks hold 1"),
    ("flipped byte in a record's text", lambda run: flip(
        run / "frames/segment-000000.lmvseg", after(run / "frames/segment-000000.lmvseg", b"frun_idg"), 1),
     "frames/segment-000000.lmvseg: record 0: carries run ID 'qainter' but the manifest names 'painter'"),
    ("flipped byte that breaks a record's CBOR", lambda run: flip(
        run / "frames/segment-000000.lmvseg", after(run / "frames/segment-000000.lmvseg", b"ebytes\x99\x40\x00")),
     "frames/segment-000000.lmvseg: record at byte 318 has no JSON form"),
    ("edited evidence status", lambda run: rewrite_json(
        run / "evidence-receipt.json", lambda receipt: receipt.update(status="incomplete")),
     "recorder-receipt.json: recorder receipt evidence status does not match evidence receipt ('complete' against "
     "'incomplete')"),
    ("edited evidence item count", lambda run: rewrite_json(
        run / "evidence-receipt.json", lambda receipt: receipt["channels"][3].update(item_count=29)),
     "evidence-receipt.json: channel frames counts 29 items but the run directory holds 30 records"),
    ("edited evidence run ID", lambda run: rewrite_json(
        run / "evidence-receipt.json", lambda receipt: receipt.update(run_id="other")),
     "evidence-receipt.json: evidence receipt run ID does not match the manifest"),
    ("edited recorder total", lambda run: rewrite_json(
        run / "recorder-receipt.json", lambda receipt: receipt.update(record_count=receipt["record_count"] + 1)),
     "recorder-receipt.json: run is not finalized with a publishable recorder receipt (recorder channel totals do "
     "not match receipt totals)"),
    ("edited manifest limits", lambda run: rewrite_json(
        run / "manifest.json", lambda manifest: manifest["limits"].update(max_segment_records=17)),
     "normalized/segment-000000.lmvseg: the start header's limits"),
    ("edited run identity", lambda run: rewrite_json(
        run / "manifest.json",
        lambda manifest: manifest["prepared_run_identity"]["configuration"]["value"]["Map"].update(
            machine_seed={"Unsigned": 1})),
     "manifest.json: prepared-run identity canonical bytes do not match envelope"),
    ("edited observation request", lambda run: rewrite_json(
        run / "manifest.json", lambda manifest: manifest["request"]["native_evidence"].update(enabled=False)),
     "manifest.json: invalid observation request: native evidence selection requires the native channel"),
    ("manifest not JSON", lambda run: (run / "manifest.json").write_text("{"),
     "manifest.json: is not valid JSON: "),
    ("recorder receipt missing", lambda run: (run / "recorder-receipt.json").unlink(),
     "recorder-receipt.json: is missing"),
]


@pytest.mark.parametrize(("fault", "damage", "message"), FAULTS, ids=[fault[0] for fault in FAULTS])
def test_verification_names_the_damaged_file(run_directory, fault, damage, message):
    damage(run_directory)
    with pytest.raises(VerificationError) as caught:
        open_run(run_directory).verify()
    assert str(caught.value).startswith(message), str(caught.value)
    assert str(caught.value).startswith(caught.value.path + ": ")


def test_a_consistently_edited_recorder_receipt_is_caught_by_the_segments(run_directory):
    def change(receipt):
        receipt["channels"][3]["stats"]["record_count"] += 1
        receipt["record_count"] += 1

    rewrite_json(run_directory / "recorder-receipt.json", change)
    with pytest.raises(VerificationError, match="^recorder-receipt.json: frames record_count is 31 but the "
                                                "segments hold 30$"):
        open_run(run_directory).verify()


@pytest.mark.parametrize("options", [
    {}, {"keys": lumivar.KeySchedule().tap(5, 3).press("f", 1), "steps": 300, "preset": "schip", "seed": 9},
])
def test_run_identities_rebuild_to_their_canonical_bytes(options):
    from lumivar.identity import identity_bytes

    result = lumivar.run(KEY_PAINTER, frames=10, observe="none", keep_records=True, **options)
    [started] = result.records_of("run_started")
    identity = started["prepared_run_identity"]
    assert identity_bytes(identity) == bytes(identity["canonical_bytes"])


def test_the_reader_works_without_the_extension_module(run_directory):
    script = (
        "import sys; sys.modules['lumivar_chip8'] = None\n"
        "import lumivar\n"
        f"run = lumivar.open_run({str(run_directory)!r})\n"
        "stats = run.verify()\n"
        "print(stats['frames'].record_count, len(list(run.records('normalized_events'))))\n"
        "try:\n    lumivar.run(b'\\x12\\x00')\nexcept ImportError:\n    print('no module')\n"
    )
    output = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert output.split() == ["30", str(len(list(open_run(run_directory).records("normalized_events")))), "no",
                              "module"]


def test_the_writer_matches_the_recorder_record_for_record(tmp_path):
    keys = lumivar.KeySchedule().tap(5, 10, hold=3)
    published = publish_or_skip(tmp_path / "published", keys=keys, frames=30, observe="frames", run_id="painter")
    assert published.published_path == str(tmp_path / "published")
    run = open_run(published.published_path)
    run.verify()
    result, sink = record_run(keys)
    ours = write_run_directory(tmp_path / "ours", sink.records, sink.outputs, result.evidence_receipt,
                               DEFAULT_LIMITS)
    # The recorder writes each structure's members in their declared order; this writer has only the
    # records as Python received them (keys in byte order). So the segments must agree in size, framing
    # and every decoded record, not byte for byte.
    for path in sorted(Path(published.published_path).rglob("*.lmvseg")):
        mine = (ours / path.relative_to(published.published_path)).read_bytes()
        assert len(path.read_bytes()) == len(mine), path
        channel = channel_named(path.parent.name)
        index = int(path.stem.split("-")[1])
        theirs_segment = read_segment(path.read_bytes(), channel, index)
        mine_segment = read_segment(mine, channel, index)
        assert theirs_segment.records == mine_segment.records, path
        assert (theirs_segment.header, theirs_segment.footer) == (mine_segment.header, mine_segment.footer), path
        assert theirs_segment.blocks == mine_segment.blocks, path
    assert json.loads((ours / "manifest.json").read_text()) == run.manifest
    assert (ours / "recorder-receipt.json").read_text() == (Path(published.published_path)
                                                            / "recorder-receipt.json").read_text()


def test_a_published_run_verifies_and_reads_back(tmp_path):
    result = publish_or_skip(tmp_path / "run", frames=20, observe="trace", keep_records=True)
    run = open_run(tmp_path / "run")
    stats = run.verify()
    assert stats["normalized_events"].record_count == len(result.records_of("event"))
    assert list(run.records("normalized_events")) == result.records_of("event")
    assert run.recorder_receipt == result.recorder_receipt
