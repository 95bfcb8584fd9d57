/*
 * Tunes the allocator for server use, then runs the program.
 */
#include "api/startup/program.hpp"
#include "platform/memory/allocator.hpp"

int main(int argc, char** argv) {
  quorvex::memory::TuneAllocatorForServer();
  return quorvex::api::Program::Main(argc, argv);
}
