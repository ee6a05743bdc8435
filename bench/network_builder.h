#pragma once

#include <random>
#include <string>

#include "solver.h"

namespace pemvo::bench {

// A single pipe from a reservoir to a demand, cut into about `reaches` reaches.
inline void buildLongPipe(MOCSolver& solver, int reaches) {
  NodeInput tank;
  tank.id = std::string("R");
  tank.type = node_kind::Tank;
  tank.head = 500;
  NodeInput outlet;
  outlet.id = std::string("J");
  outlet.demand = 500;
  outlet.head = 490;
  solver.addNode(tank);
  solver.addNode(outlet);
  PipeInput pipe;
  pipe.id = std::string("P");
  pipe.from_node = std::string("R");
  pipe.to_node = std::string("J");
  pipe.length = 40.0 * reaches;  // 4000 ft/s x 0.01 s per reach
  pipe.diameter = 12;
  pipe.flow_gpm = 500;
  solver.addPipe(pipe);
}

// A ladder network of `rows` x `columns` junctions fed by tanks at the
// corners: about 2 rows x columns pipes of 10 to 40 reaches each.
inline void buildGrid(MOCSolver& solver, int rows, int columns, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> reaches(10, 40);
  auto id = [](int r, int c) {
    std::string name = "N";
    name.append(std::to_string(r)).append("_").append(std::to_string(c));
    return name;
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      NodeInput node;
      node.id = id(r, c);
      node.head = 200;
      node.demand = 5;
      if ((r == 0 && c == 0) || (r == rows - 1 && c == columns - 1)) {
        node.type = node_kind::Tank;
        node.demand = 0;
      }
      solver.addNode(node);
    }
  int count = 0;
  auto connect = [&](const std::string& from, const std::string& to) {
    PipeInput pipe;
    pipe.id = std::string("P").append(std::to_string(count++));
    pipe.from_node = from;
    pipe.to_node = to;
    pipe.length = 40.0 * reaches(random);
    pipe.diameter = 8;
    pipe.flow_gpm = 50;
    solver.addPipe(pipe);
  };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      if (c + 1 < columns) connect(id(r, c), id(r, c + 1));
      if (r + 1 < rows) connect(id(r, c), id(r + 1, c));
    }
}

}  // namespace pemvo::bench
