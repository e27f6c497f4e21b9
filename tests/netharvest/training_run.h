// The training program's files of one small run, shared by the tests that
// run netharvest's main1 whole.
#pragma once

#include <map>
#include <string>

namespace netharvest_test {

// The training program's files of a run with three epochs of four records.
// Section by section, the lines they give are below.
inline const std::map<std::string, std::string> training_files = {
    {"network.txt",
     "network file written by the trainer\n"
     "{BEGIN_VECTOR layer_sizes 3\n1 3\n2 2\n3 1\nEND_VECTOR}\n"
     "{BEGIN_VECTOR layer_kinds 3\n1 0\n2 1\n3 1\nEND_VECTOR}\n"
     "{BEGIN_VECTOR unit_layers 4\n1 4\n...\n3 5\n4 6\nEND_VECTOR}\n"
     "{BEGIN_MATRIX weights_1 3 2\n1 1 0.1\n1 2 0.2\n2 1 0.3\n2 2 0.4\n3 1 0.5\n3 2 0.6\nEND_MATRIX}\n"
     "{BEGIN_MATRIX changes_1 1 1\n1 1 0.0\nEND_MATRIX}\n"
     "{BEGIN_MATRIX weights_2 2 1\n1 1 -2.5e-7\n2 1 9\nEND_MATRIX}\n"
     "{BEGIN_MATRIX changes_2 1 1\n1 1 0.0\nEND_MATRIX}\n"},
    {"epochs.log",
     "EPOCH TRAIN_ERROR TEST_ERROR (mean squared)\n1 0.5 0.6\n2 0.25 0.4\n3 0.125 0.3\n"},
    {"records.txt",
     "1 1 101 0.5 0.5\n1 2 102 0.5 0.5\n1 3 103 0.5 0.5\n1 4 104 0.5 0.5\n"
     "2 1 105 0.5 0.5\n2 2 106 0.5 0.5\n2 3 107 0.5 0.5\n2 4 108 0.5 0.5\n"
     "3 1 109 0.5 0.5\n3 2 110 0.5 0.5\n3 3 111 0.5 0.5\n3 4 112 0.5 0.5\n"},
    {"second.txt", "1 1 201 0.1 0.9\n1 2 202 0.2 0.8\n1 3 203 0.3 0.7\n"},
    {"third.txt", "1 1 301 0.1 0.9\n1 2 302 0.2 0.8\n"},
};

}  // namespace netharvest_test
