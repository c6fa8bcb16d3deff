// The history view: the sessions of the phones and the scans of the one chosen,
// the latest from the agent's state, those of other days from its archive.
import { call, refresh } from "./api.js";
import { clearArchive, exportArchive, installArchive, leaveArchive, renderArchive } from "./archive.js";
import { lock } from "./controls.js";
import { csvFileName, historyCsv } from "./csv.js";
import { confirmDialog, showNotice } from "./dialogs.js";
import { $, el, setText } from "./dom.js";
import { fmtDate, fmtDays, plural } from "./format.js";
import { latestExportFilters, pickedError, rangeDays } from "./ranges.js";
import { dayItems, exportMsg, itemsFragment, saveFile } from "./rows.js";
import { list, live, noPhones, redrawKeys, setStateError, settings, st } from "./state.js";

const MAX_ROWS = 500;
const SEARCH_PAUSE = 250;  // ms of no typing before the archive is searched
let selected = null;  // the history session chosen among the latest scans
let range = "today";  // the choice of «Fechas»
let picked = { from: "", to: "" };  // the dates of «Elegir fechas…»
let archiveSearch = "";  // the search the archive was last asked for
let searchTimer = null;

// What the phone calls a session, per phone, in the order of their latest event.
export function sessions(events) {
  const byKey = new Map(), out = [];
  for (const e of events) {
    const key = (e.session_id || e.session || "—") + "|" + (e.device_id || e.from || "");
    let s = byKey.get(key);
    if (!s) {
      s = { key, name: e.session || "Sin sesión", phone: e.from || "", events: [] };
      byKey.set(key, s);
      out.push(s);
    }
    s.events.push(e);
  }
  return out;
}

// The entry chosen (by key; null: all the scans) and its events that the search finds.
export function shownRows(events, all, raw, chosen) {
  const entry = (chosen !== null && all.find((s) => s.key === chosen)) ||
    { key: null, name: "Todos los escaneos", phone: "", events };
  const q = raw.toLowerCase();
  const rows = q ? entry.events.filter((e) => String(e.value || "").toLowerCase().includes(q)) : entry.events;
  return { entry, rows };
}

export function renderScans(force) {
  const archived = settings().archive_months > 0;
  $("range-box").hidden = !archived;
  if (!archived && range !== "today") chooseRange("today");
  $("scans-hint").hidden = !noPhones();
  if (range === "today") renderLatest(force);
  else renderPast(force);
}

// The latest scans, as the agent's state lists them: they follow each poll.
function renderLatest(force) {
  const events = list(live().events);
  const raw = $("q").value.trim();
  const all = sessions(events);
  if (selected !== null && !all.some((s) => s.key === selected)) selected = null;
  const first = events[0] || {};
  const sKey = JSON.stringify([events.length, first.at, first.value, selected]);
  if (force || sKey !== redrawKeys.sessions) {
    redrawKeys.sessions = sKey;
    drawSessions(all, events);
  }
  const { entry, rows } = shownRows(events, all, raw, selected);
  const rKey = JSON.stringify([sKey, raw, noPhones(), fmtDate(new Date()), eventsTotal()]);
  if (force || rKey !== redrawKeys.rows) {
    redrawKeys.rows = rKey;
    drawRows(entry, rows, raw);
  }
}

// Other days, from the archive: asked again when shown anew (`force`), and
// when the days or the search change.
function renderPast(force) {
  if (force) archiveSearch = $("q").value.trim();
  const days = rangeDays(range, new Date(), picked);
  const error = range === "pick" ? pickedError(days) : "";
  const shown = $("range-error").textContent;
  setText($("range-error"), error);
  if (!error) renderArchive(days, archiveSearch, force);
  else if (force || error !== shown) clearArchive();
}

function chooseRange(choice) {
  const was = range;
  range = choice;
  $("h-range").value = choice;
  if (choice === "pick" && !(picked.from && picked.to)) {
    picked = rangeDays(was, new Date(), picked);
    $("h-from").value = picked.from;
    $("h-to").value = picked.to;
  }
  $("range-dates").hidden = choice !== "pick";
  if (choice === "today") {
    leaveArchive();
    redrawKeys.sessions = redrawKeys.rows = "";
    delete $("scan-rows").dataset.shown;
  } else {
    selected = null;
  }
}

function onSearch() {
  clearTimeout(searchTimer);
  if (range === "today") {
    renderScans(false);
    return;
  }
  searchTimer = setTimeout(() => {
    archiveSearch = $("q").value.trim();
    renderScans(false);
  }, SEARCH_PAUSE);
}

// Another connection starts on all the scans.
export function resetHistory() {
  selected = null;
  picked = { from: "", to: "" };
  archiveSearch = "";
  clearTimeout(searchTimer);
  chooseRange("today");
}

// The second line of a session's button: its phone and how many scans it holds.
export function sessionMeta(s) {
  return (s.phone ? s.phone + " · " : "") + plural(s.events.length, "escaneo", "escaneos");
}

// The line under the entry's name: its days, its scans (those found, when
// searching) and its phone.
export function entrySub(entry, rows, raw) {
  const total = entry.events.length;
  const count = raw
    ? rows.length + " de " + plural(total, "escaneo", "escaneos")
    : plural(total, "escaneo", "escaneos");
  const days = fmtDays(entry.events.map((e) => e.at));
  return [days, count, entry.phone].filter(Boolean).join(" · ");
}

export function noRowsText(raw, none) {
  return raw
    ? "Ningún escaneo coincide con «" + raw + "»."
    : none
      ? "Todavía nada. Vincule un teléfono y lo que escanee aparecerá aquí."
      : "Todavía nada. Lo que escaneen los teléfonos vinculados aparecerá aquí.";
}

// The rows drawn, newest first: at most MAX_ROWS, with a heading before each
// day's first when the entry spans several days, and the line that says how
// many were left out ("" when none).
export function rowItems(entry, rows) {
  const manyDays = new Set(entry.events.map((e) => fmtDate(e.at))).size > 1;
  const { items } = dayItems(rows.slice(0, MAX_ROWS), manyDays);
  const more = rows.length > MAX_ROWS
    ? "Se muestran los últimos " + MAX_ROWS + " de " + rows.length + ". Busque arriba para encontrar uno anterior."
    : "";
  return { items, more };
}

// How many scans the agent would show if long values had not filled its
// history (the state's "events_total", sent only then).
function eventsTotal() {
  return (st && st.events_total) || 0;
}

// The line that says how many of the latest scans are shown when long values
// made the agent drop older ones ("" otherwise).
export function keptText(shown, total) {
  if (!(total > shown)) return "";
  return (shown === 1 ? "Se muestra " : "Se muestran ") + plural(shown, "escaneo", "escaneos") +
    " de los últimos " + total +
    ": los códigos largos llenan el historial y los más antiguos se quitan.";
}

function drawSessions(all, events) {
  const box = $("sess-list");
  const active = document.activeElement;
  const focusedKey = box.contains(active) ? active.dataset.key : undefined;
  box.textContent = "";
  const entries = [{ key: null, name: "Todos los escaneos", phone: "", events }].concat(all);
  let again = null;
  for (const s of entries) {
    const btn = el("button", "sess");
    btn.type = "button";
    btn.dataset.key = s.key === null ? "" : s.key;
    btn.title = s.name;
    btn.setAttribute("aria-pressed", String(s.key === selected));
    btn.append(el("span", "sess-name", s.name), el("span", "sess-meta", sessionMeta(s)));
    btn.addEventListener("click", () => {
      selected = s.key;
      renderScans(true);
    });
    box.appendChild(btn);
    if (focusedKey !== undefined && btn.dataset.key === focusedKey) again = btn;
  }
  if (again) again.focus();
}

function drawRows(entry, rows, raw) {
  setText($("sess-title"), entry.name);
  setText($("sess-sub"), entrySub(entry, rows, raw));

  lock($("export-csv"), !rows.length, false);

  const box = $("scan-rows");
  box.textContent = "";
  // A new scan keeps the reader's place; another entry or search starts at the top.
  const shownKey = JSON.stringify([entry.key, raw]);
  if (box.dataset.shown !== shownKey) {
    box.dataset.shown = shownKey;
    box.scrollTop = 0;
  }
  if (!rows.length) {
    box.appendChild(el("p", "rows-empty", noRowsText(raw, noPhones())));
    return;
  }
  const { items, more } = rowItems(entry, rows);
  const frag = itemsFragment(items);
  if (more) frag.appendChild(el("p", "rows-more", more));
  const kept = entry.key === null ? keptText(entry.events.length, eventsTotal()) : "";
  if (kept) frag.appendChild(el("p", "rows-more rows-kept", kept));
  box.appendChild(frag);
}

// All the rows the view shows, not only those drawn, saved as a download:
// the page's window puts it in the user's Downloads folder.
function exportRows(btn) {
  const events = list(live().events);
  const { entry, rows } = shownRows(events, sessions(events), $("q").value.trim(), selected);
  if (!rows.length) return;
  const name = csvFileName(entry.key === null ? [] : entry.events.map((e) => e.at));
  try {
    saveFile(new Blob([historyCsv(rows)], { type: "text/csv;charset=utf-8" }), name);
    exportMsg(btn, "Se descargó «" + name + "» con " + plural(rows.length, "escaneo", "escaneos") + ".", "ok");
  } catch (e) {
    console.error(e);
    exportMsg(btn, "No se pudo crear el archivo.", "bad");
  }
}

// With the archive, the file holds the whole of the days the list spans.
function exportLatestDays(btn) {
  const events = list(live().events);
  const raw = $("q").value.trim();
  const { entry, rows } = shownRows(events, sessions(events), raw, selected);
  if (!rows.length) return;
  exportArchive(btn, latestExportFilters(entry.key === null ? null : entry, rows, raw, new Date()));
}

function askClearHistory() {
  confirmDialog({
    title: "¿Borrar el historial de esta PC?",
    body: "Se borra la lista de escaneos de esta PC, también la de meses anteriores. Los escaneos siguen guardados en la nube.",
    action: "Borrar historial",
    busyLabel: "Borrando…",
    destructive: true,
    run: async () => {
      await call("POST", "/api/history/clear");
      try {
        await refresh();
      } catch (e) {
        setStateError(e.message);
        showNotice();
      }
      if (range !== "today") renderScans(true);
    },
  });
}

export function installHistory() {
  $("q").addEventListener("input", onSearch);
  $("h-range").addEventListener("change", (e) => {
    chooseRange(e.target.value);
    renderScans(true);
  });
  for (const id of ["h-from", "h-to"]) {
    $(id).addEventListener("change", () => {
      picked = { from: $("h-from").value, to: $("h-to").value };
      renderScans(false);
    });
  }
  $("clear-history").addEventListener("click", askClearHistory);
  $("export-csv").addEventListener("click", (e) => {
    if (range !== "today") exportArchive(e.currentTarget);
    else if (settings().archive_months > 0) exportLatestDays(e.currentTarget);
    else exportRows(e.currentTarget);
  });
  installArchive();
}
