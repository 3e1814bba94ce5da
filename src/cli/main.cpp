#include <iostream>

#include "cli.h"

int main(int argc, char** argv) { return orvane::cli::RunCli(argc, argv, std::cout, std::cerr); }
