#pragma once
// The application style: standard Qt controls (buttons, fields, toggles, menus, tooltips, scroll
// bars ...) measured and painted from the theme of the nearest host.

namespace ruvo {

// Installs the style once per process (and registers the font families).
void installRuvoStyle();

} // namespace ruvo
