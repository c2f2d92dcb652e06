// The program's entry into the application core.
#pragma once

namespace fq::app {

// Starts the application, runs it until it quits and returns the exit code:
// 0, or 1 when it could not start or its event loop failed.
int Run(int argc, char** argv);

}  // namespace fq::app
