/*
 * Checks the display through its logical picture and its raw bytes: clipped and wrapped sprites,
 * coordinate wrap, the wide form, plane selection, the resolution switch, every scroll in both
 * resolutions, and the export layout. Each test starts from a default display. Some set hires or
 * plane_mask directly instead of calling set_resolution, so pixels drawn earlier stay where they
 * are.
 */
#include "chip8_core/machine/display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chip8 {
namespace {

// The logical picture of one plane as text rows ('#' on, '.' off), read through
// each low-resolution block's top-left pixel.
std::vector<std::string> picture(const Chip8Display& d, std::size_t plane = 0) {
  // Only each block's top-left byte is read, the same rule the display's own reads follow.
  const std::size_t scale = d.hires ? 1 : 2;
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < d.logical_height(); ++r) {
    std::string row;
    for (std::size_t c = 0; c < d.logical_width(); ++c) {
      row += d.planes[plane][r * scale * kDisplayColumns + c * scale] ? '#' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

std::size_t lit_physical(const Chip8Display& d, std::size_t plane) {
  std::size_t count = 0;
  // Counts physical bytes, so one low-resolution logical pixel adds 4.
  for (const auto b : d.planes[plane]) count += b;
  return count;
}

bool blocks_uniform(const Chip8Display& d, std::size_t plane) {
  for (std::size_t r = 0; r < kDisplayRows; r += 2) {
    for (std::size_t c = 0; c < kDisplayColumns; c += 2) {
      const auto* p = &d.planes[plane][r * kDisplayColumns + c];
      // Any 2 x 2 block whose four bytes disagree fails, which is the state low-resolution writes
      // restore.
      if (p[0] != p[1] || p[0] != p[kDisplayColumns] || p[0] != p[kDisplayColumns + 1]) return false;
    }
  }
  return true;
}

// Fifteen rows of eight lit pixels.
const std::vector<std::uint8_t> kFullRows(15, 0xFF);

TEST(DisplayDraw, ClippedSpriteAtTheCornerKeepsOnlyTheVisiblePart) {
  Chip8Display d;
  // At (60, 28) in low resolution only columns 60-63 and rows 28-31 lie on screen, a 4 x 4 corner.
  d.draw_sprite(60, 28, 15, kFullRows, /*clip_sprites=*/true);
  const auto rows = picture(d);
  for (std::size_t r = 0; r < 32; ++r) {
    const std::string expected = r >= 28 ? std::string(60, '.') + "####" : std::string(64, '.');
    EXPECT_EQ(rows[r], expected) << r;
  }
}

TEST(DisplayDraw, UnclippedSpriteWrapsColumnsButNeverRows) {
  Chip8Display d;
  // Columns 64-67 wrap to 0-3, while rows past 31 are still dropped.
  d.draw_sprite(60, 28, 15, kFullRows, /*clip_sprites=*/false);
  const auto rows = picture(d);
  for (std::size_t r = 0; r < 32; ++r) {
    const std::string expected = r >= 28 ? "####" + std::string(56, '.') + "####" : std::string(64, '.');
    EXPECT_EQ(rows[r], expected) << r;
  }
}

TEST(DisplayDraw, CoordinatesWrapOntoTheScreenBeforeDrawing) {
  Chip8Display d;
  const std::vector<std::uint8_t> dot{0x80};
  d.draw_sprite(200, 40, 1, dot, true);  // 200 mod 64 = 8, 40 mod 32 = 8
  EXPECT_EQ(picture(d)[8][8], '#');
  EXPECT_EQ(lit_physical(d, 0), 4u);
  // Setting hires directly keeps the earlier block, which does not overlap physical (72, 6).
  d.hires = true;
  d.draw_sprite(200, 70, 1, dot, true);  // 200 mod 128 = 72, 70 mod 64 = 6
  EXPECT_EQ(d.planes[0][6 * 128 + 72], 1);
}

TEST(DisplayDraw, WideSpriteInLowResolutionCoversThirtyTwoPhysicalPixels) {
  Chip8Display d;
  const std::vector<std::uint8_t> solid(32, 0xFF);
  EXPECT_FALSE(d.draw_sprite(0, 0, 0, solid, true));
  // 16 x 16 logical pixels become 32 x 32 physical, 1,024 bytes; the probes check the last lit
  // corner and the first byte past each edge.
  EXPECT_EQ(lit_physical(d, 0), 32u * 32u);
  EXPECT_EQ(d.planes[0][31 * 128 + 31], 1);
  EXPECT_EQ(d.planes[0][32 * 128 + 0], 0);
  EXPECT_EQ(d.planes[0][0 * 128 + 32], 0);
}

TEST(DisplayDraw, WideSpriteRowsTakeTwoBytesLeftByteFirst) {
  Chip8Display d;
  d.hires = true;
  std::vector<std::uint8_t> sprite(32, 0);
  sprite[0] = 0x80;  // row 0, column 0
  // Byte 3 is the right byte of row 1, so its lowest bit is the sixteenth column.
  sprite[3] = 0x01;  // row 1, column 15
  d.draw_sprite(0, 0, 0, sprite, true);
  EXPECT_EQ(d.planes[0][0], 1);
  EXPECT_EQ(d.planes[0][128 + 15], 1);
  EXPECT_EQ(lit_physical(d, 0), 2u);
}

TEST(DisplayDraw, DrawingTwiceRestoresThePictureAndReportsCollision) {
  for (const bool hires : {false, true}) {
    Chip8Display d;
    d.hires = hires;
    const std::vector<std::uint8_t> glyph{0xF0, 0x90, 0x90, 0x90, 0xF0};
    EXPECT_FALSE(d.draw_sprite(3, 4, 5, glyph, true));
    EXPECT_GT(lit_physical(d, 0), 0u);
    EXPECT_TRUE(d.draw_sprite(3, 4, 5, glyph, true));
    // Drawing the same sprite twice turns every pixel off again, matching a fresh display with
    // only hires set.
    EXPECT_EQ(d, Chip8Display{.hires = hires});
  }
}

TEST(DisplayDraw, SelectedPlanesReadConsecutiveSpritesAndShareOneCollisionFlag) {
  Chip8Display d;
  // With only bit 1 set, plane 1 is the first selected plane and reads the first byte.
  d.plane_mask = 2;
  const std::vector<std::uint8_t> only_plane1{0x80};
  EXPECT_FALSE(d.draw_sprite(0, 0, 1, only_plane1, true));
  EXPECT_EQ(d.planes[1][0], 1);
  EXPECT_EQ(d.planes[0][0], 0);
  // Both planes: plane 0 takes the first byte, plane 1 the second; the pixel
  // turned off in plane 1 alone sets the flag.
  d.plane_mask = 3;
  const std::vector<std::uint8_t> both{0x40, 0x80};
  EXPECT_TRUE(d.draw_sprite(0, 0, 1, both, true));
  // 0x40 lights logical column 1, physical byte 2 in low resolution; plane 1's pixel 0 was on from
  // before, so it turns off and sets the flag.
  EXPECT_EQ(d.planes[0][2], 1);
  EXPECT_EQ(d.planes[1][0], 0);
}

TEST(DisplayModes, ResolutionSwitchClearsBothPlanesAndClearHonoursTheMask) {
  Chip8Display d;
  d.hires = true;
  d.planes[0].fill(1);
  d.planes[1].fill(1);
  d.plane_mask = 2;
  // Mask 2 clears plane 1 only; plane 0 keeps all 8,192 bytes lit.
  d.clear_selected();
  EXPECT_EQ(lit_physical(d, 0), kPlaneBytes);
  EXPECT_EQ(lit_physical(d, 1), 0u);
  d.plane_mask = 1;
  d.planes[1].fill(1);
  // set_resolution blanks plane 1 even though the mask selects only plane 0.
  d.set_resolution(false);
  EXPECT_FALSE(d.hires);
  EXPECT_EQ(lit_physical(d, 0), 0u);
  EXPECT_EQ(lit_physical(d, 1), 0u);
}

struct ScrollCase {
  const char* name;
  bool hires;
  void (*scroll)(Chip8Display&);
  // How far content moves in logical pixels: positive dx is right, positive dy is down.
  int dx, dy;  // logical movement
};

TEST(DisplayScroll, MovesByLogicalPixelsAndClearsWhatIsUncovered) {
  const ScrollCase cases[] = {
      {"down3_lores", false, [](Chip8Display& d) { d.scroll_down(3); }, 0, 3},
      {"down3_hires", true, [](Chip8Display& d) { d.scroll_down(3); }, 0, 3},
      {"up5_lores", false, [](Chip8Display& d) { d.scroll_up(5); }, 0, -5},
      {"up5_hires", true, [](Chip8Display& d) { d.scroll_up(5); }, 0, -5},
      {"right_lores", false, [](Chip8Display& d) { d.scroll_right(); }, 4, 0},
      {"right_hires", true, [](Chip8Display& d) { d.scroll_right(); }, 4, 0},
      {"left_lores", false, [](Chip8Display& d) { d.scroll_left(); }, -4, 0},
      {"left_hires", true, [](Chip8Display& d) { d.scroll_left(); }, -4, 0},
  };
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    Chip8Display d;
    d.hires = c.hires;
    // A full first and last row and column, so both edges show what is cleared.
    const std::size_t w = d.logical_width(), h = d.logical_height();
    const std::size_t s = c.hires ? 1 : 2;
    auto set = [&](std::size_t col, std::size_t row) {
      for (std::size_t i = 0; i < s; ++i)
        for (std::size_t j = 0; j < s; ++j) d.planes[0][(row * s + i) * 128 + col * s + j] = 1;
    };
    // The helper set writes whole blocks, so the low-resolution picture starts uniform.
    for (std::size_t i = 0; i < w; ++i) set(i, 0), set(i, h - 1);
    for (std::size_t i = 0; i < h; ++i) set(0, i), set(w - 1, i);
    const auto before = picture(d);
    c.scroll(d);
    const auto after = picture(d);
    for (std::size_t r = 0; r < h; ++r) {
      for (std::size_t col = 0; col < w; ++col) {
        // Each pixel after the scroll must equal the pixel dx, dy back from it before, or be off
        // where that source lies off screen.
        const long sr = static_cast<long>(r) - c.dy, sc = static_cast<long>(col) - c.dx;
        const bool inside = sr >= 0 && sr < static_cast<long>(h) && sc >= 0 && sc < static_cast<long>(w);
        const char expected = inside ? before[sr][sc] : '.';
        ASSERT_EQ(after[r][col], expected) << "row " << r << " col " << col;
      }
    }
    // Uniform blocks are checked only in low resolution.
    EXPECT_TRUE(blocks_uniform(d, 0) || c.hires);
  }
}

TEST(DisplayScroll, OnlySelectedPlanesMoveAndZeroRowsMovesNothing) {
  Chip8Display d;
  d.planes[0][0] = d.planes[0][1] = d.planes[0][128] = d.planes[0][129] = 1;
  d.planes[1] = d.planes[0];
  d.plane_mask = 2;
  d.scroll_down(1);
  EXPECT_EQ(d.planes[0][0], 1);
  EXPECT_EQ(d.planes[1][0], 0);
  // One logical row down moves plane 1's block to physical row 2, while plane 0 stays put.
  EXPECT_EQ(d.planes[1][2 * 128], 1);
  const Chip8Display before = d;
  d.plane_mask = 3;
  d.scroll_down(0);
  // Scrolling by 0 changes no pixel; only the mask set just before differs from the copy.
  EXPECT_EQ(d, (Chip8Display{before.planes, false, 3}));
}

TEST(DisplayScroll, LowResolutionScrollMakesMixedBlocksUniform) {
  Chip8Display d;
  d.planes[0][0] = 1;            // block (0, 0): top-left on, rest off
  d.planes[0][2 * 128 + 1] = 1;  // block (0, 1): top-left off, one other on
  // Zero rows still rewrites each block from its top-left byte: block (0, 0) becomes all on, so
  // byte 129 lights, and block (0, 1) becomes all off.
  d.scroll_down(0);
  EXPECT_TRUE(blocks_uniform(d, 0));
  EXPECT_EQ(d.planes[0][129], 1);
  EXPECT_EQ(d.planes[0][2 * 128 + 1], 0);
}

TEST(DisplayExport, PlaneZeroThenPlaneOneWhateverTheMode) {
  Chip8Display d;
  d.hires = true;
  // Neither the resolution nor an empty mask changes what is exported.
  d.plane_mask = 0;
  d.planes[0][5] = 1;
  d.planes[1][kPlaneBytes - 1] = 1;
  const auto frame = d.export_frame();
  ASSERT_EQ(frame.size(), kFrameBytes);
  EXPECT_EQ(frame[5], 1);
  EXPECT_EQ(frame[kFrameBytes - 1], 1);
  // Exactly the two bytes set: offset 5 of plane 0 and the last byte of plane 1.
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 1), 2);
}

}  // namespace
}  // namespace chip8
