/*
 * Draws the glyph and the application icon with cairo and writes them as SVG files. The outline
 * and the play mark are built as paths in the design's upward coordinates, after a flip, and are
 * then stroked or filled. The SVG writers and the icon use the version made of fills, which takes
 * its colour from the caller, while drawGlyph sets black itself.
 */
#include "glyph.h"

#include <cairo-svg.h>

#include <cmath>

namespace raze::platform::desktop {
namespace {

// The design's origin is at the bottom left, y upwards.
void flip(cairo_t* cr) {
  // Maps y to 16 - y: the design's 0 lands on the bottom edge and its 16 on the top.
  cairo_translate(cr, 0, kGlyphHeight);
  cairo_scale(cr, 1, -1);
}

// The screen's outline, grown by `d` units outwards (negative: inwards).
void outline(cairo_t* cr, double d) {
  // With d = 0.8 the corners run from (1.2, 0.8) to (18.8, 15.2), still inside the 20 × 16 box;
  // with d = -0.8, from (2.8, 2.4) to (17.2, 13.6).
  cairo_move_to(cr, 2 - d, 1.6 - d);
  cairo_curve_to(cr, 7, 3.2 - d, 13, 3.2 - d, 18 + d, 1.6 - d);
  cairo_line_to(cr, 18 + d, 14.4 + d);
  cairo_curve_to(cr, 13, 12.8 + d, 7, 12.8 + d, 2 - d, 14.4 + d);
  cairo_close_path(cr);
}

void playMark(cairo_t* cr) {
  cairo_move_to(cr, 8.4, 4.8);
  cairo_line_to(cr, 8.4, 11.2);
  cairo_line_to(cr, 13.4, 8);
  cairo_close_path(cr);
}

constexpr double kHalfLine = 0.8;

bool finishSurface(cairo_surface_t* surface) {
  // Finishing writes out the remaining data, so the status is read after it and before the surface
  // is destroyed. A surface that could not be created carries its error to here too.
  cairo_surface_finish(surface);
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

void drawGlyph(cairo_t* cr, bool filled) {
  cairo_save(cr);
  flip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  outline(cr, 0);
  cairo_set_line_width(cr, 2 * kHalfLine);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  if (filled) {
    // The stroke consumed the path, so it is built again.
    outline(cr, 0);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    playMark(cr);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  } else {
    playMark(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void drawGlyphFills(cairo_t* cr, bool filled) {
  cairo_save(cr);
  flip(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  outline(cr, kHalfLine);
  if (filled) {
    playMark(cr);  // even-odd: the mark is a hole in the filled screen
    cairo_fill(cr);
  } else {
    // Points inside both outlines are crossed twice and stay empty under even-odd, which leaves a
    // ring 1.6 units wide.
    outline(cr, -kHalfLine);
    cairo_fill(cr);
    playMark(cr);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void drawAppIcon(cairo_t* cr, double size) {
  cairo_save(cr);
  const double r = size * 0.22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.17, 0.23, 0.36);
  cairo_fill(cr);
  // The glyph, 70 % of the width, centred.
  const double scale = size * 0.7 / kGlyphWidth;
  cairo_translate(cr, (size - kGlyphWidth * scale) / 2, (size - kGlyphHeight * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  drawGlyphFills(cr, false);
  cairo_restore(cr);
}

bool writeGlyphSvg(const std::filesystem::path& file, bool filled) {
  cairo_surface_t* surface = cairo_svg_surface_create(file.c_str(), kGlyphWidth, kGlyphHeight);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  drawGlyphFills(cr, filled);
  cairo_destroy(cr);
  return finishSurface(surface);
}

bool writeAppIconSvg(const std::filesystem::path& file) {
  constexpr double kSize = 48;
  cairo_surface_t* surface = cairo_svg_surface_create(file.c_str(), kSize, kSize);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
  cairo_t* cr = cairo_create(surface);
  drawAppIcon(cr, kSize);
  cairo_destroy(cr);
  return finishSurface(surface);
}

}  // namespace raze::platform::desktop
