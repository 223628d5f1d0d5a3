// The page's only script: sends the chosen file to /convert and shows the
// answer. HTML goes into a frame sandboxed without scripts; everything
// else is shown as text, never as markup.
"use strict";

const form = document.getElementById("form");
const fileInput = document.getElementById("file");
const drop = document.getElementById("drop");
const outcome = document.getElementById("outcome");
const text = document.getElementById("text");
const frame = document.getElementById("html");
let dropped = null;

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
  const format = document.getElementById("format").value;
  text.hidden = true;
  frame.hidden = true;
  show("", "Converting " + file.name + "\u2026");
  let response;
  try {
    response = await fetch("/convert?stream=0&format=" + format, { method: "PUT", body: file });
  } catch (err) {
    show("refused", "The server could not be reached.");
    return;
  }
  const body = await response.text();
  if (!response.ok) {
    let message = response.status + " " + response.statusText;
    try { message = JSON.parse(body).error; } catch (err) { /* not JSON */ }
    show("refused", response.status === 422 ? "Not a document: " + message : "Failed: " + message);
    return;
  }
  const endsAt = response.headers.get("X-Owconv-Ends-At");
  if (response.headers.get("X-Owconv-Complete") === "false" && endsAt) {
    show("early", "Ends early at offset " + endsAt + ": what was decoded is shown.");
  } else {
    show("complete", "Complete.");
  }
  if (format === "html") {
    frame.srcdoc = body;
    frame.hidden = false;
  } else {
    text.textContent = body;
    text.hidden = false;
  }
});
