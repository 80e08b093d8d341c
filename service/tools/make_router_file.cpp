// Build tool: enciphers the plain list of built-in router models into the
// shipped Router.qvi, under the default RouterFileKey (the key a fresh
// installation reads it with).
//
//   make_router_file <plain list> <Router.qvi>
//
// The plain list holds one model line per line; blank lines and lines that
// begin with "#" are notes for the reader and are left out.
#include <iostream>
#include <string>
#include <vector>

#include "platform/config.h"
#include "service/data_file.h"
#include "service/router_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_router_file <plain list> <Router.qvi>\n";
    return 2;
  }
  std::string text;
  std::string error;
  if (qv::ReadDataFile(argv[1], &text, &error) != qv::DataFileRead::kRead) {
    std::cerr << "make_router_file: cannot read " << argv[1] << " " << error << "\n";
    return 1;
  }
  std::vector<std::string> routers;
  for (std::string& line : qv::SplitDataFileLines(text)) {
    if (line[0] != '#') routers.push_back(std::move(line));
  }
  if (!qv::SaveRouterFile(argv[2], routers, qv::QvConfig{}.router_file_key, &error)) {
    std::cerr << "make_router_file: " << error << "\n";
    return 1;
  }
  return 0;
}
