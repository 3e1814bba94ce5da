// The desktop program: the main window of the I-V curve calculator.
#include "application.h"

int main(int argc, char** argv) {
  orvane::Application app(argc, argv);
  return orvane::RunOrvane();
}
