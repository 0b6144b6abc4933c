#pragma once

#include "tools/micrograph/Voronoi.h"

namespace tevrolan {

class Canvas;
class Params;

// The texture routines. Each draws over what the canvas holds; lengths in the params are micrometres.
namespace recipes {

// Steels
void ferrite(Canvas &canvas, const Params &params);
// The grains `ferrite` draws on a fresh canvas: its first use of the canvas's random source. Tests measure them.
Voronoi ferriteGrains(Canvas &canvas, const Params &params);
void austenite(Canvas &canvas, const Params &params);
void pearlite(Canvas &canvas, const Params &params);
void granularPearlite(Canvas &canvas, const Params &params);
void steel(Canvas &canvas, const Params &params);
void cementiteNetwork(Canvas &canvas, const Params &params);
void ledeburite(Canvas &canvas, const Params &params);
void widmanstatten(Canvas &canvas, const Params &params);
void decarburized(Canvas &canvas, const Params &params);
void carburized(Canvas &canvas, const Params &params);
void inclusions(Canvas &canvas, const Params &params);
void peened(Canvas &canvas, const Params &params);

// Cast irons
void unetched(Canvas &canvas, const Params &params);
void graphiteFlakes(Canvas &canvas, const Params &params);
void phosphide(Canvas &canvas, const Params &params);
void nodular(Canvas &canvas, const Params &params);
void temperGraphite(Canvas &canvas, const Params &params);

// Quenched and tempered structures, tool steels
void martensite(Canvas &canvas, const Params &params);
void troostite(Canvas &canvas, const Params &params);
void sorbite(Canvas &canvas, const Params &params);
void bainite(Canvas &canvas, const Params &params);
void bainiteElectron(Canvas &canvas, const Params &params);
void carbides(Canvas &canvas, const Params &params);
void ferritePatches(Canvas &canvas, const Params &params);

// Hard and non-ferrous alloys
void hardmetal(Canvas &canvas, const Params &params);
void pores(Canvas &canvas, const Params &params);
void silumin(Canvas &canvas, const Params &params);
void brassBeta(Canvas &canvas, const Params &params);
void bronzeDendrites(Canvas &canvas, const Params &params);
void babbitt(Canvas &canvas, const Params &params);
void copperLead(Canvas &canvas, const Params &params);
void bearingLayers(Canvas &canvas, const Params &params);

// Macro-sections and fractures
void billet(Canvas &canvas, const Params &params);
void fatigue(Canvas &canvas, const Params &params);
void flakesFracture(Canvas &canvas, const Params &params);
void hardenedSection(Canvas &canvas, const Params &params);

} // namespace recipes
} // namespace tevrolan
