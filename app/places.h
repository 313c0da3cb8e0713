// Places given on the command line that the show cannot reach: a --start
// past the end of its part or of the show, a --shot time past the end of a
// run without keys. Each is said in one line before anything is played.
#pragma once

// Without a display, before anything is loaded: 1 (and the line in
// viewer.startError) when --start lies past the end of its part or of the
// show as the scene files time them, so that the place's own fault is said
// rather than the missing display.
int StartPastEndBeforeLoading();
// Once loaded, in a run without keys: 1 (and the line in viewer.startError)
// when a --shot time lies at or past the end of what the run will play.
int ShotsPastEnd();
