// quorix --version: the tool's version, and that of the library it loaded.
#include <cstdio>

#include "cli_util.h"
#include "command.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

int run_version(const ParsedArgs &) {
  // The tool is built with the library's header, so its version is the
  // header's; the library found at run time may be another one.
  std::printf("quorix %s (library %s)\n", QUORIX_VERSION_STRING, quorix_version_string());
  return kExitOk;
}

const Registrar kVersion(Command{
    "--version",
    {},
    "prints the tool's version and the run-time version of the library it loaded",
    {},
    "",
    run_version});

}  // namespace
}  // namespace quorix::cli
