// The history view on days chosen in «Fechas»: the sessions and the scans the
// agent's archive holds for them, read page by page as the list scrolls.
import { fetchOk, getData } from "./api.js";
import { lock, locked } from "./controls.js";
import { $, el, setText } from "./dom.js";
import {
  PAGE_SIZE, allEntry, archiveEmptyText, archiveEntry, archiveMeta, archiveSub, csvRowCount, dispositionName,
  downloadedText, exportName, firstPages, historyQuery, morePages, withPage,
} from "./ranges.js";
import { dayItems, exportMsg, itemsFragment, saveFile } from "./rows.js";

const NEAR_END = 400;  // px left below the view when the next page is asked for

let shownKey = "";       // the days and search the lists were asked for
let chosen = null;       // the entry chosen (null: all the scans)
let entries = null;      // the sessions of the last answer; null while it is awaited
let total = null;        // «Todos los escaneos» of that answer
let truncated = false;
let pages = firstPages();
let lastDay = null;      // the day of the last row drawn
let query = null;        // { days, raw } of the lists shown
// Each query is numbered: an answer to an older one is dropped.
let sessionsAsked = 0, rowsAsked = 0;

// Draws the lists for `days` ({ from, to }) and the search `raw`; asks the
// agent again only when they changed, or when `reload`.
export function renderArchive(days, raw, reload) {
  const key = JSON.stringify([days.from, days.to, raw]);
  if (!reload && key === shownKey) return;
  const sameDays = query && query.days.from === days.from && query.days.to === days.to;
  if (!sameDays) chosen = null;
  shownKey = key;
  query = { days, raw };
  loadSessions();
  loadRows();
}

// The view left the archive: the next visit asks again.
export function leaveArchive() {
  shownKey = "";
  query = null;
  chosen = null;
  sessionsAsked++;
  rowsAsked++;
}

// Dates that cannot be asked for: the lists stay empty until they can.
export function clearArchive() {
  leaveArchive();
  $("sess-list").textContent = "";
  $("scan-rows").textContent = "";
  setText($("sess-title"), "Todos los escaneos");
  setText($("sess-sub"), "");
  lock($("export-csv"), true, false);
}

// ---- Sessions --------------------------------------------------------------

async function loadSessions() {
  const mine = ++sessionsAsked;
  entries = null;
  total = null;
  truncated = false;
  drawSessions();
  drawHead();
  const { days, raw } = query;
  let reply;
  try {
    reply = await getData("/api/history/sessions" + historyQuery({ from: days.from, to: days.to, q: raw }));
  } catch (e) {
    if (mine !== sessionsAsked) return;
    entries = [];
    total = { ...allEntry({}), count: null, error: e.message };
    drawSessions();
    drawHead();
    return;
  }
  if (mine !== sessionsAsked) return;
  entries = (Array.isArray(reply.sessions) ? reply.sessions : []).map(archiveEntry);
  total = allEntry(reply);
  truncated = reply.truncated === true;
  // A session the search hides stays chosen; one that is gone leaves all the scans.
  const again = chosen && entries.find((s) => s.key === chosen.key);
  if (chosen && !again && !query.raw) {
    chosen = null;
    loadRows();
  } else if (chosen) {
    chosen = again || { ...chosen, count: 0 };
  }
  drawSessions();
  drawHead();
}

function drawSessions() {
  const box = $("sess-list");
  const active = document.activeElement;
  const focusedKey = box.contains(active) ? active.dataset.key : undefined;
  box.textContent = "";
  const all = total || allEntry({});
  let again = null;
  for (const s of [all].concat(entries || [])) {
    const btn = el("button", "sess");
    btn.type = "button";
    btn.dataset.key = s.key === null ? "" : s.key;
    btn.title = s.name;
    btn.setAttribute("aria-pressed", String(s.key === (chosen ? chosen.key : null)));
    const meta = entries === null ? "Cargando…" : s.count === null ? "" : archiveMeta(s);
    btn.append(el("span", "sess-name", s.name), el("span", "sess-meta", meta));
    btn.addEventListener("click", () => choose(s));
    box.appendChild(btn);
    if (focusedKey !== undefined && btn.dataset.key === focusedKey) again = btn;
  }
  if (truncated && entries) box.appendChild(el("p", "sess-more", "Se muestran las " + entries.length + " sesiones más recientes."));
  if (again) again.focus();
}

function choose(entry) {
  const key = chosen ? chosen.key : null;
  chosen = entry.key === null ? null : entry;
  if (entry.key === key) return;
  drawSessions();
  drawHead();
  loadRows();
}

// The name and line of the entry shown, and whether there is anything to export.
function drawHead() {
  const entry = chosen || total;
  setText($("sess-title"), chosen ? chosen.name : "Todos los escaneos");
  if (total && total.error) {
    setText($("sess-sub"), total.error);
  } else {
    setText($("sess-sub"), entry && entries ? archiveSub(entry, query.days, query.raw) : "Cargando…");
  }
  lock($("export-csv"), !entry || !entries || !(entry.count > 0), false);
}

// ---- Rows ------------------------------------------------------------------

function filters() {
  const { days, raw } = query;
  return {
    from: days.from, to: days.to, q: raw,
    session: chosen ? chosen.session : null,
    phone: chosen ? chosen.phone : null,
  };
}

function loadRows() {
  rowsAsked++;
  pages = firstPages();
  lastDay = null;
  const box = $("scan-rows");
  box.textContent = "";
  box.scrollTop = 0;
  box.append(el("p", "rows-more", ""), moreButton());
  box.firstChild.id = "rows-status";
  loadPage();
}

function moreButton() {
  const btn = el("button", "btn more-btn", "Cargar más");
  btn.type = "button";
  btn.id = "rows-next";
  btn.hidden = true;
  btn.addEventListener("click", () => loadPage());
  return btn;
}

async function loadPage() {
  if (!query || !morePages(pages)) return;
  const mine = rowsAsked;
  pages = { ...pages, loading: true, error: "" };
  drawFoot();
  let reply;
  try {
    reply = await getData("/api/history" + historyQuery({ ...filters(), before: pages.next, limit: PAGE_SIZE }));
  } catch (e) {
    if (mine !== rowsAsked) return;
    pages = { ...pages, loading: false, error: e.message };
    drawFoot();
    return;
  }
  if (mine !== rowsAsked) return;
  const before = pages.events.length;
  pages = withPage(pages, reply);
  appendRows(pages.events.slice(before));
  drawFoot();
}

function appendRows(events) {
  const box = $("scan-rows");
  const { items, lastDay: day } = dayItems(events, query.days.from !== query.days.to, lastDay);
  lastDay = day;
  const focusMoves = document.activeElement === $("rows-next") && pages.next === null;
  box.insertBefore(itemsFragment(items), $("rows-status"));
  if (focusMoves && events.length) {
    const copies = box.querySelectorAll(".hrow .copy");
    copies[copies.length - events.length].focus();
  }
}

// The line under the rows (loading, a failure, or that there are none) and
// the button that asks for the next page.
function drawFoot() {
  const status = $("rows-status"), btn = $("rows-next");
  if (!status || !btn) return;
  const first = pages.next === undefined;
  let text = "";
  if (pages.error) text = pages.error;
  else if (pages.loading && first) text = "Cargando los escaneos…";
  else if (!pages.loading && pages.next === null && !pages.events.length) text = archiveEmptyText(query.raw);
  status.className = pages.error ? "rows-more bad" : !pages.events.length && !first ? "rows-empty" : "rows-more";
  status.setAttribute("role", "status");
  setText(status, text);
  status.hidden = !text;
  btn.hidden = pages.next === null || (first && !pages.error);
  setText(btn, pages.loading ? "Cargando…" : pages.error ? "Reintentar" : "Cargar más");
  lock(btn, pages.loading);
}

// The next page is asked for as the end of the list comes into view.
function onScroll(e) {
  const box = e.currentTarget;
  if (!query || !$("rows-next")) return;
  if (box.scrollTop + box.clientHeight < box.scrollHeight - NEAR_END) return;
  if (!pages.error) loadPage();
}

// ---- Export ----------------------------------------------------------------

// The whole result, as the agent writes it, saved as a download: of the
// past days shown, or of the filters given.
export async function exportArchive(btn, f = query ? filters() : null) {
  if (!f || locked(btn)) return;
  lock(btn, true);
  try {
    const res = await fetchOk("/api/history.csv" + historyQuery(f));
    const blob = await res.blob();
    const name = dispositionName(res.headers.get("Content-Disposition")) || exportName(f.from, f.to);
    const count = csvRowCount(await blob.text());
    saveFile(blob, name);
    exportMsg(btn, downloadedText(name, count), "ok");
  } catch (e) {
    console.error(e);
    exportMsg(btn, e.message || "No se pudo crear el archivo.", "bad");
  } finally {
    lock(btn, false);
  }
}

export function installArchive() {
  $("scan-rows").addEventListener("scroll", onScroll, { passive: true });
}
