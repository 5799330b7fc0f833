// Serves a folder with the preview server for the load benchmark (bench/preview_load.sh):
// prints the port, then runs until standard input closes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "preview_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: preview_bench_server FOLDER THREADS\n";
    return 2;
  }
  {
    zandrel::PreviewOptions options;
    options.threads = static_cast<unsigned>(std::atoi(argv[2]));
    auto server = zandrel::start_preview_server(argv[1], options);
    if (!server) {
      std::cerr << "could not start the preview server: " << server.error() << "\n";
      return 1;
    }
    std::cout << server->port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  return 0;
}
