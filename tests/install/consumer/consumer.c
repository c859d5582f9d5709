/* A host built outside the library's tree, against an installed prefix only:
   it decodes an MP3 from memory and prints the versions it sees, the
   header's, the loaded library's and the package's it was built with. */
#include <quorix_codecs.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef CONSUMER_PACKAGE_VERSION
#error "build with CONSUMER_PACKAGE_VERSION, the version the package lookup reported"
#endif

static unsigned char *read_whole(const char *path, long *size) {
  FILE *file = fopen(path, "rb");
  unsigned char *bytes = NULL;
  if (file && fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) > 0 &&
      fseek(file, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)*size)) != NULL &&
      fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
    free(bytes);
    bytes = NULL;
  }
  if (file) fclose(file);
  return bytes;
}

int main(int argc, char **argv) {
  long size = 0;
  unsigned char *mp3 = argc == 2 ? read_whole(argv[1], &size) : NULL;
  if (!mp3) {
    fprintf(stderr, "consumer: cannot read %s\n", argc == 2 ? argv[1] : "(no file given)");
    return 2;
  }
  printf("header %s 0x%06x\n", QUORIX_VERSION_STRING, (unsigned)QUORIX_VERSION_NUMBER);
  printf("library %s 0x%06x\n", quorix_version_string(), (unsigned)quorix_version());
  printf("package %s\n", CONSUMER_PACKAGE_VERSION);

  float *pcm = NULL;
  int32_t channels = 0, rate = 0;
  const int32_t frames = quorix_mp3_decode(mp3, (int32_t)size, &pcm, &channels, &rate);
  free(mp3);
  float peak = 0;
  for (long i = 0; i < (long)frames * channels; ++i) {
    const float magnitude = pcm[i] < 0 ? -pcm[i] : pcm[i];
    if (magnitude > peak) peak = magnitude;
  }
  quorix_sw_free(pcm);
  printf("decoded %d frames, %d channels, %d Hz\n", (int)frames, (int)channels, (int)rate);
  /* A decode into silence is no decode. */
  return frames > 0 && peak > 0.01f ? 0 : 1;
}
