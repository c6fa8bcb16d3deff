// The page's start: every view's handlers, then the polling of the state.
import { startPolling } from "./api.js";
import { installLockGuard } from "./controls.js";
import { installDialog } from "./dialogs.js";
import { installHistory } from "./history.js";
import { installHome, setRecentOpen } from "./home.js";
import { installLink } from "./link.js";
import { installOptions } from "./options.js";
import { stored } from "./prefs.js";
import { applyState, installScreen, showBootError, showPollError } from "./screen.js";
import { installWelcome } from "./welcome.js";

installLockGuard();
installDialog();
setRecentOpen(stored("recentOpen") === "1");
installScreen();
installWelcome();
installHome();
installOptions();
installLink();
installHistory();
startPolling(applyState, showBootError, showPollError);
