// A stop asked for by a signal (SIGINT, SIGTERM) of a front end that ends
// its work at the next safe point instead of where the signal finds it: the
// batch converter stops before a picture's first rename, or after its last.
#pragma once

// Keeps the signal's number; safe to call from a signal handler.
void NoteStopSignal(int signalNumber);
// The number kept by NoteStopSignal, 0 while none came.
int StopSignal();
