/* Prints the header's record layouts, one field a line ("record field
 * offset size", then "record - sizeof"), for the bindings to be compared
 * with what the compiler made of the header. */
#include <stddef.h>
#include <stdio.h>

#include <vudir/vwhost.h>

/* The names are printed as spelled in the header, so the bindings must use the same ones. The null
   pointer is never followed, because sizeof does not evaluate its operand, and an array field
   would give the size of the whole array. */
#define FIELD(record, field) \
  printf("%s %s %zu %zu\n", #record, #field, offsetof(record, field), sizeof(((record*)0)->field))
/* The size adds what the fields cannot show, the padding after the last one. With a pointer of 8
   bytes followed by an int of 4, the fields end at 12 but the record takes 16, and that is the
   step between elements of an array. */
#define SIZE(record) printf("%s - %zu\n", #record, sizeof(record))

/* The numbers hold for the target this is compiled for, so it must be built with the same pointer
   size and packing as the library the bindings load. A field removed from the header stops the
   build, but a new one is not noticed here: it needs its own line, and if it fits into padding no
   other number changes. */
int main(void) {
  FIELD(vwhost_result, struct_size);
  FIELD(vwhost_result, status);
  FIELD(vwhost_result, offset);
  FIELD(vwhost_result, message);
  SIZE(vwhost_result);
  FIELD(vwhost_run, kind);
  FIELD(vwhost_run, attributes);
  FIELD(vwhost_run, font);
  FIELD(vwhost_run, height);
  FIELD(vwhost_run, text_offset);
  FIELD(vwhost_run, text_size);
  FIELD(vwhost_run, cells);
  FIELD(vwhost_run, code);
  SIZE(vwhost_run);
  FIELD(vwhost_paragraph, number);
  FIELD(vwhost_paragraph, text);
  FIELD(vwhost_paragraph, text_size);
  FIELD(vwhost_paragraph, runs);
  FIELD(vwhost_paragraph, run_count);
  FIELD(vwhost_paragraph, tab_stops);
  FIELD(vwhost_paragraph, tab_stop_count);
  FIELD(vwhost_paragraph, start_column);
  FIELD(vwhost_paragraph, spacing);
  FIELD(vwhost_paragraph, hanging_indent);
  FIELD(vwhost_paragraph, property12);
  FIELD(vwhost_paragraph, in_region);
  FIELD(vwhost_paragraph, complete);
  FIELD(vwhost_paragraph, truncated);
  FIELD(vwhost_paragraph, has_resume);
  FIELD(vwhost_paragraph, resume_offset);
  FIELD(vwhost_paragraph, resume_record);
  SIZE(vwhost_paragraph);
  /* This record shares six field names with vwhost_paragraph, run_count and text_size among them,
     so a reader of the output must match on record and field together. */
  FIELD(vwhost_paragraphs, struct_size);
  FIELD(vwhost_paragraphs, paragraphs);
  FIELD(vwhost_paragraphs, paragraph_room);
  FIELD(vwhost_paragraphs, runs);
  FIELD(vwhost_paragraphs, run_room);
  FIELD(vwhost_paragraphs, text);
  FIELD(vwhost_paragraphs, text_room);
  FIELD(vwhost_paragraphs, tab_stops);
  FIELD(vwhost_paragraphs, tab_stop_room);
  FIELD(vwhost_paragraphs, paragraph_count);
  FIELD(vwhost_paragraphs, run_count);
  FIELD(vwhost_paragraphs, text_size);
  FIELD(vwhost_paragraphs, tab_stop_count);
  FIELD(vwhost_paragraphs, runs_needed);
  FIELD(vwhost_paragraphs, text_needed);
  FIELD(vwhost_paragraphs, tab_stops_needed);
  SIZE(vwhost_paragraphs);
  FIELD(vwhost_format_info, name);
  FIELD(vwhost_format_info, aliases);
  FIELD(vwhost_format_info, extensions);
  FIELD(vwhost_format_info, content_type);
  FIELD(vwhost_format_info, streams);
  FIELD(vwhost_format_info, package);
  FIELD(vwhost_format_info, available);
  SIZE(vwhost_format_info);
  FIELD(vwhost_filter_info, struct_size);
  FIELD(vwhost_filter_info, path);
  FIELD(vwhost_filter_info, id);
  FIELD(vwhost_filter_info, format);
  FIELD(vwhost_filter_info, build_date);
  FIELD(vwhost_filter_info, build_time);
  FIELD(vwhost_filter_info, save_size);
  FIELD(vwhost_filter_info, state_size);
  SIZE(vwhost_filter_info);
  FIELD(vwhost_batch_counts, struct_size);
  FIELD(vwhost_batch_counts, converted);
  FIELD(vwhost_batch_counts, failed);
  FIELD(vwhost_batch_counts, skipped);
  FIELD(vwhost_batch_counts, bytes);
  SIZE(vwhost_batch_counts);
  return 0;
}
