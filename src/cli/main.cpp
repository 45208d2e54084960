#include "cli/cli.h"

int main(int argc, char** argv) { return norvane::cli::Main(argc, argv); }
