/* convert_to_text FILE: FILE as text on standard output, through
 * libvwhost; the status on standard error. Exits 0 for a complete
 * document, 1 otherwise. */
#include <stdio.h>
#include <vudir/vwhost.h>

static int write_to(void* opaque, const void* data, size_t size) {
  return fwrite(data, 1, size, (FILE*)opaque) == size ? 0 : 1;
}

int main(int argc, char** argv) {
  vwhost_result result = VWHOST_RESULT_INIT;
  vwhost_filter* filter;
  if (argc != 2) {
    fprintf(stderr, "usage: convert_to_text FILE\n");
    return 1;
  }
  filter = vwhost_filter_open(NULL, &result); /* the installed default */
  if (filter == NULL) {
    fprintf(stderr, "%s\n", result.message);
    return 1;
  }
  vwhost_convert_path(filter, argv[1], NULL, write_to, stdout, &result);
  fprintf(stderr, "%s%s%s\n", vwhost_status_name(result.status), result.message[0] ? ": " : "",
          result.message);
  vwhost_filter_close(filter);
  return result.status == VWHOST_OK ? 0 : 1;
}
