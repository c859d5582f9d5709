/* A shared library's code all comes from the whole-archive link of its
   layers; this translation unit only gives the target a source. */
typedef int quorix_shared_library_unit;
