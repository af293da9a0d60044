#pragma once

#include <QAbstractButton>
#include <QBasicTimer>

#include <functional>
#include <optional>

// The role a button plays; the destructive one also gives it the destructive look.
enum class ButtonRole { destructive, cancel };

// The window's push button: a rounded label with its own fill and outline, prominent,
// destructive or plain. While busy it shows a spinner and "处理中"; busy or disabled it is
// dimmed and ignores presses. A press runs the action on the next turn of the event loop.
// Takes focus by Tab only; Space, Return and Enter press it.
class InlineButton final : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Look { prominent, destructive, plain };

    InlineButton(const QString &title, bool isBusy, bool prominent, std::optional<ButtonRole> role,
                 bool disabled, std::function<void()> action, QWidget *parent = nullptr);

    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    bool isBusy() const { return m_isBusy; }
    void setBusy(bool isBusy);
    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);
    std::optional<ButtonRole> role() const { return m_role; }
    void setRole(std::optional<ButtonRole> role);
    // Inactive for a reason other than being busy.
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled);
    void setAction(std::function<void()> action);

    // What is drawn: the look, the text and whether the spinner turns.
    Look look() const;
    QString shownText() const;
    bool showsSpinner() const { return m_isBusy; }
    bool isSpinning() const { return m_spin.isActive(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool isActive() const { return !m_isBusy && !m_disabled; }
    void stateChanged();
    void updateSpinner();
    void runAction();

    QString m_title;
    bool m_isBusy;
    bool m_prominent;
    std::optional<ButtonRole> m_role;
    bool m_disabled;
    std::function<void()> m_action;
    QBasicTimer m_spin;
    int m_spinPhase = 0;
};
