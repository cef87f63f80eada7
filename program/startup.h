#pragma once

// Builds the object graph of the desktop program, runs the event loop and tears everything
// down in a fixed order. Answers the process exit code.
int runKorvane(int argc, char *argv[]);
