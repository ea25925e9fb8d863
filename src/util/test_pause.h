// Pauses at named points of a run, so that a test can make an interleaving of
// two processes certain instead of rare. Off unless the environment variable
// VELMORA_TEST_PAUSE is set; only tests set it.
//
// VELMORA_TEST_PAUSE="<point>:<file>": on reaching <point>, the process
// writes "velmora: paused at <point>" to standard error, then waits until
// <file> exists (at most 60 s) and goes on. Other points pass at once.
//
// Points: "renames" (G, its files staged and synced, before the first rename),
// "publish" (G, between the raster code's rename and the screens'),
// "cartridge" (G, after the six renames, before the cartridge),
// "auto-sprites" (the editor's key A, its placement done, before its pass).
#pragma once

void TestPause(const char* point);
