#pragma once

// Every test process runs with a home folder and a settings store of its own,
// so that nothing a test drives reaches the user's: not the code under test,
// not a tool the test starts, and not a plug-in library that stays loaded
// and stores its settings from its exit handler after the last test.
//
// UsePrivateHome runs first in the test main, before any test can load a
// library. It makes a fresh folder (under $QUAVERLY_TEST_TMP when set, else
// the system's temporary folder) and points HOME, the XDG folders and
// $QUAVERLY_CONFIG_DIR into it; child processes inherit them. The folder is
// removed when the process exits, after the exit handlers of every library
// loaded later. A process started by a guarded test process (a death-test
// child, a tool) keeps its parent's folder, which the parent removes.

namespace testsupport
{

void UsePrivateHome();

} // namespace testsupport
