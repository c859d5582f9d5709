// The exports that need a platform behind them, called as a host calls them
// under Wine: the version against the header's macros, then every shim
// export with null handles and invalid arguments against its failure value.
// What Wine's Media Foundation and Direct3D offer (transforms, hardware,
// devices) is printed, not asserted.
#pragma once

#include "checks.h"
#include "shared_library.h"

namespace quorix::crosscheck {

void check_version(Checks &checks, const SharedLibrary &library);
void check_encoder_shim(Checks &checks, const SharedLibrary &library);
void check_decoder_shim(Checks &checks, const SharedLibrary &library);
void check_aac_shims(Checks &checks, const SharedLibrary &library);

}  // namespace quorix::crosscheck
