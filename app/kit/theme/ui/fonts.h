#pragma once
// The three font families the type roles name: "Manrope" (installed from the distribution's
// package, static weights 400/500/600), "RuvoMono" and "RuvoReactions" (names of our own, mapped
// onto installed families by substitution).

namespace ruvo {

// Registers the family names once per process; later calls do nothing. Without Manrope itself
// Qt's font matching stands in the default sans-serif.
void registerRuvoFonts();

} // namespace ruvo
