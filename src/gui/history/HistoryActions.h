#pragma once

// What the window does with recorded calls beyond showing and resending them: "Save as test
// case …" (a call written as a test case of a suite: NAME.xml, NAME.expected.xml, NAME.checks)
// and "Compare" (two calls side by side in a comparison window).

#include "history/HistoryStore.h"

class TfrmMain;

namespace qpt {

// Asks for a suite directory and a name, then writes the three files there, asking before it
// replaces any. Raises Error for a call without an HTTP answer and for a bad name.
void saveTestCase(TfrmMain& form, const history::Entry& entry);
// The same for the call the panes show: the one restored from the history, else the newest
// recorded. Refused with a notice while a call runs.
void saveShownCallAsTestCase(TfrmMain& form);
// Which recorded call the panes show: set by a restore, cleared by a send.
void noteShownCall(TfrmMain& form, const history::Entry* entry);

// Opens a comparison window of two recorded calls, the older one on the left.
void compareCalls(TfrmMain& form, const history::Entry& left, const history::Entry& right);
// The same for a recorded call and the call the panes show (the restored one, else the newest
// recorded). Refused with a notice while a call runs.
void compareWithShownCall(TfrmMain& form, const history::Entry& entry);

}  // namespace qpt
