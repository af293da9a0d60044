#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// Root passes every permission check, so a test that needs an entry its user cannot delete
// acts as an ordinary user ("nobody") for a while: the process takes that user's identity
// as its effective one and gets root's back at the end of the scope.
class ActingAsOrdinaryUser final
{
public:
    // The ordinary user; nothing unless the test runs as root and the system has one.
    static const passwd *user() { return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr; }

    // Gives `path` and everything below it, links as links, to the ordinary user.
    static bool giveTree(const QString &path)
    {
        const passwd *nobody = user();
        if (!nobody)
            return false;
        const auto give = [nobody](const QString &entry) {
            const QByteArray name = QFile::encodeName(entry);
            return ::lchown(name.constData(), nobody->pw_uid, nobody->pw_gid) == 0;
        };
        bool ok = give(path);
        QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            ok = give(it.next()) && ok;
        return ok;
    }

    ActingAsOrdinaryUser()
    {
        const passwd *nobody = user();
        if (!nobody)
            return;
        m_groups.resize(std::size_t(std::max(::getgroups(0, nullptr), 0)));
        if (::getgroups(int(m_groups.size()), m_groups.data()) < 0)
            return;
        const gid_t group = nobody->pw_gid;
        m_active =
            ::setgroups(1, &group) == 0 && ::setegid(group) == 0 && ::seteuid(nobody->pw_uid) == 0;
        if (!m_active)
            restore();
    }

    ~ActingAsOrdinaryUser()
    {
        if (m_active)
            restore();
    }

    Q_DISABLE_COPY_MOVE(ActingAsOrdinaryUser)

    bool isActive() const { return m_active; }

private:
    void restore()
    {
        if (::seteuid(0) != 0 || ::setegid(::getgid()) != 0 ||
            ::setgroups(m_groups.size(), m_groups.data()) != 0)
            qFatal("cannot act as root again");
    }

    std::vector<gid_t> m_groups;
    bool m_active = false;
};
