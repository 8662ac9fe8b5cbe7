// `kestrel-cli sync` and `kestrel-cli -auto`: the main window's logic without a window. The
// same TForm1 as the desktop program runs on a poll loop with console dialogs and the same
// settings directory: one site (connect, cached listing or a fresh one, compare, the Comparison
// Summary on stdout, transfer) or the multi-site update over every active site.
//
// Exit status, decided from the sessions' typed outcomes (app/RunOutcome.h): 0 when everything
// asked for was done; 1 when any session fell short (a refused log-in, a time-out, a lost
// connection, an incomplete listing, a declined or stopped compare, a canceled or interrupted
// transfer, any failed item, a site that never finished); 2 on bad usage; 130 or 143 when
// SIGINT or SIGTERM stopped the run. Every failed item and every shortfall is printed.
// Only what a run changes is written back: the listing caches (by the session itself) and the
// site list when a server clock measurement changed; KESTREL.INI is never rewritten.
#pragma once

#include <iosfwd>

#include "cli/Commands.h"

namespace kestrel::cli {

// `sync [-v] [NICKNAME] [--dry-run] [--refresh]` and `sync [-v] --all [--refresh]`.
int runSyncCommand(const Args& args, std::ostream& out, std::ostream& err);
// `-auto [-v]` (any first argument that begins with "-" and holds "auto" in any case): the
// multi-site update, as the desktop program's command line asks for it.
int runAutoCommand(const Args& args, std::ostream& out, std::ostream& err);
// Whether a first argument asks for the multi-site update.
bool isAutoArgument(const std::string& arg);

}  // namespace kestrel::cli
