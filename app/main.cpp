// Program entry: hands the arguments to the frame and runs the program.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Quellmar 0.1.0\n");
  return 0;
}
