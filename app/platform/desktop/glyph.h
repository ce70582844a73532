#pragma once
// The status item's glyph: a screen whose top and bottom edges bow slightly inward, with a play
// mark inside; while something is shared the screen is filled and the mark cut out of it.
// Drawn in a box of 20 × 16 units.

#include <cairo.h>

#include <filesystem>

namespace raze::platform::desktop {

inline constexpr double kGlyphWidth = 20;
inline constexpr double kGlyphHeight = 16;

// As designed: the outline stroked 1.6 units wide with round joins, the mark filled or cleared.
void drawGlyph(cairo_t* cr, bool filled);
// The same picture made of fills alone, which panels can recolour (they tint fills, not
// strokes): the stroke becomes the ring between two outlines 0.8 units outside and inside.
// Fills with the current source.
void drawGlyphFills(cairo_t* cr, bool filled);
// The application's icon: the glyph in white on a rounded dark square, `size` units wide.
void drawAppIcon(cairo_t* cr, double size);

// Writes drawGlyphFills as a 20 × 16 SVG; false when the file could not be written.
bool writeGlyphSvg(const std::filesystem::path& file, bool filled);
bool writeAppIconSvg(const std::filesystem::path& file);

}  // namespace raze::platform::desktop
