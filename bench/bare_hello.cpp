// A bare C++ program that prints a string: the least a command-line tool's
// start-up can cost.
#include <iostream>

int main() {
  std::cout << "Usage: bare_hello\n";
  return 0;
}
