// owconv serve's page in a real browser: Debian's Chromium driven by
// puppeteer-core uploads our examples and reads what the page shows.
// node page_test.mjs OWCONV EXAMPLES SCREENSHOT
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [owconv, examples, screenshot] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function waitFor(port) {
  for (let i = 0; i < 200; ++i) {
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, "127.0.0.1", () => { c.end(); resolve(true); });
      c.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("owconv serve did not start");
}

const port = await freePort();
const server = spawn(owconv, ["serve", "--listen", `127.0.0.1:${port}`, "--workers", "2"],
                     { stdio: ["ignore", "ignore", "inherit"] });
const profile = mkdtempSync(path.join(os.tmpdir(), "owconv-page-"));
const downloads = mkdtempSync(path.join(os.tmpdir(), "owconv-downloads-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync"];
// Chromium will not start as root with its sandbox; nobody else needs this.
if (process.getuid?.() === 0) args.push("--no-sandbox");
let browser;
let failed = false;
function check(what, ok, detail) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what}${ok ? "" : ": " + detail}`);
  failed ||= !ok;
}
try {
  await waitFor(port);
  browser = await puppeteer.launch({ executablePath: chromium, args, userDataDir: profile,
                                     timeout: 30000 });
  const page = await browser.newPage();
  const cdp = await page.target().createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  const response = await page.goto(`http://127.0.0.1:${port}/`);
  const policy = response.headers()["content-security-policy"] || "";
  check("a strict policy", policy.includes("default-src 'none'") && policy.includes("script-src 'self';") &&
        !/(script|style)-src [^;]*unsafe/.test(policy), policy);

  // Every format the server converts to is offered; the packages as
  // downloads.
  const offered = await page.$$eval("#format option", (os) => os.map((o) => o.value + (o.hasAttribute("data-download") ? "!" : "")));
  check("every format offered, ODT and DOCX as downloads",
        offered.join(" ") === "text html json md odt! docx! raw", offered.join(" "));

  const cases = [
    { file: "letter.ow", format: "text", outcome: "Complete.", shows: "#text", holds: "Dear Ms. Alvarez", saves: "letter.txt" },
    // A package is saved, not shown; what is saved is the package.
    { file: "letter.ow", format: "odt", outcome: "Complete.", shows: null, saves: "letter.odt", holds: "application/vnd.oasis.opendocument.text" },
    { file: "damaged.ow", format: "docx", outcome: "in the download", shows: null, saves: "damaged.docx", holds: "[Content_Types].xml" },
    { file: "damaged.ow", format: "html", outcome: "Ends early at offset 1541", shows: "#html", holds: "<!DOCTYPE html>", saves: "damaged.html" },
    { file: "../CMakeLists.txt", format: "text", outcome: "Not a document", shows: null },
  ];
  for (const c of cases) {
    await page.select("#format", c.format);
    const input = await page.$("#file");
    await input.uploadFile(path.join(examples, c.file));
    await page.click("#convert");
    await page.waitForFunction((want) => document.getElementById("outcome").textContent.includes(want),
                               { timeout: 15000 }, c.outcome).catch(() => {});
    const seen = await page.$eval("#outcome", (e) => e.textContent);
    check(`${c.file} as ${c.format}: outcome`, seen.includes(c.outcome), seen);
    const saving = await page.$eval("#download", (e) => e.hidden ? null : e.querySelector("a").download);
    check(`${c.file} as ${c.format}: offered for download`, saving === (c.saves || null), String(saving));
    if (c.saves && !c.shows) {
      // Saved as a person saves it, by the link: a ZIP holding the
      // package's own marks.
      await page.click("#save");
      const file = path.join(downloads, c.saves);
      for (let i = 0; i < 300 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 50));
      const saved = existsSync(file) ? readFileSync(file).toString("latin1") : "";
      check(`${c.file} as ${c.format}: the download is the package`,
            saved.startsWith("PK") && saved.includes(c.holds), saved.slice(0, 40));
    }
    if (c.shows === "#text") {
      const text = await page.$eval("#text", (e) => (e.hidden ? "" : e.textContent));
      check(`${c.file}: the text shown`, text.includes(c.holds), text.slice(0, 80));
    } else if (c.shows === "#html") {
      const frame = await page.$eval("#html", (e) => ({ hidden: e.hidden, sandbox: e.getAttribute("sandbox"), srcdoc: e.srcdoc }));
      check(`${c.file}: HTML in a frame without scripts`, !frame.hidden && frame.sandbox === "" && frame.srcdoc.includes(c.holds), JSON.stringify(frame).slice(0, 120));
      // The frame inherits the page's policy: the HTML view's own style
      // elements and attributes must still apply there, scripts not.
      const inner = page.frames().find((f) => f !== page.mainFrame());
      await inner.waitForSelector(".ended-early", { timeout: 15000 });
      const looks = await inner.evaluate(() => ({
        body: getComputedStyle(document.body).fontFamily,
        notice: getComputedStyle(document.querySelector(".ended-early")).borderTopColor,
        // line-height:12pt, which is 16px; "normal" were it refused.
        paragraph: getComputedStyle(document.querySelector("p[style]")).lineHeight,
      }));
      check(`${c.file}: the HTML's style sheet applies in the frame`,
            looks.body === "monospace" && looks.notice === "rgb(187, 0, 0)", JSON.stringify(looks));
      check(`${c.file}: its style attributes apply too`,
            looks.paragraph === "16px", JSON.stringify(looks));
      if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
    } else {
      // Nothing is shown as a document: neither a refusal nor a package.
      const hidden = await page.$eval("#text", (e) => e.hidden) && await page.$eval("#html", (e) => e.hidden);
      check(`${c.file}: nothing shown as a document`, hidden, "a result is shown");
    }
  }
} catch (err) {
  check("the browser run", false, err.stack || String(err));
} finally {
  if (browser) await browser.close();
  server.kill("SIGTERM");
  rmSync(profile, { recursive: true, force: true });
  rmSync(downloads, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
