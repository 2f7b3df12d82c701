#pragma once

namespace sonavell {

// Window messages are processed in the middle of reading an item (and of composing its
// narration), so a second command could start there and rebuild the table the first one is
// still reading. Whoever reads holds the guard; commands that read an item do not start while
// it is held, and a read does not start while the holder has handed control to the window.
class ItemReadGuard
{
public:
    bool isHeld() const { return m_holds > 0; }
    bool isPausing() const { return m_pauses > 0; }

    class Hold
    {
    public:
        explicit Hold(ItemReadGuard &guard) : m_guard(guard) { ++m_guard.m_holds; }
        ~Hold() { --m_guard.m_holds; }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        ItemReadGuard &m_guard;
    };

    // Marks the time the holder lets pending window messages run.
    class Pause
    {
    public:
        explicit Pause(ItemReadGuard &guard) : m_guard(guard) { ++m_guard.m_pauses; }
        ~Pause() { --m_guard.m_pauses; }
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        ItemReadGuard &m_guard;
    };

private:
    int m_holds = 0;
    int m_pauses = 0;
};

} // namespace sonavell
