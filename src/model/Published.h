#pragma once

#include <QtGlobal>

#include <utility>

class AuthToolModel;

// One published field of AuthToolModel. Anyone reads it: `model.isOnline()` or
// `model.isOnline.get()`. Only the model writes it, through `model.set(model.isOnline, false)`,
// which emits willChange() before every assignment, also of an equal value; so no flow
// can forget the notification. Plain fields of the model stay ordinary members.
template <typename T> class Published final
{
public:
    explicit Published(T initial = T())
        : m_value(std::move(initial))
    {}
    Q_DISABLE_COPY_MOVE(Published)

    const T &get() const { return m_value; }
    const T &operator()() const { return m_value; }

private:
    friend class AuthToolModel;

    T m_value;
};
