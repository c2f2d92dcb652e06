// The program's entry into the application core.
#pragma once

namespace fq::app {

// Starts the application, runs it until it quits and returns the exit code:
// 0, or 1 when it could not start or its event loop failed. A lost display
// connection ends the process with kDisplayLostExit (app/display_x11.h).
int Run(int argc, char** argv);

}  // namespace fq::app
