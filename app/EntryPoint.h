// The program's start-up and take-down.
#pragma once

#include <string>

namespace tavrel {

// Runs the whole program for one command line; always answers 0.
int RunTavrel(int inArgc, char** inArgv, const std::string& inCommandLine);

}  // namespace tavrel
