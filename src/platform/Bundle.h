#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// An application bundle: a folder X.app that holds Contents/Info.plist and the
// executable as Contents/MacOS/<exe>.
class Bundle final
{
public:
    // The bundle at a folder, when the folder exists. A bundle without a readable
    // Info.plist still opens but has no values. The Info.plist is read only when it is a
    // regular file, without waiting on anything put in its place.
    static std::optional<Bundle> open(const QString &path);
    // The bundle that holds an executable, when the executable lies in X.app/Contents/MacOS/.
    static std::optional<Bundle> containing(const QString &executablePath);
    // The running process's bundle; nothing for a binary run outside a bundle. Found once.
    static const std::optional<Bundle> &main();
    // The running bundle's Info.plist, empty outside a bundle.
    static QVariantMap mainInfo();

    const QString &path() const { return m_path; }
    const QVariantMap &info() const { return m_info; }
    // Something stands at Contents/Info.plist, but it is no readable property list whose
    // root is a dictionary.
    bool infoUnreadable() const { return m_infoUnreadable; }
    std::optional<QString> identifier() const;
    std::optional<QString> stringValue(const QString &key) const;
    QString contentsPath() const;
    QString resourcesPath() const;
    QString executablePath() const;

private:
    QString m_path;
    QVariantMap m_info;
    bool m_infoUnreadable = false;
};

} // namespace platform
