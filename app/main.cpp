#include <string>

#include "app/EntryPoint.h"

int main(int argc, char** argv) {
  // The command line is the text after the program name, taken whole: arguments are
  // joined with single blanks, nothing is unquoted.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  tavrel::StartupEnvironment environment;
  environment.recordProgramFolder = true;
  return tavrel::RunTavrel(argc, argv, commandLine, environment);
}
