"""Pictures: PNG sizes and colours, GIF frames and timing, contact sheets."""

import numpy as np
import pytest
from PIL import Image

from lumivar import Framebuffer
from lumivar.framebuffer import PALETTE
from lumivar.pictures import contact_sheet, save_gif, save_png


def picture(lit):
    planes = np.zeros((2, 64, 128), dtype=np.uint8)
    for plane, row, column in lit:
        planes[plane, row, column] = 1
    return Framebuffer(planes)


def test_png_colours_each_plane_combination(tmp_path):
    path = save_png(picture([(0, 0, 1), (1, 0, 2), (0, 0, 3), (1, 0, 3)]), tmp_path / "p.png", scale=2)
    with Image.open(path) as image:
        assert image.size == (256, 128)
        rgb = image.convert("RGB")
        assert [rgb.getpixel((2 * column, 0)) for column in range(4)] == list(PALETTE)
    assert picture([(0, 0, 1)]).hires and not picture([]).hires


def test_gif_keeps_every_nth_frame_at_machine_speed(tmp_path):
    frames = [picture([(0, 10, n)]) for n in range(9)]
    path = save_gif(frames, tmp_path / "a.gif", scale=1, every=3)
    with Image.open(path) as image:
        assert image.n_frames == 3 and image.size == (128, 64)
        assert image.info["duration"] == 50
    with pytest.raises(ValueError, match="no frames"):
        save_gif([], tmp_path / "b.gif")


def test_contact_sheet_grid_and_empty_tiles():
    sheet = contact_sheet([picture([]), None, picture([(0, 5, 5)])], labels=["a", "b", "c"], columns=2, scale=1)
    assert sheet.size == (2 * (128 + 6) + 6, 2 * (64 + 14 + 6) + 6)
    assert sheet.getpixel((6 + 5, 6 + (64 + 14 + 6) + 5)) == PALETTE[1]  # third tile: second row
    with pytest.raises(ValueError, match="one label per picture"):
        contact_sheet([picture([])], labels=[])


def test_frame_exports_of_the_wrong_size_are_refused():
    with pytest.raises(ValueError, match="16384 bytes, not 3"):
        Framebuffer.from_bytes(b"abc")
    assert Framebuffer.from_bytes(bytes(16384)) == Framebuffer.from_bytes([0] * 16384)
