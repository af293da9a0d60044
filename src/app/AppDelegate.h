#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class AuthToolModel;
class MainWindow;

// Owns the one model and the one main window for the life of the process, and starts the
// model's start-up sequence once.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    // The whole process: the application object, the installer role or the tool.
    static int main(int &argc, char **argv);
    // Everything after the application object exists; returns the exit status.
    static int run();

    // Creates the model unless one is given (tests give their own).
    explicit AppDelegate(std::unique_ptr<AuthToolModel> model = nullptr, QObject *parent = nullptr);
    ~AppDelegate() override;

    AuthToolModel &model() const { return *m_model; }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    bool hasBootstrapped() const { return m_hasBootstrapped; }

    // What the platform tells the running tool.
    void applicationDidFinishLaunching();
    bool applicationShouldHandleReopen();
    void openURLs(const QStringList &urls);

private:
    void showMainWindow();
    void bootstrapModelIfNeeded();

    std::unique_ptr<AuthToolModel> m_model;
    std::unique_ptr<MainWindow> m_mainWindow;
    bool m_hasBootstrapped = false;
};
