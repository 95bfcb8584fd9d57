#include "api/program.hpp"

int main(int argc, char** argv) {
  return quorvex::api::Program::Main(argc, argv);
}
