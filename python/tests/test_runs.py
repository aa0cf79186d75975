"""run() and its result: the same values as execute_prepared, the framebuffer, the sinks."""

import pickle

import numpy as np
import pytest

import lumivar
import lumivar_chip8
from lumivar import Configuration, Controls, KeySchedule, Observation
from roms import HALT, HIRES_GLYPH, INVALID, KEY_PAINTER, LOOP

TRACE_KINDS = ("event", "native_evidence", "input_value_evidence", "frame")


def direct(rom, keys, observation, frames, cycles_per_frame=100):
    """The same run through the module's two calls and a collecting sink."""
    sink = lumivar.CollectingSink()
    prepared = lumivar_chip8.prepare_run(rom, "direct", Configuration(cycles_per_frame=cycles_per_frame).to_json(),
                                         keys.to_json(), Controls(frame_limit=frames).to_json(),
                                         observation.to_json())
    return lumivar_chip8.execute_prepared(prepared, [sink]), sink


@pytest.mark.parametrize(("rom", "observe"), [
    (KEY_PAINTER, "summary"), (KEY_PAINTER, "trace"), (KEY_PAINTER, "frames"), (HALT, "summary"),
    (INVALID, "trace"), (LOOP, "none"),
])
def test_run_gives_the_values_of_execute_prepared(rom, observe):
    keys = KeySchedule().tap(7, 2, hold=2).press(1, 4)
    observation = Observation.preset(observe)
    expected, sink = direct(rom, keys, observation, frames=8)
    result = lumivar.run(rom, cycles_per_frame=100, frames=8, keys=keys, observe=observation, run_id="direct",
                         keep_records=True)
    assert result.result == expected
    common = expected["machine_execution"]["result"]["common"]
    assert (result.termination, result.cycles, result.frames, result.boot_success) == (
        common["termination"], common["cycles"], common["frames"], common["boot_success"])
    assert result.evidence_receipt == expected["evidence_fulfillment"]
    assert result.capability_receipts == sink.receipts
    delivered = {output["schema"]["id"]: output["value"] for output in sink.outputs}
    if "chip8.framebuffer" in delivered:
        assert type(result.outputs["chip8.framebuffer"]["bytes"]) is bytes
        delivered["chip8.framebuffer"]["bytes"] = bytes(delivered["chip8.framebuffer"]["bytes"])
    assert result.outputs == delivered
    assert result.records == sink.records
    for kind in TRACE_KINDS:
        assert result.records_of(kind) == sink.of_kind(kind)
    assert sum(result.record_counts.values()) == len(sink.records)
    assert result.recorder_receipt is None and result.published_path is None


def test_capability_outputs_as_attributes():
    keys = KeySchedule().tap(5, 1, hold=2).tap(5, 4)
    result = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=10, keys=keys, observe="trace")
    assert result.ok
    assert result.termination == "Timeout" and result.frames == 10 and result.cycles == 1000
    assert result.coverage["unique_pcs"] > 10
    assert set(result.execution_summary) == {"rom_hash", "draw_count", "collision_count", "input_opcode_count"}
    assert result.input_summary == {"values": 4, "distinct_inputs": 1}
    assert result.control_flow_motifs["schema"] == "bounded_control_flow_motifs"
    assert result.visual_motifs["frame_events"] == 10
    assert set(result.motifs) == {"control_flow", "visual"}
    assert result.records is None
    with pytest.raises(ValueError, match="keep_records=True"):
        result.records_of("event")


def test_outputs_that_were_not_requested_are_none():
    result = lumivar.run(LOOP, frames=2, observe="none")
    assert result.framebuffer is None and result.coverage is None and result.motifs == {}
    assert result.record_counts == {"run_started": 1, "run_finished": 1, "evidence_receipt": 1}


def test_framebuffer_of_a_low_resolution_screen():
    # KEY_PAINTER draws glyph 0 at x = frame number, y = 8; after one frame it
    # is the glyph at (0, 8), each lit logical pixel a 2 x 2 block.
    result = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=1)
    framebuffer = result.framebuffer
    assert not framebuffer.hires
    assert framebuffer.planes.shape == (2, 64, 128) and framebuffer.array.shape == (32, 64)
    glyph_zero = ["####", "#  #", "#  #", "#  #", "####"]
    rows = framebuffer.to_text().splitlines()
    assert [row[:4] for row in rows[8:13]] == glyph_zero
    assert framebuffer.lit == 14 * 4
    assert not framebuffer.planes[1].any()
    physical = framebuffer.pixels
    assert np.array_equal(physical[::2, ::2], framebuffer.array) and np.array_equal(physical[1::2, 1::2],
                                                                                    framebuffer.array)


def test_framebuffer_of_a_high_resolution_screen():
    framebuffer = lumivar.run(HIRES_GLYPH, frames=2).framebuffer
    assert framebuffer.hires and framebuffer.array.shape == (64, 128)
    assert framebuffer.to_text().splitlines()[1][3:7] == "####"
    image = framebuffer.to_image(scale=3)
    assert image.size == (384, 192)
    assert image.getpixel((3 * 3, 1 * 3)) == 1 and image.getpixel((0, 0)) == 0


def test_results_pickle_and_compare_by_value():
    result = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=3, keep_records=True)
    copy = pickle.loads(pickle.dumps(result))
    assert copy == result and copy.framebuffer == result.framebuffer
    again = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=3, keep_records=True)
    assert again == result


def test_extra_sinks_see_the_run_and_a_raising_one_is_reported():
    counting, collecting = lumivar.CountingSink(), lumivar.CollectingSink()
    result = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=4, observe="frames",
                         sinks=[counting, collecting])
    assert counting.counts == result.record_counts
    assert counting.total == len(collecting.records) and counting.outputs == len(result.outputs)
    assert counting.receipts == len(result.capability_receipts) == len(collecting.receipts)

    class Refusing(lumivar.Sink):
        def emit_batch(self, records):
            if any(record["kind"] == "frame" for record in records):
                raise RuntimeError("disk full")

    refused = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=4, observe="frames", sinks=[Refusing()])
    assert refused.status == "interrupted_by_evidence_failure" and not refused.ok
    assert refused.termination is None and "RuntimeError: disk full" in refused.message
    assert refused.result["python_sink_delivery"]["failure"]["exception_message"] == "RuntimeError: disk full"


def test_the_base_sink_accepts_every_call():
    sink = lumivar.Sink()
    lumivar_chip8.execute_prepared(lumivar.make_job(KEY_PAINTER, frames=2, observe="trace").prepare(), [sink])


def test_frame_pictures_need_full_frames():
    result = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=3, observe="frames", keep_records=True)
    pictures = result.frame_pictures()
    assert len(pictures) == 3 and pictures[-1] == result.framebuffer
    hashed = lumivar.run(KEY_PAINTER, cycles_per_frame=100, frames=3, observe="trace", keep_records=True)
    with pytest.raises(ValueError, match="frame hashes only"):
        hashed.frame_pictures()


def test_rom_from_a_file_and_a_step_limit(tmp_path):
    path = tmp_path / "painter.ch8"
    path.write_bytes(KEY_PAINTER)
    result = lumivar.run(path, steps=25, frames=100)
    assert (result.termination, result.cycles) == ("step_limit", 25)


def test_a_schedule_beyond_the_frame_limit_is_refused():
    with pytest.raises(ValueError, match="outside frame limit 5"):
        lumivar.run(KEY_PAINTER, frames=5, keys=KeySchedule().tap(1, 4, hold=3))
