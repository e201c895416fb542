#pragma once

// quaverly-snapshot --player: a player switched on as a host switches it on
// (the player's editor attached, the default multi of the content folder
// loaded when one is installed), its editor ticked and drawn without a
// display. Tests drive the editor before writing.

#include <cstdint>
#include <memory>
#include <string>

class PlayerEditor;
class PlayerPlugin;

namespace snapshotprogram
{

class PlayerSnapshot
{
public:
    PlayerSnapshot();
    ~PlayerSnapshot();
    PlayerSnapshot(const PlayerSnapshot&) = delete;
    PlayerSnapshot& operator=(const PlayerSnapshot&) = delete;

    // False with the reason when the player or its editor cannot be had.
    bool SwitchOn(std::string& error);
    // View mode 0 (play) or 1 (mix).
    void ShowView(int32_t view);
    // The master column's quick pages, or its edit pages (chorus, equaliser
    // and volume).
    void ShowMasterPages(bool edit);
    // Periodic ticks of the editor: the forms' work, then drawing.
    void Tick(int32_t count);
    bool WritePng(const std::string& path, std::string& error);

    PlayerEditor* GetEditor() const { return editor; }
    PlayerPlugin* GetPlayer() const { return player.get(); }

private:
    std::unique_ptr<PlayerPlugin> player;
    PlayerEditor* editor = nullptr; // the player's, not owned
    bool startedGp = false;
    bool startedAb = false;
};

} // namespace snapshotprogram
