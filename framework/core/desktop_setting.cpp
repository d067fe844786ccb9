/*
 * Turns off full-window dragging for as long as a guard object lives and puts it back afterwards.
 * The platform's implementation is chosen at compile time, and the guard reaches it only through
 * the interface. If the switch succeeds, the guard also leaves a hook with the error manager, so
 * its destructor and a fatal exit both lead to restore().
 */
#include "framework/core/desktop_setting.h"

#include "framework/core/error_manager.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qm {

namespace {

#ifdef _WIN32
class WindowsDesktopSetting : public DesktopSetting {
public:
    int dragFullWindows() const override
    {
        BOOL on = FALSE;
        if (!SystemParametersInfoA(SPI_GETDRAGFULLWINDOWS, 0, &on, 0))
            return 0;
        return on ? 1 : 0;
    }
    bool setDragFullWindows(int value) override
    {
        return SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, value ? TRUE : FALSE, nullptr,
                                     SPIF_UPDATEINIFILE | SPIF_SENDCHANGE) != FALSE;
    }
};
#else
// Desktops here have no drag-full-windows setting: it reads off, and the
// program therefore never writes it.
class NoDesktopSetting : public DesktopSetting {
public:
    int dragFullWindows() const override { return 0; }
    bool setDragFullWindows(int) override { return false; }
};
#endif

} // namespace

std::unique_ptr<DesktopSetting> systemDesktopSetting()
{
#ifdef _WIN32
    return std::make_unique<WindowsDesktopSetting>();
#else
    return std::make_unique<NoDesktopSetting>();
#endif
}

DragFullWindowsGuard::DragFullWindowsGuard(DesktopSetting &setting) : m_setting(setting)
{
    m_saved = m_setting.dragFullWindows();
    if (m_saved != 1)
        return;
    m_switchedOff = m_setting.setDragFullWindows(0);
    if (m_switchedOff)
        m_hook = ErrorManager::instance().addExitHook([this] { restore(); });
}

DragFullWindowsGuard::~DragFullWindowsGuard()
{
    restore();
}

void DragFullWindowsGuard::restore()
{
    // The hook captures this, so it must leave the error manager's list before the guard is
    // destroyed.
    if (m_hook) {
        ErrorManager::instance().removeExitHook(m_hook);
        m_hook = 0;
    }
    if (!m_switchedOff)
        return;
    // Cleared before the write, so a second call, such as the destructor's after a fatal exit,
    // changes nothing.
    m_switchedOff = false;
    m_setting.setDragFullWindows(m_saved);
}

} // namespace qm
