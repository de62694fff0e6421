#pragma once

struct CommandLine;
class ofApp;

// Plays the performance the command line names through `app` without a window or sound card, as
// fast as the machine goes, and writes the mix and the MIDI it sends. The process status: 0, or 1
// with one line when the performance or an output cannot be read or written.
int renderPerformance(ofApp& app, const CommandLine& options);
