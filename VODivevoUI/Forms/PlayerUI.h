#pragma once

// The player user interface's module start and exit, and its place in the
// plug-in: InstallPlayerUI hands the plug-in library the editor factory
// and the start and exit below, so that the plug-in's editor shell shows
// the player's editor.
//
// InitPlayerUI registers the player's controls ("StackedSubForm",
// "EasySubForm", "ProgressBar") and form classes with the GUI library, sets
// the pop-up menu colours, starts the framework's volume list (so that
// drive arrivals and removals update it) and the sequencer module, and
// switches the settings "catchHostKeyboard" and "outputsVisible" off.
// ExitPlayerUI shuts the sequencer module down and releases the volume list.
//
// Loader thread (the module's start and exit).

// The control types and form classes alone (InitPlayerUI's first steps).
void RegisterPlayerForms();
void InitPlayerUI();
void ExitPlayerUI();
void InstallPlayerUI();
