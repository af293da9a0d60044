#pragma once

#include <QTimer>
#include <QVariantMap>
#include <QWidget>

class AuthToolModel;
class ContentView;

// The tool's one window: ContentView inside, 1160 x 760 centred on first use, never smaller
// than the content's minimum frame, its frame kept under the autosave name. Closing it only
// hides it.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize initialSize{1160, 760};

    explicit MainWindow(AuthToolModel &model, QWidget *parent = nullptr);
    ~MainWindow() override;

    // "CFBundleName" when it is a string, else the tool's name.
    static QString titleFor(const QVariantMap &info);
    // Production and staging keep their frames apart.
    static QString frameAutosaveName();
    static QString frameAutosaveName(bool staging);

    ContentView *contentView() const { return m_contentView; }
    void saveFrame();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void centre();
    void restoreFrame();

    ContentView *m_contentView = nullptr;
    QTimer m_frameSaveTimer;
};
