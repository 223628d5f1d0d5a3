"""owconv's ODT and DOCX packages as other programs read them.

Each check converts the examples and the generated documents
(make_documents) with owconv and compares what a reader takes from the
packages with owconv's own text (-f text) and runs (-f json):

  command_line  -o NAME.odt/.docx choose the format, a terminal is refused,
                a pipe is not, --font and --paper are checked and used
  pages         the paper's size and margins, the text's size that fits the
                widest line, the stops on its cells
  members       every member well-formed (xmllint), ODT's mimetype first
                and stored, DOCX's text as the strictest reader takes it
                the same as the JSON's
  libreoffice   LibreOffice's text export gives owconv's text; the letter
                and the styles convert to PDF, kept with their first pages
                as PNGs, where no line of up to 80 columns wraps
  chromium      the letter's and the styles' HTML pages as screenshots
  pandoc        pandoc's plain text gives owconv's paragraphs; its JSON
                shows the attributes exactly on the runs that carry them
"""

import argparse
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree

FORMATS = ("odt", "docx")
EXAMPLES = ("letter", "styles", "region", "long", "damaged")
GENERATED = ("everything", "cut", "many-looks")
MAX_PARAGRAPH_STYLES = 4096  # kMaxParagraphStyles
NOTICE = re.compile(r"^The document ends early, at offset \d+: what followed is missing\.$")
# The filter's attribute numbers as pandoc's inline elements.
ATTRIBUTES = {2: "Strong", 4: "Emph", 10: "Strikeout", 11: "Underline"}
PICTURED = ("letter", "styles")
SCREEN_COLUMNS = 80  # kScreenCells: a longer line wrapped on the author's screen too
READER_LIMIT = 240  # seconds for one run of soffice or pandoc

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=READER_LIMIT, **kwargs)


class Documents:
    """The documents, converted once into a directory of their own."""

    def __init__(self, options, work):
        self.owconv = options.owconv
        self.work = work
        subprocess.run([options.make_documents, work], check=True)
        self.sources = {name: os.path.join(options.examples, name + ".ow") for name in EXAMPLES}
        self.sources.update({name: os.path.join(work, name + ".ow") for name in GENERATED})

    def convert(self, name, fmt, *extra):
        """owconv's output for document `name`; a package goes into a file."""
        if fmt in FORMATS:
            path = os.path.join(self.work, "%s-%s.%s" % (name, fmt, fmt))
            result = run([self.owconv, "-f", fmt, "-o", path, *extra, self.sources[name]])
            if result.returncode not in (0, 1) or not os.path.exists(path):
                fail("%s -f %s: status %d, %s" % (name, fmt, result.returncode, result.stderr))
            return path
        result = run([self.owconv, "-f", fmt, self.sources[name]])
        return result.stdout.decode("utf-8")

    def ended_early(self, name):
        return run([self.owconv, self.sources[name]]).returncode != 0

    def packages(self):
        return [(name, fmt, self.convert(name, fmt)) for name in self.sources for fmt in FORMATS]


def expected_lines(documents, name):
    """owconv's text as lines, with the notice a package ends with when the
    document ended early."""
    lines = documents.convert(name, "text").split("\n")[:-1]
    if documents.ended_early(name):
        lines.append("(notice)")
    return lines


def same_lines(expected, got):
    if len(expected) != len(got):
        return False
    return all(e == g or (e == "(notice)" and NOTICE.match(g)) for e, g in zip(expected, got))


def check_command_line(documents, options):
    letter = documents.sources["letter"]
    for fmt, first in (("odt", "mimetype"), ("docx", "[Content_Types].xml")):
        path = os.path.join(documents.work, "chosen." + fmt)
        run([options.owconv, "-o", path, letter])
        if not zipfile.is_zipfile(path) or zipfile.ZipFile(path).namelist()[0] != first:
            fail("-o NAME.%s does not make a %s package" % (fmt, fmt))
        directory = os.path.join(documents.work, "out-" + fmt)
        run([options.owconv, "-f", fmt, "-o", directory + "/", letter])
        if not zipfile.is_zipfile(os.path.join(directory, "letter." + fmt)):
            fail("an output directory does not get letter.%s" % fmt)
        # A pipe takes the package.
        piped = run([options.owconv, "-f", fmt, letter])
        if piped.returncode != 0 or not piped.stdout.startswith(b"PK\x03\x04"):
            fail("-f %s into a pipe: status %d" % (fmt, piped.returncode))

    # A terminal is refused before anything is converted.
    for fmt, kind in (("odt", "an ODT"), ("docx", "a DOCX")):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(options.owconv, [options.owconv, "-f", fmt, letter])
        seen = b""
        while True:
            try:
                piece = os.read(fd, 4096)
            except OSError:
                break
            if not piece:
                break
            seen += piece
        status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
        message = "owconv: will not write %s file to a terminal; use -o FILE or a pipe" % kind
        if status != 2 or message.encode() not in seen or b"PK" in seen:
            fail("-f %s to a terminal: status %d, %r" % (fmt, status, seen[:200]))

    usage = [
        (["--font", "x=Mono"], "invalid --font: 'x=Mono'"),
        (["--font", "1"], "invalid --font: '1'"),
        (["--font", "=Mono"], "invalid --font: '=Mono'"),
        (["--font", "1="], "a family name of 1 to"),
        (["--font", "1=" + "M" * 101], "a family name of 1 to"),
        (["--font", "256=Mono"], "font numbers go from 0 to 255"),
        (["--font", "-1=Mono"], "invalid --font"),
        (["--font", "1=Mo\x01no"], "without control characters"),
        (["-f", "html", "--font", "1=Mono"], "--font applies to odt and docx only"),
        (["-f", "odt", letter], "holds one document"),
        (["--paper", "legal"], "invalid --paper: 'legal' (letter or a4)"),
        (["--paper", ""], "invalid --paper: '' (letter or a4)"),
        (["-f", "html", "--paper", "a4"], "--paper applies to odt and docx only, not to html"),
        (["-f", "text", "--paper", "a4"], "--paper applies to odt and docx only, not to text"),
    ]
    for extra, message in usage:
        result = run([options.owconv, "-f", "odt", *extra, letter]
                     if "-f" not in extra else [options.owconv, *extra, letter])
        if result.returncode != 2 or message not in result.stderr.decode("utf-8", "replace"):
            fail("%r: status %d, %s" % (extra, result.returncode, result.stderr))

    # A package is written as it is made, through no temporary file: with
    # nowhere for one, a file and a pipe get the same whole package.
    nowhere = dict(os.environ, TMPDIR=os.path.join(documents.work, "missing"))
    for fmt in FORMATS:
        path = os.path.join(documents.work, "no-temporary." + fmt)
        result = run([options.owconv, "-o", path, letter], env=nowhere)
        piped = run([options.owconv, "-f", fmt, letter], env=nowhere)
        whole = (result.returncode == 0 and os.path.exists(path) and
                 zipfile.ZipFile(path).testzip() is None)
        if not whole or piped.returncode != 0 or open(path, "rb").read() != piped.stdout:
            fail("%s without a temporary directory: status %d and %d, %s" %
                 (fmt, result.returncode, piped.returncode, result.stderr + piped.stderr))

    # The last family named for a number wins, and reaches the package's
    # styles, escaped.
    for fmt, member in (("odt", "styles.xml"), ("docx", "word/styles.xml")):
        path = documents.convert("styles", fmt, "--font", "0=Old", "--font", "0=Courier & <Co>")
        text = zipfile.ZipFile(path).read(member).decode("utf-8")
        if "Courier &amp; &lt;Co&gt;" not in text or "Old" in text:
            fail("--font 0=... does not name font 0's family in %s's %s" % (fmt, member))


# The page of each package: the paper's size and margins in inches, and
# the text's size in points, which fits the document's widest line (up to
# the 80 columns of its screen; LibreOffice's PDF shows it, see
# check_libreoffice): the letter's widest line is 67 cells, the styles'
# 82, the region's 44.
PAPERS = {"letter": (8.5, 11.0, 1.0), "a4": (210 / 25.4, 297 / 25.4, 2.5 / 2.54)}
TEXT_SIZES = [
    ("letter", [], "letter", 11.5),
    ("letter", ["--paper", "A4"], "a4", 11.0),
    ("styles", [], "letter", 9.5),
    ("styles", ["--paper", "a4"], "a4", 9.0),
    ("region", ["--paper", "letter"], "letter", 12.0),
    ("region", ["--paper", "a4"], "a4", 12.0),
]
ODT = {"style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
       "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"}
DOCX = {"w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}


def odt_page(package):
    styles = ElementTree.fromstring(package.read("styles.xml"))
    page = styles.find(".//style:page-layout-properties", ODT)
    inches = {k: float(page.get("{%s}%s" % (ODT["fo"], k)).removesuffix("in"))
              for k in ("page-width", "page-height", "margin-left", "margin-right", "margin-top",
                        "margin-bottom")}  # fmt: skip
    default = styles.find(".//style:default-style/style:text-properties", ODT)
    size = float(default.get("{%s}font-size" % ODT["fo"]).removesuffix("pt"))
    stops = [float(stop.get("{%s}position" % ODT["style"]).removesuffix("in")) * 72
             for stop in styles.iter("{%s}tab-stop" % ODT["style"])]
    return inches, size, stops


def docx_page(package):
    body = ElementTree.fromstring(package.read("word/document.xml"))
    w = lambda name: "{%s}%s" % (DOCX["w"], name)  # noqa: E731
    size_, margin = body.find(".//w:sectPr/w:pgSz", DOCX), body.find(".//w:sectPr/w:pgMar", DOCX)
    inches = {"page-width": int(size_.get(w("w"))) / 1440,
              "page-height": int(size_.get(w("h"))) / 1440}
    for side in ("left", "right", "top", "bottom"):
        inches["margin-" + side] = int(margin.get(w(side))) / 1440
    styles = ElementTree.fromstring(package.read("word/styles.xml"))
    size = int(styles.find(".//w:rPrDefault//w:sz", DOCX).get(w("val"))) / 2
    stops = [int(tab.get(w("pos"))) / 20 for tab in styles.iter(w("tab"))]
    return inches, size, stops


def check_pages(documents, options):
    for name, extra, paper, points in TEXT_SIZES:
        width, height, margin = PAPERS[paper]
        for fmt, page in (("odt", odt_page), ("docx", docx_page)):
            path = documents.convert(name, fmt, *extra)
            inches, size, stops = page(zipfile.ZipFile(path))
            want = {"page-width": width, "page-height": height}
            want.update({"margin-" + side: margin for side in ("left", "right", "top", "bottom")})
            for key, value in want.items():
                if abs(inches[key] - value) > 0.001:
                    fail("%s %s %s: %s is %.4f in, not %.4f" % (name, fmt, extra, key,
                                                               inches[key], value))
            if size != points:
                fail("%s %s %s: text of %.1f pt, not %.1f" % (name, fmt, extra, size, points))
            # The columns are cells of the text (0.6 em): every stop lies
            # on a whole cell.
            cell = 0.6 * size
            off = [stop for stop in stops if abs(stop / cell - round(stop / cell)) > 0.01]
            if not stops or off:
                fail("%s %s %s: stops %r not on cells of %.2f pt" % (name, fmt, extra, off or stops,
                                                                    cell))


def docx_paragraph_texts(package):
    """Each paragraph's text as a reader that strips the spaces at the ends
    of a w:t, and joins those inside, unless it keeps its spaces, takes
    them; a tab as \\t."""
    body = ElementTree.fromstring(package.read("word/document.xml"))
    w = lambda name: "{%s}%s" % (DOCX["w"], name)  # noqa: E731
    keeps = "{http://www.w3.org/XML/1998/namespace}space"
    texts = []
    for paragraph in body.iter(w("p")):
        text = ""
        for element in paragraph.iter():
            if element.tag == w("tab"):
                text += "\t"
            elif element.tag == w("t"):
                content = element.text or ""
                text += content if element.get(keeps) == "preserve" else " ".join(content.split())
        texts.append(text)
    return texts


def check_members(documents, options):
    # Past the last paragraph style, paragraphs take the default one.
    for fmt, member, attribute, default in (
            ("odt", "styles.xml", "{urn:oasis:names:tc:opendocument:xmlns:style:1.0}name",
             "Standard"),
            ("docx", "word/styles.xml",
             "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}styleId", None)):
        package = zipfile.ZipFile(documents.convert("many-looks", fmt))
        root = ElementTree.fromstring(package.read(member))
        names = [e.get(attribute) for e in root.iter() if e.get(attribute)]
        if sum(1 for n in names if re.fullmatch(r"P\d+", n)) != MAX_PARAGRAPH_STYLES:
            fail("many-looks.%s: not %d paragraph styles" % (fmt, MAX_PARAGRAPH_STYLES))

    for name, fmt, path in documents.packages():
        package = zipfile.ZipFile(path)
        infos = package.infolist()
        if fmt == "odt":
            first = infos[0]
            if (first.filename != "mimetype" or first.compress_type != zipfile.ZIP_STORED or
                    package.read(first) != b"application/vnd.oasis.opendocument.text"):
                fail("%s: the mimetype is not first and stored" % path)
        for info in infos:
            if not info.filename.endswith((".xml", ".rels")):
                continue
            result = run([options.xmllint, "--noout", "-"], input=package.read(info))
            if result.returncode != 0:
                fail("%s: %s is not well-formed: %s" % (path, info.filename, result.stderr))
        if fmt == "docx":
            # Spaces are kept only where a reader would lose them.
            got = docx_paragraph_texts(package)
            if documents.ended_early(name):
                got = got[:-1]  # the notice
            want = [p["text"] for p in json.loads(documents.convert(name, "json"))["paragraphs"]]
            if got != want:
                fail("%s: the text as a strict reader takes it is not owconv's:\n%r\n%r" %
                     (path, want, got))


def soffice(options, profile, target, outdir, files):
    result = run([options.soffice, "-env:UserInstallation=file://" + profile, "--headless",
                  "--convert-to", target, "--outdir", outdir, *files])
    if result.returncode != 0:
        fail("soffice --convert-to %s: status %d, %s" % (target, result.returncode,
                                                       result.stderr))


def check_libreoffice(documents, options):
    packages = documents.packages()
    profile = os.path.join(documents.work, "profile")
    text_dir = os.path.join(documents.work, "lo-text")
    soffice(options, profile, "txt:Text", text_dir, [path for _, _, path in packages])
    for name, fmt, path in packages:
        exported = os.path.join(text_dir, os.path.basename(path).rsplit(".", 1)[0] + ".txt")
        if not os.path.exists(exported):
            fail("LibreOffice wrote no text for %s" % path)
            continue
        with open(exported, "rb") as f:
            data = f.read().decode("utf-8")
        # The export starts with a byte order mark and ends lines with \n,
        # as owconv does; trailing spaces are a reader's to keep or drop.
        got = [line.rstrip(" ") for line in data.removeprefix("\ufeff").split("\n")[:-1]]
        expected = [line.rstrip(" ") for line in expected_lines(documents, name)]
        if not same_lines(expected, got):
            fail("LibreOffice's text of %s is not owconv's:\n%r\n%r" % (path, expected, got))

    # The pictures: the letter and the styles as LibreOffice prints them,
    # each PDF and its first page kept; and no line of the layout that fits
    # the 80 columns of the documents' screen wraps on the page.
    pdf_dir = os.path.join(documents.work, "lo-pdf")
    pictured = [(name, path) for name, _, path in packages if name in PICTURED]
    soffice(options, profile, "pdf", pdf_dir, [path for _, path in pictured])
    os.makedirs(options.artifacts, exist_ok=True)
    for name, path in pictured:
        stem = os.path.basename(path).rsplit(".", 1)[0]
        pdf = os.path.join(pdf_dir, stem + ".pdf")
        if not os.path.exists(pdf):
            fail("LibreOffice made no PDF of %s" % path)
            continue
        shutil.copy(pdf, options.artifacts)
        png = os.path.join(options.artifacts, stem)
        result = run([options.pdftoppm, "-png", "-singlefile", "-f", "1", "-l", "1",
                      "-scale-to", "800", pdf, png])
        if result.returncode != 0 or os.path.getsize(png + ".png") < 1000:
            fail("no picture of the first page of %s: %s" % (pdf, result.stderr))
        else:
            print("first page of %s: %s.png" % (path, png))
        printed = run([options.pdftotext, "-layout", pdf, "-"]).stdout.decode("utf-8")
        page_lines = {tuple(line.split()) for line in printed.split("\n")}
        for line in layout_lines(documents, name):
            if len(line) <= SCREEN_COLUMNS and tuple(line.split()) not in page_lines:
                fail("%s wraps %r, a line of %d columns" % (pdf, line, len(line)))


def layout_lines(documents, name):
    """The document's lines as --layout lays them out, blank ones left out."""
    result = run([documents.owconv, "--layout", documents.sources[name]])
    return [line for line in result.stdout.decode("utf-8").split("\n") if line.strip()]


def check_chromium(documents, options):
    """The HTML pages of the pictured documents as Chromium shows them."""
    os.makedirs(options.artifacts, exist_ok=True)
    profile = os.path.join(documents.work, "chromium")
    for name in PICTURED:
        page = os.path.join(documents.work, name + ".html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(documents.convert(name, "html"))
        png = os.path.join(options.artifacts, name + "-html.png")
        result = run([options.chromium, "--headless", "--no-sandbox", "--disable-gpu",
                      "--hide-scrollbars", "--user-data-dir=" + profile, "--window-size=800,600",
                      "--screenshot=" + png, "file://" + page])  # fmt: skip
        if result.returncode != 0 or not os.path.exists(png) or os.path.getsize(png) < 1000:
            fail("no screenshot of %s: status %d, %s" % (page, result.returncode,
                                                       result.stderr[-500:]))
        else:
            print("%s as Chromium shows it: %s" % (page, png))


def paragraphs_of_plain(text):
    return [" ".join(p.split()) for p in text.split("\n\n") if p.strip()]


def marked_characters(blocks):
    """Per paragraph of pandoc's JSON: the characters that are not spaces,
    each with the set of inline elements it is inside."""
    paragraphs = []

    def walk(inlines, marks, out):
        for inline in inlines:
            kind = inline["t"]
            if kind == "Str":
                out.extend((c, marks) for c in inline["c"] if not c.isspace())
            elif kind in ATTRIBUTES.values():
                walk(inline["c"], marks | {kind}, out)
            elif kind == "Span":
                walk(inline["c"][1], marks, out)

    for block in blocks:
        if block["t"] in ("Para", "Plain"):
            chars = []
            walk(block["c"], frozenset(), chars)
            if chars:
                paragraphs.append(chars)
    return paragraphs


def readable_paragraphs(document, fmt):
    """The paragraphs of owconv's JSON that pandoc shows: pandoc 2.17's ODT
    reader leaves out a text:section, and so the marked region."""
    return [p for p in document["paragraphs"] if not (fmt == "odt" and p["region"])]


def expected_marks(paragraphs, reader_marks):
    result = []
    for paragraph in paragraphs:
        chars = []
        for run_ in paragraph["runs"]:
            if run_["kind"] == "text":
                marks = reader_marks(run_)
                chars.extend((c, marks) for c in run_["text"] if not c.isspace())
            elif run_["kind"] == "special":
                chars.append(("\u00b7", frozenset()))
        if chars:
            result.append(chars)
    return result


def docx_marks(run_):
    return frozenset(ATTRIBUTES[a] for a in run_["attributes"] if a in ATTRIBUTES)


def odt_marks(run_):
    """pandoc 2.17's ODT reader has no Underline: it shows underlined text,
    and text in a font other than the paragraph's, as Emph."""
    marks = {ATTRIBUTES[a] for a in run_["attributes"] if a in (2, 4, 10)}
    if 11 in run_["attributes"] or run_["font"] != 1:
        marks.add("Emph")
    return frozenset(marks)


def check_pandoc(documents, options):
    for name, fmt, path in documents.packages():
        # pandoc takes 40 s for the DOCX of 4096 paragraph styles; its
        # styles are LibreOffice's check and the members'.
        if name == "many-looks":
            continue
        plain = run([options.pandoc, "-f", fmt, "-t", "plain-strikeout", "--wrap=none", path])
        if plain.returncode != 0:
            fail("pandoc cannot read %s: %s" % (path, plain.stderr))
            continue
        ours = json.loads(documents.convert(name, "json"))
        paragraphs = readable_paragraphs(ours, fmt)
        expected = [" ".join(p["text"].split()) for p in paragraphs if p["text"].strip()]
        if documents.ended_early(name):
            expected.append("(notice)")
        got = paragraphs_of_plain(plain.stdout.decode("utf-8"))
        if not same_lines(expected, got):
            fail("pandoc's text of %s is not owconv's:\n%r\n%r" % (path, expected, got))

        ast = run([options.pandoc, "-f", fmt, "-t", "json", path])
        want = expected_marks(paragraphs, docx_marks if fmt == "docx" else odt_marks)
        have = marked_characters(json.loads(ast.stdout)["blocks"])
        if documents.ended_early(name):
            have = have[:-1]  # the notice
        if want != have:
            for i, (w, h) in enumerate(zip(want, have)):
                if w != h:
                    fail("pandoc's %s: paragraph %d marked\n%r\nnot\n%r" % (path, i, h, w))
                    break
            else:
                fail("pandoc's %s: %d paragraphs, not %d" % (path, len(have), len(want)))


CHECKS = {
    "command_line": check_command_line,
    "members": check_members,
    "pages": check_pages,
    "libreoffice": check_libreoffice,
    "pandoc": check_pandoc,
    "chromium": check_chromium,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--owconv", required=True)
    parser.add_argument("--make-documents", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--xmllint")
    parser.add_argument("--soffice")
    parser.add_argument("--pdftoppm")
    parser.add_argument("--pdftotext")
    parser.add_argument("--pandoc")
    parser.add_argument("--chromium")
    parser.add_argument("--artifacts")
    parser.add_argument("check", choices=CHECKS)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="owconv-formats-")
    try:
        CHECKS[options.check](Documents(options, work), options)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
