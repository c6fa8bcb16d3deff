// After connecting or disconnecting: the next read sets the screen up anew. A
// failed read is shown in the notice; false then.
import { refresh } from "./api.js";
import { showNotice } from "./dialogs.js";
import { setFirstLogin, setStateError } from "./state.js";

export async function reloadAfterPairing() {
  setFirstLogin(true);
  try {
    await refresh();
  } catch (e) {
    setStateError(e.message);
    showNotice();
    return false;
  }
  return true;
}
