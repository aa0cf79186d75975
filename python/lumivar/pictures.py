"""Pictures of runs: a PNG of a final frame, an animated GIF of a run's frames,
a contact sheet of many runs."""

from __future__ import annotations

from collections.abc import Iterable, Sequence
from pathlib import Path

from PIL import Image, ImageDraw

from .framebuffer import HEIGHT, WIDTH, Framebuffer

__all__ = ["contact_sheet", "save_gif", "save_png"]

FRAMES_PER_SECOND = 60


def save_png(framebuffer: Framebuffer, path: str | Path, scale: int = 4) -> Path:
    """Write one picture as a PNG of 128 * scale by 64 * scale pixels."""
    return framebuffer.save_png(path, scale)


def save_gif(frames: Iterable[Framebuffer], path: str | Path, scale: int = 3, every: int = 2) -> Path:
    """Write an animated GIF of every ``every``-th frame, played at the
    machine's 60 frames per second (GIF delays come in hundredths of a second,
    so the delay is rounded to the nearest one, at least two)."""
    if every < 1:
        raise ValueError("every must be at least 1")
    images = [frame.to_image(scale) for position, frame in enumerate(frames) if position % every == 0]
    if not images:
        raise ValueError("there are no frames to animate")
    delay = max(20, round(every * 1000 / FRAMES_PER_SECOND / 10) * 10)
    path = Path(path)
    images[0].save(path, format="GIF", save_all=True, append_images=images[1:], duration=delay, loop=0)
    return path


def contact_sheet(framebuffers: Sequence[Framebuffer | None], labels: Sequence[str] | None = None,
                  columns: int = 4, scale: int = 2, margin: int = 6) -> Image.Image:
    """One image showing many runs' final frames in a grid, each with its label
    below it; a run without a framebuffer shows as an empty tile."""
    if not framebuffers:
        raise ValueError("a contact sheet needs at least one picture")
    if labels is not None and len(labels) != len(framebuffers):
        raise ValueError("give one label per picture")
    columns = max(1, min(columns, len(framebuffers)))
    rows = -(-len(framebuffers) // columns)
    tile_width, tile_height = WIDTH * scale, HEIGHT * scale
    label_height = 14 if labels is not None else 0
    cell_width, cell_height = tile_width + margin, tile_height + label_height + margin
    sheet = Image.new("RGB", (columns * cell_width + margin, rows * cell_height + margin), (40, 40, 48))
    draw = ImageDraw.Draw(sheet)
    for position, framebuffer in enumerate(framebuffers):
        x = margin + (position % columns) * cell_width
        y = margin + (position // columns) * cell_height
        if framebuffer is not None:
            sheet.paste(framebuffer.to_image(scale).convert("RGB"), (x, y))
        else:
            draw.rectangle((x, y, x + tile_width - 1, y + tile_height - 1), outline=(120, 40, 40))
        if labels is not None:
            draw.text((x, y + tile_height + 1), labels[position][: tile_width // 6], fill=(220, 220, 220))
    return sheet
