/* Compiled as C11 with -pedantic: the public header must be plain C. */
#include "quorix_codecs.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  const char *mode = quorix_opus_scratch_mode();
  if (mode == NULL || strcmp(mode, "USE_ALLOCA") != 0) {
    fprintf(stderr, "unexpected scratch mode\n");
    return 1;
  }
  quorix_sw_free(NULL);
  /* The library linked is the one this header describes. */
  if (quorix_version() != QUORIX_VERSION_NUMBER ||
      strcmp(quorix_version_string(), QUORIX_VERSION_STRING) != 0) {
    fprintf(stderr, "library %s, header %s\n", quorix_version_string(), QUORIX_VERSION_STRING);
    return 1;
  }
  DecodedVideoFrame frame;
  memset(&frame, 0, sizeof frame);
  if (quorix_shim_mfdec_receive(NULL, &frame) != -1) {
    fprintf(stderr, "a null decoder handle was accepted\n");
    return 1;
  }
  quorix_shim_mfdec_release_frame(NULL, frame.shared_handle, frame.texture);
  return 0;
}
