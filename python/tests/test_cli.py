"""The command line end to end, as a user runs it."""

import json
import subprocess
import sys
from pathlib import Path

import pytest
from PIL import Image

import lumivar
from conftest import publish_or_skip, write_directory
from lumivar.demo import DEMO_ROM
from roms import HIRES_GLYPH, KEY_PAINTER


def cli(*args, check_status=0, cwd=None):
    completed = subprocess.run([sys.executable, "-m", "lumivar", *map(str, args)], capture_output=True, text=True,
                               cwd=cwd)
    assert completed.returncode == check_status, completed.stdout + completed.stderr
    return completed


@pytest.fixture
def roms(tmp_path):
    paths = {}
    for name, rom in (("painter", KEY_PAINTER), ("hires", HIRES_GLYPH), ("demo", DEMO_ROM)):
        paths[name] = tmp_path / f"{name}.ch8"
        paths[name].write_bytes(rom)
    return paths


def test_run_prints_a_summary_and_writes_a_png(roms, tmp_path):
    output = cli("run", roms["painter"], "--speed", "100", "--frames", "12", "--tap", "5@3:2", "--png",
                 tmp_path / "painter.png", "--screen").stdout
    lines = output.splitlines()
    assert lines[0].startswith(f"{roms['painter']}: {len(KEY_PAINTER)} bytes, sha256 ")
    assert lines[1] == "  ended Timeout after 12 frames and 1200 cycles (booted)"
    assert "  chip8.input_summary: fulfilled distinct_inputs 1, values 2" in lines
    assert f"PNG: {tmp_path / 'painter.png'} (512x256, 64x32 screen)" in lines
    with Image.open(tmp_path / "painter.png") as image:
        assert image.format == "PNG" and image.size == (512, 256)


def test_run_as_json_with_a_high_resolution_png(roms, tmp_path):
    output = cli("run", roms["hires"], "--frames", "3", "--json", "--png", tmp_path / "hires.png", "--scale", "2")
    summary = json.loads(output.stdout)
    assert summary["termination"] == "Timeout" and summary["frames"] == 3
    assert summary["rom"]["bytes"] == len(HIRES_GLYPH) and summary["png"] == str(tmp_path / "hires.png")
    assert summary["capabilities"]["chip8.framebuffer"] == "fulfilled"
    assert lumivar.run(HIRES_GLYPH, frames=3).summary()["outputs"] == summary["outputs"]
    with Image.open(tmp_path / "hires.png") as image:
        assert image.size == (256, 128)


def test_the_demo_with_a_gif_and_a_run_directory(tmp_path):
    output = cli("run", "--demo", "--gif", tmp_path / "demo.gif", "--out", tmp_path / "demo-run", "--frames",
                 "60").stdout
    assert output.startswith("demo: ") and "ended Timeout after 60 frames" in output
    assert "GIF: " + str(tmp_path / "demo.gif") + " (60 frames)" in output
    with Image.open(tmp_path / "demo.gif") as image:
        assert image.n_frames > 1 and image.size == (384, 192)
    last = output.splitlines()[-1]
    if "publishing is unavailable" in last:
        assert not (tmp_path / "demo-run").exists()
    else:
        assert last.startswith(f"run directory: {tmp_path / 'demo-run'} (verified, ")


def test_run_errors(roms, tmp_path):
    assert "cannot read ROM" in cli("run", tmp_path / "missing.ch8", check_status=2).stderr
    assert "give a ROM file or --demo" in cli("run", check_status=2).stderr
    assert "cannot read key change 'x'" in cli("run", roms["painter"], "--tap", "x", check_status=2).stderr
    refused = cli("run", roms["painter"], "--frames", "5", "--tap", "1@9", check_status=2).stderr
    assert "the run was refused: CHIP-8 input chip8.key.1 targets frame 9, outside frame limit 5" in refused
    (tmp_path / "taken").mkdir()
    assert "already exists" in cli("run", roms["painter"], "--out", tmp_path / "taken", check_status=2).stderr


def test_verify_show_and_frames_on_a_run_directory(tmp_path):
    run = write_directory(tmp_path / "run", keys=lumivar.KeySchedule().tap(5, 10, hold=3))
    verified = cli("verify", run).stdout
    assert verified.startswith(f"{run}: verified: ") and "frames 30" in verified
    shown = cli("show", run).stdout
    assert shown.startswith("run 'painter' on chip8 (chip8-python-bundle)")
    assert "evidence receipt: complete" in shown and "2 scheduled key changes" in shown
    [frames_line] = [line for line in shown.splitlines() if line.startswith("  frames/")]
    assert frames_line.split() == ["frames/", "5", "segment", "files,", "30", "records,", "30", "blocks"]
    cli("frames", run, "--gif", tmp_path / "run.gif", "--every", "3")
    with Image.open(tmp_path / "run.gif") as image:
        assert image.n_frames >= 2

    (run / "frames" / "segment-000004.lmvseg").unlink()
    failed = cli("verify", run, check_status=1)
    assert failed.stderr.startswith(f"{run}: FAILED: frames/segment-000004.lmvseg: is missing")
    assert "not a run directory" in cli("show", tmp_path / "nowhere", check_status=2).stderr


def test_diff_of_two_run_directories_and_of_two_rom_runs(roms, tmp_path):
    a = write_directory(tmp_path / "a", keys=lumivar.KeySchedule().tap(5, 10), observe="trace", frames=20, run_id="a")
    b = write_directory(tmp_path / "b", keys=lumivar.KeySchedule().tap(5, 11), observe="trace", frames=20, run_id="b")
    differs = cli("diff", a, b, check_status=1).stdout
    assert differs.startswith("first difference: normalized_events record ")
    assert "identical" in cli("diff", a, a).stdout

    differs = cli("diff", roms["demo"], roms["demo"], "--speed", "40", "--frames", "30", "--tap-a", "6@20",
                  "--tap-b", "6@21", check_status=1).stdout.splitlines()
    assert differs[0].startswith(f"A: {roms['demo']}: Timeout after 30 frames, 1200 cycles")
    assert differs[2].startswith("first difference: normalized_events record ") and "input_applied" in differs[2]
    same = cli("diff", roms["demo"], roms["demo"], "--frames", "10", "--observe", "frames").stdout
    assert same.splitlines()[-1] == "the runs' evidence is identical"
    assert "not one of each" in cli("diff", a, roms["demo"], check_status=2).stderr


def test_batch_writes_pictures_a_summary_and_a_contact_sheet(roms, tmp_path):
    out = tmp_path / "batch"
    output = cli("batch", roms["painter"], roms["hires"], roms["demo"], roms["painter"], "--workers", "2", "--out",
                 out, "--frames", "20", "--quiet").stdout
    assert output.splitlines()[-1] == f"wrote 4 PNGs, {out / 'summary.json'} and {out / 'contact-sheet.png'}"
    summary = json.loads((out / "summary.json").read_text())
    assert [entry["run_id"] for entry in summary] == ["painter", "hires", "demo", "painter-3"]
    assert all(Path(entry["png"]).is_file() for entry in summary)
    with Image.open(out / "contact-sheet.png") as sheet:
        assert sheet.size == (4 * (256 + 6) + 6, 128 + 14 + 6 + 6)


def test_console_script_is_installed_with_the_package():
    script = Path(sys.executable).parent / "lumivar"
    if not script.exists():
        pytest.skip("the lumivar console script is installed only by pip")
    completed = subprocess.run([script, "--help"], capture_output=True, text=True, check=True)
    assert "run" in completed.stdout and "batch" in completed.stdout


def test_command_line_on_a_published_run(tmp_path):
    publish_or_skip(tmp_path / "run", frames=20, observe="frames", keys=lumivar.KeySchedule().tap(5, 4))
    assert "verified" in cli("verify", tmp_path / "run").stdout
    assert "evidence receipt: complete" in cli("show", tmp_path / "run").stdout
    cli("frames", tmp_path / "run", "--gif", tmp_path / "run.gif")
    publish_or_skip(tmp_path / "other", frames=20, observe="frames", keys=lumivar.KeySchedule().tap(5, 5))
    assert cli("diff", tmp_path / "run", tmp_path / "other", check_status=1).stdout.startswith("first difference")
    rom = tmp_path / "painter.ch8"
    rom.write_bytes(KEY_PAINTER)
    output = cli("run", rom, "--frames", "10", "--out", tmp_path / "cli-run").stdout
    assert f"run directory: {tmp_path / 'cli-run'} (verified, " in output


def test_the_api_example_runs():
    example = Path(__file__).resolve().parents[2] / "tools" / "demo.py"
    output = subprocess.run([sys.executable, example], capture_output=True, text=True, check=True).stdout
    assert output.startswith("run: Timeout after 360 frames, 14400 cycles; evidence complete")
    assert "gives the same result" in output and output.splitlines()[-1].startswith("batch of 8 in 2 processes")
