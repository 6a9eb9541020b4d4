#pragma once
// A figure's SVG rendered to PNG and PDF by librsvg with cairo: the same markup the SVG files hold,
// at the size its width and height give (mm or pixels of 96 to the inch). The libraries are loaded
// when first needed, so that a program that renders nothing does not load them.

#include <string>
#include <string_view>

namespace quillmere::fittool {

// A PNG of the figure at dots_per_inch (its width in mm at 300 dpi: width / 25.4 * 300 pixels), on
// the figure's own white background. False with a message when the markup cannot be rendered.
bool render_png(std::string_view svg, double dots_per_inch, std::string& png, std::string& error);

// A PDF of one page the figure's size, its text as text in embedded (subset) fonts. date is the
// document's creation date as PDF writes one ("2026-12-24T12:00:00Z" style, ISO 8601), so that the
// bytes are those of the run, not of the clock at the moment each file was made.
bool render_pdf(std::string_view svg, const std::string& date, std::string& pdf, std::string& error);

// True when librsvg and cairo are loaded with every function used here (loading them the first time);
// otherwise false, error naming the library or function missing and the Debian package to install.
bool rendering_available(std::string& error);

// Starts the font machinery once, before figures are rendered on several threads.
void prepare_rendering();

}  // namespace quillmere::fittool
