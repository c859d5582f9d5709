// The yuv2png and png2yuv commands, callable from the demo steps.
#pragma once

#include "command.h"

namespace quorix::cli {

int yuv2png_command(const Args &args);
int png2yuv_command(const Args &args);

}  // namespace quorix::cli
