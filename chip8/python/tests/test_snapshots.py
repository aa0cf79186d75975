"""Session snapshots as execute_prepared emits them: envelopes, snapshot text and payload."""

import hashlib
import json
import struct

import pytest

import lumivar_chip8
from documents import configuration, controls, key_entry, observation, schedule, text
from sinks import RecordingSink

# 200 ADD V0, 1; 202 ADD V1, 2; 204 JP 0x200
COUNTER = bytes([0x70, 0x01, 0x71, 0x02, 0x12, 0x00])
HALT_THIRD = bytes([0x60, 0x07, 0x61, 0x08, 0x00, 0xFD])  # LD V0, 7; LD V1, 8; EXIT

STATE_IMAGE_BYTES = 82_038
STATE_HEADER = b"LUMVCSNP" + bytes([0x01, 0x00, 0x68, 0x40, 0x01, 0x00])
OFFSET_V = 14 + 65_536
OFFSET_PC = 14 + 65_554
OFFSET_KEYPAD = 14 + 81_977

ENVELOPE_KEYS = ["arch", "byte_len", "bytes", "digest", "machine_version", "run_id", "schema", "sequence",
                 "state_schema", "step"]
PAYLOAD_MEMBERS = ["request_digest", "artifact", "bundle_version", "machine_version", "emulator_version", "variant",
                   "effective_seed", "initial_state_digest", "engine_state", "engine_cycle_count",
                   "engine_frame_count", "cycles_into_frame", "engine_evidence", "scheduled_inputs",
                   "next_scheduled_input", "event_projection_accumulator_active", "next_sequence", "lifecycle"]


def part(data):
    return struct.pack(">Q", len(data)) + data


def domain_hash(kind, *parts, raw=b""):
    """SHA-256 of the domain prefix, the kind and length-prefixed parts (raw bytes go after the first part)."""
    hasher = hashlib.sha256(part(b"lumivar.sha256.domain.v1") + part(kind.encode()))
    for index, data in enumerate(parts):
        hasher.update(part(data))
        if index == 0:
            hasher.update(raw)
    return list(hasher.digest())


def fingerprint(domain, document):
    canonical = json.dumps(document, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return domain_hash("lumivar.canonical_json.v1", domain.encode(), canonical.encode())


def run(rom=COUNTER, capture="final", events="none", frame_limit=3, step_limit=None, cycles_per_frame=12,
        sched=None, run_id="snap-run", preset="chip8", **extra):
    prepared = lumivar_chip8.prepare_run(
        rom,
        run_id,
        text(configuration(preset, cycles_per_frame)),
        text(sched),
        text(controls(frame_limit=frame_limit, step_limit=step_limit)),
        text(observation(events=events, snapshots=capture, **extra)),
    )
    sink = RecordingSink()
    result = lumivar_chip8.execute_prepared(prepared, [sink])
    assert result["machine_execution"]["status"] == "completed", result["machine_execution"]
    return sink, result


def envelopes(sink):
    return [record["record"] for record in sink.records if record["kind"] == "snapshot"]


def snapshot_text(envelope):
    return bytes(envelope["bytes"]).decode("ascii")


def payload(envelope):
    return json.loads(snapshot_text(envelope))["payload"]


def u16(image, offset):
    return image[offset] | image[offset + 1] << 8


def test_envelope_members_and_final_state_digest():
    sink, _ = run()
    [envelope] = envelopes(sink)
    assert list(envelope) == ENVELOPE_KEYS
    assert envelope["schema"] == {"id": "lumivar.snapshot", "version": {"major": 1, "minor": 0, "patch": 0}}
    assert envelope["state_schema"] == {"id": "chip8.session.snapshot", "version": {"major": 5, "minor": 0, "patch": 0}}
    assert envelope["arch"] == "chip8"
    assert envelope["machine_version"] == "chip8-family-semantics.v1"
    assert envelope["run_id"] == "snap-run"
    assert envelope["step"] == 36
    assert envelope["byte_len"] == len(envelope["bytes"])
    version = struct.pack(">HHH", 5, 0, 0)
    assert envelope["digest"] == domain_hash("lumivar.final_state.v1", b"chip8.session.snapshot",
                                             bytes(envelope["bytes"]), raw=version)


def test_snapshot_text_is_compact_json_in_member_order_with_a_recomputable_digest():
    sink, _ = run()
    snapshot = snapshot_text(envelopes(sink)[0])
    document = json.loads(snapshot)
    assert list(document) == ["format", "version", "payload", "payload_digest"]
    assert list(document["payload"]) == PAYLOAD_MEMBERS
    assert json.dumps(document, separators=(",", ":")) == snapshot
    assert document["format"] == "chip8.session.snapshot"
    assert document["version"] == 5
    digest = document["payload_digest"]
    assert digest["algorithm"] == "sha256"
    assert digest["value"] == fingerprint("lumivar.chip8.session-snapshot.payload.v5", document["payload"])


def test_payload_identity_members():
    sink, _ = run(preset="schip")
    body = payload(envelopes(sink)[0])
    assert body["artifact"] == {"byte_len": len(COUNTER),
                                "digest": {"algorithm": "sha256", "value": list(hashlib.sha256(COUNTER).digest())}}
    assert body["bundle_version"] == "0.1.0"
    assert body["machine_version"] == "chip8-family-semantics.v1"
    assert body["emulator_version"] == "chip8_core/0.1.0+lumivar-scheduled-input.v2.visual-ecology.v4"
    assert body["variant"] == "schip"
    evidence = {"common": {"cycles": 36, "frames": 3, "termination": "Timeout", "boot_success": True},
                "capabilities": []}
    assert body["engine_evidence"]["value"] == fingerprint("lumivar.chip8.engine-evidence", evidence)


@pytest.mark.parametrize("cycles", [7, 12, 29])
def test_engine_state_is_the_machine_state_image_at_that_cycle(cycles):
    sink, _ = run(capture={"every_steps": cycles}, frame_limit=3)
    image = payload(envelopes(sink)[0])["engine_state"]
    assert len(image) == STATE_IMAGE_BYTES
    assert bytes(image[:14]) == STATE_HEADER
    assert bytes(image[14 + 0x200:14 + 0x206]) == COUNTER
    runs = [(cycles - i + 2) // 3 for i in range(3)]  # how often each of the three instructions ran
    assert image[OFFSET_V:OFFSET_V + 2] == [runs[0] % 256, 2 * runs[1] % 256]
    assert u16(image, OFFSET_PC) == 0x200 + 2 * (cycles % 3)
    # The same machine as a run stopped by its step limit at that cycle.
    stopped, _ = run(step_limit=cycles)
    assert payload(envelopes(stopped)[0])["engine_state"] == image


def test_snapshot_after_a_frames_last_instruction_does_not_count_that_frame_yet():
    sink, _ = run(capture={"every_steps": 12}, events={"kinds": ["snapshot_captured"]})
    bodies = [payload(envelope) for envelope in envelopes(sink)]
    phases = [(b["engine_cycle_count"], b["engine_frame_count"], b["cycles_into_frame"], b["lifecycle"])
              for b in bodies]
    # The last frame the limit allows is counted: its snapshot follows frame_completed and ends the run.
    assert phases == [(12, 0, 12, "incremental"), (24, 1, 12, "incremental"), (36, 3, 0, "terminal")]


def test_cursor_lifecycle_and_sequence():
    sched = schedule(key_entry(0, 0, 3), key_entry(1, 1, 4), key_entry(2, 2, 3, False))
    sink, _ = run(capture={"every_steps": 10}, events="all", sched=sched)
    events = [record["record"] for record in sink.records if record["kind"] == "event"]
    captured = [event for event in events if event["kind"] == "snapshot_captured"]
    records = envelopes(sink)
    assert [envelope["step"] for envelope in records] == [10, 20, 30]
    bodies = [payload(envelope) for envelope in records]
    assert [b["next_scheduled_input"] for b in bodies] == [1, 2, 3]
    assert [b["lifecycle"] for b in bodies] == ["incremental"] * 3
    assert all(b["event_projection_accumulator_active"] for b in bodies)
    assert bodies[0]["scheduled_inputs"] == [
        {"ordinal": 0, "frame": 0, "key": 3, "active": True},
        {"ordinal": 1, "frame": 1, "key": 4, "active": True},
        {"ordinal": 2, "frame": 2, "key": 3, "active": False},
    ]
    for body, envelope, event in zip(bodies, records, captured):
        assert body["next_sequence"] == envelope["sequence"] == event["sequence"]
        extension = event["extensions"]["lumivar.snapshot"]
        assert extension["byte_len"] == envelope["byte_len"]
        assert extension["digest"] == {"algorithm": "sha256",
                                       "value": list(hashlib.sha256(bytes(envelope["bytes"])).digest())}
        assert event["step"] == envelope["step"]
    keypads = [u16(b["engine_state"], OFFSET_KEYPAD) for b in bodies]
    assert keypads == [0b1000, 0b11000, 0b10000]


def test_halted_run_records_terminal_snapshots():
    sink, _ = run(rom=HALT_THIRD, capture={"every_steps": 1})
    assert [payload(envelope)["lifecycle"] for envelope in envelopes(sink)] == ["incremental", "incremental",
                                                                              "terminal"]
    final, _ = run(rom=HALT_THIRD)
    [body] = [payload(envelope) for envelope in envelopes(final)]
    assert (body["lifecycle"], body["engine_cycle_count"], body["cycles_into_frame"]) == ("terminal", 3, 3)


def test_every_zero_steps_captures_nothing():
    sink, result = run(capture={"every_steps": 0})
    assert envelopes(sink) == []
    [channel] = [c for c in result["evidence_fulfillment"]["channels"] if c["channel"] == "snapshots"]
    assert (channel["requested"], channel["item_count"], channel["logical_bytes"]) == (True, 0, 0)


def test_snapshots_channel_counts_the_state_bytes():
    sink, result = run(capture={"every_steps": 9})
    records = envelopes(sink)
    assert len(records) == 4
    [channel] = [c for c in result["evidence_fulfillment"]["channels"] if c["channel"] == "snapshots"]
    assert channel["status"] == "complete"
    assert channel["item_count"] == 4
    assert channel["logical_bytes"] == sum(len(envelope["bytes"]) for envelope in records)


def test_snapshot_budget_stops_the_run():
    sink, result = run(capture={"every_steps": 9}, frame_limit=3)
    size = len(envelopes(sink)[0]["bytes"])
    prepared = lumivar_chip8.prepare_run(
        COUNTER, "snap-run", text(configuration("chip8", 12)), text(None), text(controls(frame_limit=3)),
        text(observation(snapshots={"every_steps": 9}, budgets={"max_snapshot_bytes": size + 10})))
    limited = lumivar_chip8.execute_prepared(prepared, [])
    assert limited["machine_execution"]["status"] != "completed"
    [channel] = [c for c in limited["evidence_fulfillment"]["channels"] if c["channel"] == "snapshots"]
    assert channel["item_count"] == 1


def test_identical_calls_give_identical_snapshots_and_the_run_id_changes_only_the_request_digest():
    sched = schedule(key_entry(0, 1, 7))
    first, _ = run(capture={"every_steps": 10}, sched=sched)
    again, _ = run(capture={"every_steps": 10}, sched=sched)
    other, _ = run(capture={"every_steps": 10}, sched=sched, run_id="another-run")
    assert [e["bytes"] for e in envelopes(first)] == [e["bytes"] for e in envelopes(again)]
    for mine, theirs in zip(envelopes(first), envelopes(other), strict=True):
        a, b = payload(mine), payload(theirs)
        assert a["request_digest"] != b["request_digest"]
        a.pop("request_digest")
        b.pop("request_digest")
        assert a == b


def test_oracle_ready_observation_runs():
    sink, result = run(capture="final", guarantee="oracle_ready", native=True, native_all=True)
    assert len(envelopes(sink)) == 1
    assert result["evidence_fulfillment"]["status"] == "complete"
    assert result["evidence_fulfillment"]["fulfilled_guarantee"] == "oracle_ready"


def test_a_run_without_frame_limit_is_refused_with_value_error():
    prepared = lumivar_chip8.prepare_run(COUNTER, "snap-run", text(configuration()), text(None),
                                         text(controls(frame_limit=None)), text(observation(snapshots="final")))
    with pytest.raises(ValueError, match="^CHIP-8 publication execution requires an explicit frame_limit$"):
        lumivar_chip8.execute_prepared(prepared, [])
