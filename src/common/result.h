#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace sonavell {

// A value or the reason there is none. Lower layers report failures this way; the GUI decides
// what, if anything, the user sees.
template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    static Result failure(QString error)
    {
        Result r;
        r.m_error = std::move(error);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() { return *m_value; }
    const T &value() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T &operator*() const { return *m_value; }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

// For operations with nothing to return but success.
class [[nodiscard]] Status
{
public:
    static Status success() { return Status(); }
    static Status failure(QString error) { return Status(std::move(error), false); }
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const QString &error() const { return m_error; }

private:
    Status() = default;
    Status(QString e, bool ok) : m_ok(ok), m_error(std::move(e)) {}
    bool m_ok = true;
    QString m_error;
};

} // namespace sonavell
