// The page's only script: sends the chosen file to /convert and shows the
// answer. HTML goes into a frame sandboxed without scripts; everything
// else is shown as text, never as markup. Every answer may be saved as a
// file named after the document; a package (ODT, DOCX) is only saved.
"use strict";

const form = document.getElementById("form");
const fileInput = document.getElementById("file");
const drop = document.getElementById("drop");
const outcome = document.getElementById("outcome");
const text = document.getElementById("text");
const frame = document.getElementById("html");
const download = document.getElementById("download");
const save = document.getElementById("save");
let dropped = null;
let saved = null;

function show(kind, message) {
  outcome.className = kind;
  outcome.textContent = message;
}

drop.addEventListener("dragover", (e) => { e.preventDefault(); drop.classList.add("over"); });
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (e) => {
  e.preventDefault();
  drop.classList.remove("over");
  dropped = e.dataTransfer.files[0] || null;
  if (dropped) form.requestSubmit();
});
fileInput.addEventListener("change", () => { dropped = null; });

form.addEventListener("submit", async (e) => {
  e.preventDefault();
  const file = dropped || fileInput.files[0];
  if (!file) { show("refused", "Choose a document first."); return; }
  const choice = document.getElementById("format").selectedOptions[0];
  const format = choice.value;
  text.hidden = true;
  frame.hidden = true;
  download.hidden = true;
  if (saved) URL.revokeObjectURL(saved);
  saved = null;
  show("", "Converting " + file.name + "\u2026");
  let response;
  try {
    // The file's name goes as data, for the answer's title and metadata.
    response = await fetch("/convert?stream=0&format=" + format, {
      method: "PUT",
      body: file,
      headers: { "Content-Disposition": "attachment; filename*=UTF-8''" + encodeURIComponent(file.name) },
    });
  } catch (err) {
    show("refused", "The server could not be reached.");
    return;
  }
  const blob = await response.blob();
  const body = choice.hasAttribute("data-download") && response.ok ? "" : await blob.text();
  if (!response.ok) {
    let message = response.status + " " + response.statusText;
    try { message = JSON.parse(body).error; } catch (err) { /* not JSON */ }
    show("refused", response.status === 422 ? "Not a document: " + message : "Failed: " + message);
    return;
  }
  const endsAt = response.headers.get("X-Owconv-Ends-At");
  if (response.headers.get("X-Owconv-Complete") === "false" && endsAt) {
    show("early", "Ends early at offset " + endsAt + ": what was decoded is " +
         (choice.hasAttribute("data-download") ? "in the download." : "shown."));
  } else {
    show("complete", "Complete.");
  }
  saved = URL.createObjectURL(blob);
  save.href = saved;
  save.download = file.name.replace(/\.[^.]*$/, "") + choice.dataset.extension;
  save.textContent = "Download " + save.download;
  download.hidden = false;
  if (choice.hasAttribute("data-download")) {
    // Saved, not shown: a ZIP package read as text would be noise.
  } else if (format === "html") {
    frame.srcdoc = body;
    frame.hidden = false;
  } else {
    text.textContent = body;
    text.hidden = false;
  }
});
