#pragma once

// Registers the GUI library's control types by name, after setting the
// button menu's placement to 1 (menus open below their buttons): "Label",
// "Selector", "selector.dll", "Switch", "switch.dll", "TextEdit",
// "ValueEdit", "ButtonMenu", "LevelMonitor", "levelMonitor.dll", "SubForm",
// "ShadeArea", "Shade Area", "Tree View" and "List". The module's start-up
// calls it once, after the player's own types; the library's exit empties
// the registry.
//
// Start-up thread only.

void Kelt_RegisterControlTypes();
