"""The command line: ``lumivar COMMAND ...`` or ``python -m lumivar COMMAND ...``.

  run ROM      run a ROM; print its summary, write a PNG, a GIF, a run directory
  verify DIR   check a published run directory
  show DIR     the manifest, receipts and record counts of a run directory
  frames DIR   an animated GIF of a run directory's frames
  diff A B     the first record where two runs differ (run directories or ROMs)
  batch ROM..  run many ROMs in worker processes, with PNGs and a contact sheet
"""

from __future__ import annotations

import argparse
import hashlib
import json
import sys
from collections.abc import Sequence
from dataclasses import replace
from pathlib import Path
from typing import Any

from . import demo
from .documents import OBSERVATION_PRESETS, PRESETS, KeySchedule, Observation
from .runs import DEFAULT_FRAMES, Job, execute_job, load_rom, make_job

__all__ = ["main"]

FAILURE, DIFFERENT = 1, 1


class CommandError(Exception):
    """A problem to print as one line, ending the command with status 2."""


# --- options ------------------------------------------------------------------------


def _run_options(parser: argparse.ArgumentParser, observe: str = "summary") -> None:
    group = parser.add_argument_group("run options")
    group.add_argument("--preset", choices=PRESETS, help="quirk preset (default chip8; demo: chip8)")
    group.add_argument("--speed", "--cycles-per-frame", dest="cycles_per_frame", type=int, metavar="N",
                       help="instructions per 60 Hz frame (default 12)")
    group.add_argument("--seed", type=int, default=0, help="machine seed (default 0)")
    group.add_argument("--frames", type=int, metavar="N", help=f"frame limit (default {DEFAULT_FRAMES})")
    group.add_argument("--steps", type=int, metavar="N", help="stop after N instructions")
    group.add_argument("--tap", action="append", default=[], metavar="KEY@FRAME[:HOLD]",
                       help="press KEY (0-f) at FRAME and release it HOLD frames later (default 1); repeatable")
    group.add_argument("--press", action="append", default=[], metavar="KEY@FRAME", help="press a key; repeatable")
    group.add_argument("--release", action="append", default=[], metavar="KEY@FRAME",
                       help="release a key; repeatable")
    group.add_argument("--observe", choices=tuple(OBSERVATION_PRESETS), default=observe,
                       help=f"what evidence to produce (default {observe}): "
                            + "; ".join(f"{name}: {text}" for name, text in OBSERVATION_PRESETS.items()))
    group.add_argument("--capability", action="append", default=[], metavar="ID",
                       help="also request this capability, e.g. lumivar.control_flow.motifs; repeatable")
    group.add_argument("--run-id", default="lumivar-run", help="the run's ID (default lumivar-run)")


def _keys(options: argparse.Namespace, extra_taps: Sequence[str] = ()) -> KeySchedule:
    try:
        return KeySchedule.parse([*options.tap, *extra_taps], options.press, options.release)
    except ValueError as error:
        raise CommandError(str(error)) from None


def _job(options: argparse.Namespace, rom: bytes, run_id: str | None = None, extra_taps: Sequence[str] = (),
         output_path: str | None = None, keep_records: bool = False, full_frames: bool = False,
         keys: KeySchedule | None = None) -> Job:
    observation = Observation.preset(options.observe)
    if full_frames:
        observation = replace(observation, frames="full")
    try:
        return make_job(
            rom,
            preset=options.preset or "chip8",
            cycles_per_frame=options.cycles_per_frame or 12,
            seed=options.seed,
            frames=DEFAULT_FRAMES if options.frames is None else options.frames,
            steps=options.steps,
            keys=keys if keys is not None else _keys(options, extra_taps),
            observe=observation,
            capabilities=options.capability,
            run_id=run_id or options.run_id,
            output_path=output_path,
            keep_records=keep_records,
        )
    except (TypeError, ValueError) as error:
        raise CommandError(str(error)) from None


def _execute(job: Job) -> Any:
    try:
        return execute_job(job)
    except ValueError as error:
        raise CommandError(f"the run was refused: {error}") from None


def _read_rom(path: str) -> bytes:
    try:
        return load_rom(path)
    except OSError as error:
        raise CommandError(f"cannot read ROM {path}: {error.strerror or error}") from None


# --- run ------------------------------------------------------------------------------


def _summary_lines(result: Any, name: str, rom: bytes, job: Job) -> list[str]:
    configuration = json.loads(job.configuration_json)["value"]["Map"]
    lines = [f"{name}: {len(rom)} bytes, sha256 {hashlib.sha256(rom).hexdigest()[:16]}, preset "
             f"{configuration['quirks']['Text']}, {configuration['cycles_per_frame']['Unsigned']} cycles/frame"]
    if result.status == "completed":
        boot = "booted" if result.boot_success else "did not boot"
        lines.append(f"  ended {result.termination} after {result.frames} frames and {result.cycles} cycles "
                     f"({boot})")
    else:
        lines.append(f"  {result.status}: {result.message}")
    counts = ", ".join(f"{kind} {count}" for kind, count in result.record_counts.items())
    lines.append(f"  evidence {result.evidence_status}: {counts}")
    for receipt in result.capability_receipts:
        value = result.outputs.get(receipt["id"])
        shown = "" if value is None or receipt["id"] == "chip8.framebuffer" else " " + _compact(value)
        lines.append(f"  {receipt['id']}: {receipt['status']}{shown}")
        if receipt.get("message"):
            lines.append(f"    {receipt['message']}")
    return lines


def _compact(value: Any) -> str:
    if isinstance(value, dict):
        return ", ".join(f"{key} {item}" for key, item in value.items() if key != "schema")
    return json.dumps(value)


def _publish(options: argparse.Namespace, job: Job) -> tuple[Any, str]:
    """Runs the job with its output path."""
    try:
        result = execute_job(job)
    except ValueError as error:
        raise CommandError(f"the run was refused: {error}") from None
    if result.published_path is None:
        reason = result.result["publication"].get("details", {}).get("reason", "not published")
        failure = result.result["recorder_finalization"]
        detail = failure.get("result", {}).get("message") or failure.get("result", {}).get("reason") or ""
        return result, f"run directory: not published: {reason}{': ' + detail if detail else ''}"
    from .rundir import VerificationError, open_run

    try:
        stats = open_run(result.published_path).verify()
    except VerificationError as error:
        return result, f"run directory: {result.published_path} (verification failed: {error})"
    segments = sum(value.segment_count for value in stats.values())
    return result, f"run directory: {result.published_path} (verified, {segments} segment files)"


def command_run(options: argparse.Namespace) -> int:
    if options.demo == bool(options.rom):
        raise CommandError("give a ROM file or --demo")
    if options.demo:
        rom, name = demo.DEMO_ROM, "demo"
        options.preset = options.preset or demo.DEMO_PRESET
        options.cycles_per_frame = options.cycles_per_frame or demo.DEMO_CYCLES_PER_FRAME
        options.frames = demo.DEMO_FRAMES if options.frames is None else options.frames
        keys = demo.demo_keys(options.frames) if not (options.tap or options.press or options.release) else None
    else:
        rom, name, keys = _read_rom(options.rom), options.rom, None
    if options.out and Path(options.out).exists():
        raise CommandError(f"{options.out} already exists; a run directory is published only at a new path")
    job = _job(options, rom, output_path=options.out, keep_records=bool(options.gif), full_frames=bool(options.gif),
               keys=keys)
    if options.out:
        result, note = _publish(options, job)
    else:
        result, note = _execute(job), None

    framebuffer = result.framebuffer
    if options.json:
        summary = result.summary()
        summary["rom"] = {"name": name, "bytes": len(rom), "sha256": hashlib.sha256(rom).hexdigest()}
        if options.png and framebuffer is not None:
            summary["png"] = str(framebuffer.save_png(options.png, options.scale))
        print(json.dumps(summary, indent=2))
    else:
        for line in _summary_lines(result, name, rom, job):
            print(line)
        if options.screen and framebuffer is not None:
            print("\n".join("  |" + row + "|" for row in framebuffer.to_text().splitlines()))
        if options.png:
            if framebuffer is None:
                print("PNG: not written; the run has no framebuffer output (observe summary or add "
                      "--capability chip8.framebuffer)")
            else:
                path = framebuffer.save_png(options.png, options.scale)
                resolution = "128x64" if framebuffer.hires else "64x32"
                print(f"PNG: {path} ({128 * options.scale}x{64 * options.scale}, {resolution} screen)")
    if options.gif:
        from .pictures import save_gif

        pictures = result.frame_pictures()
        if pictures:
            save_gif(pictures, options.gif, scale=max(1, options.scale - 1))
            if not options.json:
                print(f"GIF: {options.gif} ({len(pictures)} frames)")
    if note and not options.json:
        print(note)
    return 0 if result.status == "completed" else FAILURE


# --- run directories -------------------------------------------------------------------


def _open(path: str) -> Any:
    from .rundir import VerificationError, open_run

    try:
        return open_run(path)
    except VerificationError as error:
        raise CommandError(f"{path}: {error}") from None


def command_verify(options: argparse.Namespace) -> int:
    from .rundir import VerificationError

    status = 0
    for path in options.dirs:
        try:
            stats = _open(path).verify()
        except VerificationError as error:
            print(f"{path}: FAILED: {error}", file=sys.stderr)
            status = FAILURE
            continue
        except CommandError as error:
            print(f"FAILED: {error}", file=sys.stderr)
            status = FAILURE
            continue
        records = sum(value.record_count for value in stats.values())
        segments = sum(value.segment_count for value in stats.values())
        channels = ", ".join(f"{name} {value.record_count}" for name, value in stats.items()) or "no records"
        print(f"{path}: verified: {segments} segment files, {records} records ({channels})")
    return status


def command_show(options: argparse.Namespace) -> int:
    from .segments import CHANNELS

    run = _open(options.dir)
    manifest, evidence, recorder = run.manifest, run.evidence_receipt, run.recorder_receipt
    request = manifest.get("request", {})
    identity = manifest.get("prepared_run_identity") or {}
    artifact = identity.get("artifact_identity", {}).get("canonical_value")
    print(f"run {manifest.get('run_id')!r} on {manifest.get('machine_id')} ({manifest.get('machine_version')})")
    if artifact is not None:
        print(f"  ROM: {len(artifact)} bytes, sha256 {hashlib.sha256(bytes(artifact)).hexdigest()[:16]}")
    if identity:
        configuration = identity.get("configuration", {}).get("value", {}).get("Map", {})
        settings = ", ".join(f"{key} {next(iter(value.values()))}" for key, value in configuration.items())
        controls = identity.get("execution_controls", {})
        entries = identity.get("resolved_input_schedule", {}).get("entries", [])
        print(f"  configuration: {settings}")
        steps = controls.get("step_limit")
        print(f"  limits: {controls.get('frame_limit')} frames, "
              f"{'no step limit' if steps is None else f'{steps} steps'}; {len(entries)} scheduled key changes")
    events = request.get("normalized_events", {})
    capabilities = ", ".join(c["id"] for c in request.get("capabilities", [])) or "none"
    print(f"  observation: guarantee {request.get('guarantee')}, events {json.dumps(events.get('events'))}, "
          f"frames {request.get('frames', {}).get('capture')}, capabilities {capabilities}")
    print(f"  requested channels: {', '.join(manifest.get('requested_channels', [])) or 'none'}")
    print(f"evidence receipt: {evidence.get('status')}"
          + (f", failure: {evidence['failure']['message']}" if evidence.get("failure") else ""))
    for channel in evidence.get("channels", []):
        if channel.get("requested"):
            print(f"  {channel['channel']:<22} {channel['status']:<10} {channel['item_count']:>9} items "
                  f"{channel['logical_bytes']:>12} logical bytes")
    for capability in evidence.get("capabilities", []):
        print(f"  capability {capability['id']}: {capability['status']}")
    print(f"recorder receipt: {recorder.get('status')}, {recorder.get('segment_count')} segments, "
          f"{recorder.get('record_count')} records, {recorder.get('logical_bytes')} logical bytes, "
          f"{recorder.get('encoded_bytes')} encoded bytes, {recorder.get('file_count')} files")
    for channel in CHANNELS:
        paths = run.segment_paths(channel)
        if paths:
            stats = next((entry["stats"] for entry in recorder.get("channels", [])
                          if entry["channel"] == channel.name), {})
            print(f"  {channel.folder + '/':<14} {len(paths):>4} segment files, {stats.get('record_count', '?'):>9} "
                  f"records, {stats.get('block_count', '?')} blocks")
    return 0


def command_frames(options: argparse.Namespace) -> int:
    from .pictures import save_gif

    run = _open(options.dir)
    try:
        pictures = list(run.frames())
        save_gif(pictures, options.gif, scale=options.scale, every=options.every)
    except ValueError as error:
        raise CommandError(f"{options.dir}: {error}") from None
    print(f"GIF: {options.gif} ({len(pictures)} frames, one in {options.every} shown)")
    return 0


# --- diff -----------------------------------------------------------------------------


def command_diff(options: argparse.Namespace) -> int:
    from .compare import first_difference
    from .rundir import VerificationError

    paths = [Path(options.a), Path(options.b)]
    if all(path.is_dir() for path in paths):
        runs = [_open(str(path)) for path in paths]
    elif not any(path.is_dir() for path in paths):
        runs = []
        for label, path, taps in (("A", paths[0], options.tap_a), ("B", paths[1], options.tap_b)):
            job = _job(options, _read_rom(str(path)), run_id=f"diff-{label.lower()}", extra_taps=taps,
                       keep_records=True)
            result = _execute(job)
            print(f"{label}: {path}: {result.termination or result.status} after {result.frames} frames, "
                  f"{result.cycles} cycles, {sum(result.record_counts.values())} records")
            runs.append(result)
    else:
        raise CommandError("compare two run directories or two ROM files, not one of each")
    try:
        difference = first_difference(runs[0], runs[1])
    except VerificationError as error:
        raise CommandError(str(error)) from None
    if difference is None:
        print("the runs' evidence is identical")
        return 0
    print(f"first difference: {difference.describe()}")
    return DIFFERENT


# --- batch -----------------------------------------------------------------------------


def command_batch(options: argparse.Namespace) -> int:
    from .batch import evaluate
    from .pictures import contact_sheet

    out = Path(options.out)
    out.mkdir(parents=True, exist_ok=True)
    names: list[str] = []
    jobs = []
    for position, path in enumerate(options.roms):
        stem = Path(path).stem or f"rom{position}"
        name = stem if stem not in names else f"{stem}-{position}"
        names.append(name)
        jobs.append(_job(options, _read_rom(path), run_id=name))
    try:
        results = evaluate(jobs, workers=options.workers, progress=not options.quiet)
    except ValueError as error:
        raise CommandError(f"a run was refused: {error}") from None
    summary = []
    pictures = []
    for name, path, result in zip(names, options.roms, results):
        framebuffer = result.framebuffer
        pictures.append(framebuffer)
        png = None
        if framebuffer is not None:
            png = str(framebuffer.save_png(out / f"{name}.png", options.scale))
        entry = result.summary()
        entry.update(rom=path, png=png)
        summary.append(entry)
        if not options.json:
            ending = result.termination or f"{result.status}: {result.message}"
            print(f"{name:<24} {ending:<16} {result.frames or 0:>6} frames {result.cycles or 0:>10} cycles")
    (out / "summary.json").write_text(json.dumps(summary, indent=2) + "\n")
    sheet = out / "contact-sheet.png"
    contact_sheet(pictures, labels=names, columns=options.columns).save(sheet)
    if options.json:
        print(json.dumps(summary, indent=2))
    else:
        print(f"wrote {len(results)} PNGs, {out / 'summary.json'} and {sheet}")
    return 0


# --- entry point -------------------------------------------------------------------------


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="lumivar", description="Run CHIP-8 / SCHIP / XO-CHIP programs "
                                     "deterministically and read their evidence.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    run = commands.add_parser("run", help="run a ROM and print its summary")
    run.add_argument("rom", nargs="?", help="the ROM file")
    run.add_argument("--demo", action="store_true", help="run the bundled demo game with its key schedule")
    run.add_argument("--png", metavar="PATH", help="write the final screen as a PNG")
    run.add_argument("--gif", metavar="PATH", help="write every frame as an animated GIF (captures full frames)")
    run.add_argument("--scale", type=int, default=4, help="pixels per screen pixel in pictures (default 4)")
    run.add_argument("--out", metavar="DIR", help="also publish the run as a run directory at DIR (a new path)")
    run.add_argument("--json", action="store_true", help="print the summary as JSON")
    run.add_argument("--screen", action="store_true", help="print the final screen as text")
    _run_options(run)
    run.set_defaults(handler=command_run)

    verify = commands.add_parser("verify", help="verify published run directories")
    verify.add_argument("dirs", nargs="+", metavar="DIR")
    verify.set_defaults(handler=command_verify)

    show = commands.add_parser("show", help="show a run directory's manifest, receipts and counts")
    show.add_argument("dir", metavar="DIR")
    show.set_defaults(handler=command_show)

    frames = commands.add_parser("frames", help="write a run directory's frames as an animated GIF")
    frames.add_argument("dir", metavar="DIR")
    frames.add_argument("--gif", required=True, metavar="PATH")
    frames.add_argument("--scale", type=int, default=3)
    frames.add_argument("--every", type=int, default=2, help="show every N-th frame (default 2)")
    frames.set_defaults(handler=command_frames)

    diff = commands.add_parser("diff", help="the first record where two runs differ",
                               description="Compare two run directories, or run two ROMs with the same options "
                                           "(plus --tap-a / --tap-b for one side) and compare their evidence. "
                                           "Exit status 0 when identical, 1 when they differ.")
    diff.add_argument("a", metavar="A")
    diff.add_argument("b", metavar="B")
    diff.add_argument("--tap-a", action="append", default=[], metavar="KEY@FRAME[:HOLD]")
    diff.add_argument("--tap-b", action="append", default=[], metavar="KEY@FRAME[:HOLD]")
    _run_options(diff, observe="trace")
    diff.set_defaults(handler=command_diff)

    batch = commands.add_parser("batch", help="run many ROMs in worker processes")
    batch.add_argument("roms", nargs="+", metavar="ROM")
    batch.add_argument("--workers", type=int, default=None, help="worker processes (default: one per processor)")
    batch.add_argument("--out", required=True, metavar="DIR", help="folder for the PNGs, summary.json and the "
                                                                   "contact sheet")
    batch.add_argument("--scale", type=int, default=4)
    batch.add_argument("--columns", type=int, default=4, help="contact sheet columns (default 4)")
    batch.add_argument("--json", action="store_true", help="print the summary as JSON")
    batch.add_argument("--quiet", action="store_true", help="no progress bar")
    _run_options(batch)
    batch.set_defaults(handler=command_batch)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    options = build_parser().parse_args(argv)
    try:
        return options.handler(options)
    except CommandError as error:
        print(f"lumivar {options.command}: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
