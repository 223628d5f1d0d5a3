"""list_paragraphs FILE: each paragraph of FILE with the offset decoding
can resume at, then how the document ended; exits 1 if it ended early."""
import sys

import owconv

with owconv.open(sys.argv[1]) as document:
    for paragraph in document:
        place = paragraph.resume.offset if paragraph.resume else "-"
        print(f"{paragraph.number:3} {place:>5} {paragraph.text}")
if not document.complete:
    print(f"ends early at offset {document.ends_at}", file=sys.stderr)
    sys.exit(1)
