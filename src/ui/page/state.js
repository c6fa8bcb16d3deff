// What the page last read of the agent, and the page state the views share.
export let st = null;            // the last reply of /api/state
export let firstLogin = true;    // the next successful read sets up a screen from scratch
export let localNotice = "";     // a message from an action of this window
export let stateError = "";      // the message of the last failed poll
export let page = "home";        // the view of the connected screen that is shown

export function setSt(s) { st = s; }
export function setFirstLogin(value) { firstLogin = value; }
export function setLocalNotice(text) { localNotice = text; }
export function setStateError(text) { stateError = text; }
export function setPage(view) { page = view; }

// What each list was last drawn from: an unchanged key skips the drawing.
export const redrawKeys = { recent: "", phones: "", sessions: "", rows: "" };

export function list(v) { return Array.isArray(v) ? v : []; }
export function live() { return (st && st.live) || {}; }
export function settings() { return (st && st.settings) || {}; }
export function noPhones() { const l = live(); return !l.follow_all && list(l.linked).length === 0; }
