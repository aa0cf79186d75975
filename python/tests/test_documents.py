"""Document builders: the JSON they write, the identities it prepares, their errors."""

import json

import pytest

import lumivar
import lumivar_chip8
from lumivar import CapabilityRequest, Configuration, Controls, KeySchedule, Observation
from roms import KEY_PAINTER

V1 = {"major": 1, "minor": 0, "patch": 0}


def key_entry(ordinal, frame, key, pressed):
    return {"ordinal": ordinal, "coordinate": {"kind": "frame", "value": {"frame": frame}},
            "input_id": f"chip8.key.{key}", "payload": {"schema": {"id": "chip8.input.key", "version": V1},
                                                        "value": {"Bool": pressed}}}


def observation(**members):
    document = {
        "schema_version": {"major": 2, "minor": 1, "patch": 0}, "guarantee": "summary",
        "normalized_events": {"events": "none", "access_detail": "none", "state_diffs": False},
        "capabilities": [], "native_evidence": {"enabled": False, "all": False, "kinds": []},
        "frames": {"capture": "none"}, "snapshots": {"capture": "none"},
        "input_value_evidence": {"enabled": False}, "budgets": {}, "overflow": "fail",
    }
    document.update(members)
    return document


def capability(identifier):
    return {"id": identifier, "required": True, "parameters": None}


HAND_WRITTEN = [
    (Configuration(), {"schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0,
                                                                                   "patch": 0}},
                       "value": {"Map": {"quirks": {"Text": "chip8"}, "cycles_per_frame": {"Unsigned": 12},
                                         "machine_seed": {"Unsigned": 0}}}}),
    (Configuration("schip", 20, 7), {"schema": {"id": "chip8.machine_configuration",
                                                "version": {"major": 2, "minor": 0, "patch": 0}},
                                     "value": {"Map": {"quirks": {"Text": "schip"},
                                                       "cycles_per_frame": {"Unsigned": 20},
                                                       "machine_seed": {"Unsigned": 7}}}}),
    (KeySchedule().tap(5, 10, hold=3).press("a", 12).release("chip8.key.a", 14),
     {"schema": {"id": "lumivar.input_schedule", "version": V1},
      "entries": [key_entry(0, 10, "5", True), key_entry(1, 13, "5", False), key_entry(2, 12, "a", True),
                  key_entry(3, 14, "a", False)]}),
    (Controls(frame_limit=30, step_limit=500), {"frame_limit": 30, "step_limit": 500, "bundle_limits": []}),
    (Observation(), observation()),
    (Observation.preset("summary"), observation(
        capabilities=[capability("chip8.framebuffer"), capability("chip8.execution_summary"),
                      capability("chip8.coverage"), capability("chip8.input_summary")],
        native_evidence={"enabled": True, "all": False,
                         "kinds": ["chip8.framebuffer", "chip8.execution_summary", "chip8.coverage"]},
        input_value_evidence={"enabled": True})),
    (Observation(events="lifecycle", capabilities=["chip8.visual_trajectory_motifs"]), observation(
        normalized_events={"events": {"kinds": ["run_started", "display_write", "input_sampled", "frame_completed",
                                                "run_halted", "run_crashed"]},
                           "access_detail": "none", "state_diffs": False},
        capabilities=[capability("chip8.visual_trajectory_motifs")], frames={"capture": "hashes"})),
    (Observation(events="effects", frames="full", capabilities=[CapabilityRequest("lumivar.control_flow.motifs",
                                                                                  required=False)]),
     observation(normalized_events={"events": "instructions", "access_detail": "none", "state_diffs": False},
                 capabilities=[{"id": "lumivar.control_flow.motifs", "required": False, "parameters": None}],
                 frames={"capture": "full"})),
    (Observation(native=True, native_all=True, capabilities=["chip8.coverage"], budgets={"max_frame_bytes": 64},
                 overflow="allow_incomplete"),
     observation(native_evidence={"enabled": True, "all": True, "kinds": []}, capabilities=[capability(
         "chip8.coverage")], budgets={"max_frame_bytes": 64}, overflow="allow_incomplete")),
]


@pytest.mark.parametrize(("built", "expected"), HAND_WRITTEN)
def test_built_documents_equal_hand_written_ones(built, expected):
    assert built.document() == expected
    assert json.loads(built.to_json()) == expected


def started_record(documents):
    sink = lumivar.CollectingSink()
    prepared = lumivar_chip8.prepare_run(KEY_PAINTER, "identity", *documents)
    lumivar_chip8.execute_prepared(prepared, [sink])
    [started] = sink.of_kind("run_started")
    return started


@pytest.mark.parametrize("observation_document", [case for case in HAND_WRITTEN if isinstance(case[0], Observation)])
def test_built_and_hand_written_documents_prepare_the_same_identity(observation_document):
    built_observation, hand_observation = observation_document
    keys = HAND_WRITTEN[2]
    built = (Configuration("schip", 20, 7).to_json(), keys[0].to_json(), Controls(frame_limit=30).to_json(),
             built_observation.to_json())
    hand = (json.dumps(HAND_WRITTEN[1][1]), json.dumps(keys[1]),
            json.dumps({"frame_limit": 30, "step_limit": None, "bundle_limits": []}), json.dumps(hand_observation))
    built_start, hand_start = started_record(built), started_record(hand)
    assert built_start["prepared_run_identity"] == hand_start["prepared_run_identity"]
    assert built_start["prepared_observation_id"] == hand_start["prepared_observation_id"]
    assert built_start == hand_start


@pytest.mark.parametrize("identifier", list(lumivar.CAPABILITIES))
def test_each_capability_alone_turns_on_what_it_needs(identifier):
    result = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=5, observe=Observation(capabilities=[identifier]),
                         keys=KeySchedule().tap(3, 1))
    assert [(receipt["id"], receipt["status"]) for receipt in result.capability_receipts] == [
        (identifier, "fulfilled")]
    assert identifier in result.outputs


@pytest.mark.parametrize(("make", "message"), [
    (lambda: Configuration("CHIP8"), "unknown quirks preset 'CHIP8'; expected one of chip8, chip48, vip, schip, "
                                     "xochip"),
    (lambda: Configuration(cycles_per_frame=0), "cycles_per_frame must be from 1 to 4294967295, not 0"),
    (lambda: Configuration(machine_seed=2**63), "machine_seed must be from 0 to 9223372036854775807"),
    (lambda: KeySchedule().press(16, 0), "key must be from 0 to 15, not 16"),
    (lambda: KeySchedule().press("g", 0), "unknown key 'g'; expected 0-9 or a-f"),
    (lambda: KeySchedule().tap(1, 0, hold=0), "hold must be from 1 to"),
    (lambda: KeySchedule().press(1, -1), "frame must be from 0 to"),
    (lambda: Observation.preset("everything"), "unknown observation preset 'everything'; expected one of none, "
                                               "summary, frames, trace"),
    (lambda: Observation(frames="all"), "unknown frame capture 'all'; expected one of none, hashes, full"),
    (lambda: Observation(budgets={"max_frames": 1}), "unknown budget 'max_frames'"),
    (lambda: KeySchedule.parse(taps=["5"]), "cannot read key change '5'; expected KEY@FRAME[:HOLD]"),
    (lambda: KeySchedule.parse(presses=["5@3:2"]), "cannot read key change '5@3:2'; expected KEY@FRAME,"),
])
def test_builder_errors_name_the_valid_choices(make, message):
    with pytest.raises(ValueError) as caught:
        make()
    assert str(caught.value).startswith(message)


def test_command_line_key_texts():
    schedule = KeySchedule.parse(taps=["5@10", "f@20:4"], presses=["0@1"], releases=["0@2"])
    assert [(c.ordinal, c.frame, c.key, c.pressed) for c in schedule.changes] == [
        (0, 10, 5, True), (1, 11, 5, False), (2, 20, 15, True), (3, 24, 15, False), (4, 1, 0, True),
        (5, 2, 0, False)]
    assert schedule.last_frame == 24


def test_a_document_prepare_run_refuses_raises_its_message():
    with pytest.raises(ValueError, match="unknown field"):
        lumivar_chip8.prepare_run(KEY_PAINTER, "r", json.dumps({
            "schema": {"id": "chip8.machine_configuration", "version": {"major": 2, "minor": 0, "patch": 0}},
            "value": {"Map": {"colour": {"Text": "red"}}}}), "null", "null", "null")
    with pytest.raises(ValueError, match="capability is not declared"):
        lumivar.run(KEY_PAINTER, frames=2, capabilities=["chip8.colour_histogram"])
