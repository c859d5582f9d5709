// An ADTS file of the fixtures as the AAC decoder shim takes it.
#pragma once

#include <string>

#include "support/adts_stream.h"
#include "support/test_paths.h"

namespace quorix::test {

inline AdtsStream read_adts(const std::string &path) {
  return parse_adts(read_file(path));
}

}  // namespace quorix::test
