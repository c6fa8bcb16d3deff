// The page's start: every view's handlers, then the polling of the state.
import { startPolling } from "./api.js";
import { installLockGuard } from "./controls.js";
import { installDialog } from "./dialogs.js";
import { installHistory, renderScans, resetHistory } from "./history.js";
import { installHome, renderHome, setRecentOpen } from "./home.js";
import { closeLink, installLink, openLink, renderLink, resetLink } from "./link.js";
import { installNav, register } from "./nav.js";
import { installOptions, resetOptions } from "./options.js";
import { stored } from "./prefs.js";
import { installReport } from "./report.js";
import { applyState, installScreen, renderAbout, showBootError, showPollError } from "./screen.js";
import { installUpdates } from "./updates.js";
import { installWelcome } from "./welcome.js";

// The options are part of the home view.
register("home", { render: renderHome, reset: resetOptions });
register("scans", { render: renderScans, reset: resetHistory });
register("link", { render: renderLink, reset: resetLink, open: openLink, close: closeLink });
register("help", {});
register("about", { render: renderAbout });

installLockGuard();
installDialog();
setRecentOpen(stored("recentOpen") === "1");
installNav();
installScreen();
installWelcome();
installHome();
installOptions();
installLink();
installHistory();
installUpdates();
installReport();
startPolling(applyState, showBootError, showPollError);
