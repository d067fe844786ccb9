#pragma once
// The desktop's drag-full-windows setting. On Windows it is the system's
// setting (SystemParametersInfoA); a system without such a setting reports
// it off, so the program never changes that desktop. Tests use a fake.

#include <memory>

namespace qm {

class DesktopSetting {
public:
    virtual ~DesktopSetting() = default;
    // The current value, 1 = on.
    virtual int dragFullWindows() const = 0;
    // Sets the value in the user's profile and tells the running programs.
    // Returns false when the system refused.
    virtual bool setDragFullWindows(int value) = 0;
};

// The setting of the system the program runs on.
std::unique_ptr<DesktopSetting> systemDesktopSetting();

// Switches the setting off for the program's run and back on at its end,
// also when the program ends through the error manager's fatal exit path.
// A setting found off is never touched.
class DragFullWindowsGuard {
public:
    // Reads the setting; if it is on, switches it off and registers the
    // restore with the error manager's exit hooks.
    explicit DragFullWindowsGuard(DesktopSetting &setting);
    ~DragFullWindowsGuard();   // restores, if not done yet
    DragFullWindowsGuard(const DragFullWindowsGuard &) = delete;
    DragFullWindowsGuard &operator=(const DragFullWindowsGuard &) = delete;

    // The value found at start-up (1 = on).
    int savedValue() const { return m_saved; }
    // Sets the setting back to the saved value if it was switched off.
    void restore();

private:
    DesktopSetting &m_setting;
    int m_saved = 0;
    bool m_switchedOff = false;
    int m_hook = 0;
};

} // namespace qm
