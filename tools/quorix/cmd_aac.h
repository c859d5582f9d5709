// What `quorix probe` shows of the AAC shims.
#pragma once

namespace quorix::cli {

// Prints whether an AAC decoder and encoder exist and what a handle of each
// gets; false when one cannot be made.
bool report_aac_shims();

}  // namespace quorix::cli
