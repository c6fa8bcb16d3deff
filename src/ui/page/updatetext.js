// What the page says of the agent's updates, from the state's `update` member
// and the settings. Pure functions, no DOM. An agent that reports no
// `update` object offers nothing of this.
import { agoText } from "./format.js";

const str = (v) => (typeof v === "string" ? v : "");

// The state's `update`, or null when the agent does not report one.
export function updateOf(state) {
  const u = state && state.update;
  return u !== null && typeof u === "object" && !Array.isArray(u) ? u : null;
}

// Download progress as a whole number from 0 to 100.
function percentOf(u) {
  const p = Math.round(Number(u.percent));
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

// The status line of «Acerca de» at `now`; "" for a state it does not know.
export function updateLine(u, now = new Date()) {
  if (!u) return "";
  const version = str(u.version);
  switch (u.state) {
    case "idle": return "Todavía no se buscaron actualizaciones.";
    case "checking": return "Buscando actualizaciones…";
    case "current": {
      const ago = agoText(str(u.checked_at), now);
      return "Está al día (" + str(u.running) + ")" + (ago ? " · revisado " + ago : "");
    }
    case "downloading": return "Descargando " + version + "… " + percentOf(u) + " %";
    case "ready": return "Lista para instalar: " + version;
    case "installing": return "Instalando " + version + "…";
    case "available": return "Hay una versión nueva (" + version + ")";
    case "failed": return str(u.error) ? "No se pudo revisar: " + str(u.error) : "No se pudo revisar.";
    default: return "";
  }
}

// Everything the update block of «Acerca de» shows: the line, the new
// version's notes, whether «Actualizar ahora» is offered, where to get a
// version the agent does not install itself, and whether a check is under way.
export function updateBlock(u, now = new Date()) {
  if (!u) return null;
  const available = u.state === "available";
  return {
    line: updateLine(u, now),
    notes: str(u.version) ? str(u.notes) : "",
    install: u.state === "ready",
    url: available ? str(u.url) : "",
    command: available ? str(u.install_command) : "",
    checking: u.state === "checking",
  };
}

// The home view's calm line: a downloaded version that waits to be installed
// by hand, or (Linux) a newer version to get; null when there is none.
// `action` is what its control does: "install", or "about" to read more.
export function homeUpdate(u, settings) {
  if (!u) return null;
  const version = str(u.version);
  if (u.state === "ready" && settings && settings.auto_update === false) {
    return { text: "Hay una actualización lista (" + version + ").", action: "install" };
  }
  if (u.state === "available") return { text: "Hay una versión nueva (" + version + ").", action: "about" };
  return null;
}

// The one-time notice after an update, unless it was closed before (`closed`
// is the text of the notice last closed).
export function updatedNotice(u, closed) {
  const text = u ? str(u.updated) : "";
  return text && text !== closed ? text : "";
}

// «Actualizar sola» is offered where the agent installs updates itself.
export function autoUpdateOffered(u) {
  return !!u && u.platform !== "linux";
}

// The switch's position: on unless the settings say off.
export function autoUpdateOn(settings) {
  return !settings || settings.auto_update !== false;
}
