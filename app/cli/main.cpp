// burnix-cli: the Burnix engine from a terminal (see CliOptions.h).
#include "CliOptions.h"

int main(int argc, char** argv) {
  return burnix::RunCli(argc, argv);
}
